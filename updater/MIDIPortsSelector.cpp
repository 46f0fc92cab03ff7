/*
 * Finds the instrument on the MIDI ports by sending identity requests and reading the replies. It
 * keeps following the chosen input and output devices by identifier as they disappear and come
 * back. One instance registers itself as the static target, and the static methods reach it
 * through self(). Replies from the opened inputs pass through InputTap or
 * handleIncomingMidiMessage into receive, which sets the shared detection, version, bootloader and
 * panel state under _lock. A poll starts in processMIDIDeviceInquiry: it opens the chosen input or
 * every input, then queryOutputs calls inquire on the chosen output or on each output, listening
 * for one second per request.
 */
#include "MIDIPortsSelector.h"
#include "MessageThreadCall.h"
#include "UpdaterClock.h"
#include "UpdaterLog.h"

using namespace juce;

// The one instance that the static methods and every InputTap reach; it stays null until a
// MIDIPortsSelector is constructed.
MIDIPortsSelector* MIDIPortsSelector::_midiInputCallback = nullptr;

namespace
{
    MIDIPortsSelector& self()
    {
        // The assertion only checks in debug builds; a release build dereferences the pointer as
        // it is.
        jassert (MIDIPortsSelector::_midiInputCallback != nullptr);
        return *MIDIPortsSelector::_midiInputCallback;
    }

    // Upper-case hex padded to four digits, e.g. 0x000C gives "000C".
    String hex4 (uint16 id)              { return String::toHexString ((int) id).toUpperCase().paddedLeft ('0', 4); }

    int indexOfIdentifier (const Array<MidiDeviceInfo>& devices, const String& identifier)
    {
        for (int i = 0; i < devices.size(); ++i)
            if (devices.getReference (i).identifier == identifier)
                return i;

        return -1;
    }

    // Becomes true once the application has been asked to quit, so inquire stops sending and
    // waiting during shutdown.
    bool messageLoopStopping()
    {
        auto* mm = MessageManager::getInstanceWithoutCreating();
        return mm != nullptr && mm->hasStopMessageBeenSent();
    }

    // The whole message is passed in, including the leading 0xF0 and the trailing 0xF7.
    MidiMessage sysex (std::initializer_list<uint8> bytes)
    {
        std::vector<uint8> data (bytes);
        return MidiMessage (data.data(), (int) data.size());
    }
}

//==============================================================================
// Forwards the replies of one opened input with the input's place, name and
// identifier.
struct MIDIPortsSelector::InputTap final : MidiInputCallback
{
    InputTap (int i, const MidiDeviceInfo& device) : index (i), name (device.name), identifier (device.identifier) {}

    void handleIncomingMidiMessage (MidiInput*, const MidiMessage& m) override
    {
        // The selector may already be destroyed while a port still delivers a message, so the
        // pointer is tested on every message.
        if (auto* s = _midiInputCallback)
            s->receive (index, name, identifier, m);
    }

    const int index;
    const String name, identifier;
};

struct MIDIPortsSelector::OpenInput
{
    ~OpenInput()
    {
        // The port is stopped and released inside the destructor body, before the tap member is
        // destroyed, so the callback object outlives the port that calls it.
        if (port != nullptr)
            port->stop();

        port.reset();
    }

    std::unique_ptr<InputTap> tap;
    std::unique_ptr<MidiInputPort> port;
};

//==============================================================================
MIDIPortsSelector::MIDIPortsSelector()
{
    // The newest instance becomes the target.
    _midiInputCallback = this;
}

MIDIPortsSelector::~MIDIPortsSelector()
{
    // Only clears the pointer if no later instance has replaced this one.
    if (_midiInputCallback == this)
        _midiInputCallback = nullptr;
}

void MIDIPortsSelector::reset()
{
    auto& s = self();
    const ScopedLock sl (s._lock);
    // Index -1 together with the name "Auto" means no port is chosen and every port is scanned.
    s._inputIndex = -1;
    s._outputIndex = -1;
    s._inputName = "Auto";
    s._outputName = "Auto";
    s._inputDevice = {};
    s._outputDevice = {};
    s._deviceID = 0xFFFF;
    s._firmwareVersion = "Unknown";
    s._bootloader = false;
    s._deviceDetected = false;
    s._alternativeReply = false;
    s._panelState = 0;
    s._listening = false;
    s._bootloaderSearch = false;
}

void MIDIPortsSelector::searchForBootloader (bool on)
{
    // exchange returns the previous value, so the log line is written only when the setting
    // actually changes.
    if (self()._bootloaderSearch.exchange (on) != on)
        ofu_log (on ? "Looking for the instrument in its bootloader on every port"
                    : "No longer looking for the instrument in its bootloader");
}

bool MIDIPortsSelector::isSearchingForBootloader()
{
    return self()._bootloaderSearch;
}

void MIDIPortsSelector::choose (bool input, int index, const String& name, const Array<MidiDeviceInfo>& devices)
{
    auto& s = self();
    (input ? s._inputIndex : s._outputIndex) = index;

    const ScopedLock sl (s._lock);
    (input ? s._inputName : s._outputName) = name;
    auto& followed = input ? s._inputDevice : s._outputDevice;
    followed = {};

    // If the index is outside the list, or the name there differs, the identifier stays empty and
    // locate reports the device as gone until it is chosen again.
    if (! isPositiveAndBelow (index, devices.size()) || devices.getReference (index).name != name)
        return;

    followed.identifier = devices.getReference (index).identifier;

    // Every other device listed now is recorded as "beside" it, so a device of the same name that
    // is already present is never taken for this one.
    for (int i = 0; i < devices.size(); ++i)
        if (i != index)
            followed.beside.insert (devices.getReference (i).identifier);
}

void MIDIPortsSelector::chooseInput (int index, const String& name)
{
    // A negative index means "Auto", so no device list is fetched and nothing is followed.
    choose (true, index, name, index >= 0 ? MidiPortBackend::create()->getInputDevices() : Array<MidiDeviceInfo>());
}

void MIDIPortsSelector::chooseOutput (int index, const String& name)
{
    choose (false, index, name, index >= 0 ? MidiPortBackend::create()->getOutputDevices() : Array<MidiDeviceInfo>());
}

// Returns where the followed device stands in devices, or -1, and updates the stored index.
// Example: the input followed as id A disappears, and B and C share its name. B was in beside, so
// it is skipped. C is new, so C is adopted as the device and A is forgotten.
int MIDIPortsSelector::locate (bool input, const Array<MidiDeviceInfo>& devices)
{
    auto& s = self();
    const ScopedLock sl (s._lock);
    auto& followed = input ? s._inputDevice : s._outputDevice;
    const auto& name = input ? s._inputName : s._outputName;

    if (followed.identifier.isEmpty())
        return -1;

    int at = indexOfIdentifier (devices, followed.identifier);

    // Gone: a device of its name that was not listed beside it is taken for
    // it coming back.
    if (at < 0)
    {
        for (int i = 0; i < devices.size() && at < 0; ++i)
        {
            auto& d = devices.getReference (i);

            if (d.name == name && followed.beside.count (d.identifier) == 0)
            {
                ofu_log (String (input ? "MIDI input [" : "MIDI output [") + name + "] is back as " + d.identifier
                         + " (was " + followed.identifier + ")");
                followed.identifier = d.identifier;
                at = i;
            }
        }
    }

    if (at < 0)
        return -1;

    // The beside set only grows, so anything ever seen next to the device is never mistaken for it
    // later.
    for (int i = 0; i < devices.size(); ++i)
        if (i != at)
            followed.beside.insert (devices.getReference (i).identifier);

    (input ? s._inputIndex : s._outputIndex) = at;
    return at;
}

String MIDIPortsSelector::getInputName()       { auto& s = self(); const ScopedLock sl (s._lock); return s._inputName; }
String MIDIPortsSelector::getOutputName()      { auto& s = self(); const ScopedLock sl (s._lock); return s._outputName; }
int MIDIPortsSelector::getInputIndex()         { return self()._inputIndex; }
int MIDIPortsSelector::getOutputIndex()        { return self()._outputIndex; }
String MIDIPortsSelector::getFirmwareVersion() { auto& s = self(); const ScopedLock sl (s._lock); return s._firmwareVersion; }
bool MIDIPortsSelector::isBootloader()         { return self()._bootloader; }

// False on any thread that is not a juce::Thread, so callers on the message thread are never cut
// short.
bool MIDIPortsSelector::askedToStop()
{
    auto* thread = Thread::getCurrentThread();
    return thread != nullptr && thread->threadShouldExit();
}

//==============================================================================
std::unique_ptr<MIDIPortsSelector::OpenInput> MIDIPortsSelector::openInput (MidiPortBackend& backend,
                                                                           const Array<MidiDeviceInfo>& devices, int index)
{
    // An index of -1 from locate means the device is gone, and the caller gets a null input.
    if (! isPositiveAndBelow (index, devices.size()))
        return {};

    auto open = std::make_unique<OpenInput>();
    open->tap = std::make_unique<InputTap> (index, devices.getReference (index));

    auto doOpen = [&] { open->port = backend.openInputDevice (open->tap->identifier, open->tap.get()); };

    // When called from a juce::Thread, the open is passed to MessageThreadCall::run; otherwise it
    // runs on the current thread.
    if (Thread::getCurrentThread() != nullptr)
        MessageThreadCall::run (doOpen);
    else
        doOpen();

    if (open->port == nullptr)
        return {};

    // Started only after a successful open; the OpenInput destructor stops it again.
    open->port->start();
    return open;
}

std::unique_ptr<MIDIPortsSelector::OpenInput> MIDIPortsSelector::openChosenInput (MidiPortBackend& backend)
{
    const auto inputs = backend.getInputDevices();
    return openInput (backend, inputs, locate (true, inputs));
}

// The port is returned to the caller, which closes it by dropping it; an empty identifier opens
// nothing.
std::unique_ptr<MidiOutputPort> MIDIPortsSelector::openOutput (MidiPortBackend& backend, const String& identifier)
{
    std::unique_ptr<MidiOutputPort> port;

    if (identifier.isEmpty())
        return port;

    auto doOpen = [&] { port = backend.openOutputDevice (identifier); };

    if (Thread::getCurrentThread() != nullptr)
        MessageThreadCall::run (doOpen);
    else
        doOpen();

    return port;
}

//==============================================================================
void MIDIPortsSelector::handleIncomingMidiMessage (MidiInput* source, const MidiMessage& m)
{
    if (source == nullptr)
        return;

    // Index -1 means a port opened outside openInput; pickInput then records the name and
    // identifier but leaves the index at -1.
    receive (-1, source->getName(), source->getIdentifier(), m);
}

void MIDIPortsSelector::pickInput (int index, const String& name, const String& identifier)
{
    // Only an input still on "Auto" takes the first input that answers; a chosen input is never
    // replaced.
    if (_inputIndex != -1)
        return;

    _inputIndex = index;

    {
        const ScopedLock sl (_lock);
        _inputName = name;
        _inputDevice = {};
        _inputDevice.identifier = identifier;
    }

    ofu_log ("Select MIDI input " + String (index) + " : [" + name + "]");
}

void MIDIPortsSelector::receive (int inputIndex, const String& inputName, const String& inputIdentifier, const MidiMessage& m)
{
    const auto* b = m.getRawData();
    const int size = m.getRawDataSize();
    // Reads byte i of the message, or -1 past its end, so a short message simply fails the
    // comparisons.
    auto at = [&] (int i) { return i < size ? (int) b[i] : -1; };

    if (at (0) != 0xF0)
        return;

    uint16 id;

    {
        const ScopedLock sl (_lock);
        id = _deviceID;
    }

    // The identity reply header is checked, then byte 6 against the high part of the expected ID.
    // Example: for ID 0x000C, byte 6 must be 0 and byte 7 must be 0x0C.
    const bool identityReply = at (1) == 0x7E && at (2) == 0x7F && at (3) == 0x06 && at (4) == 0x02 && at (5) == 0x04
                                && at (6) == (id >> 8);

    if (identityReply && at (7) == (id & 0x7F))
    {
        // An answer that comes when no request is waiting for one belongs to
        // an earlier request and is not this poll's answer.
        if (! _listening)
            return;

        _deviceDetected = true;
        pickInput (inputIndex, inputName, inputIdentifier);
        decodeVersion (b, size, id);
        return;
    }

    // Sets the reply flag that alternativeInquiry polls after each attempt.
    if (at (1) == 0x04 && at (2) == 0x0C && at (3) == 0x16)
    {
        const ScopedLock sl (_lock);
        _alternativeReply = true;
        return;
    }

    if (at (1) == 0x04 && at (2) == 0x0C && at (3) == 0x31 && at (4) == 0x01)
    {
        // Maps the state byte 0 to 5 onto panel states; any other value leaves _panelState as it
        // was.
        static const int panelStates[] = { panelNoUpdate, panelErased, panelFirmwareSending,
                                           panelFirmwareSucceeded, panelNoUpdate, panelUpdateFailed };
        const ScopedLock sl (_lock);

        if (isPositiveAndBelow (at (5), 6))
            _panelState = panelStates[at (5)];

        return;
    }

    // An identity reply for ID 0x0008 or 0x0018 whose byte 7 is 0x0F does not match the check
    // above, because those IDs end in 0x08; it counts as the bootloader answering.
    if ((id == 0x0008 || id == 0x0018) && identityReply && at (7) == 0x0F)
    {
        if (! _listening)
            return;

        _deviceDetected = true;

        {
            const ScopedLock sl (_lock);
            // The version is cleared, so it shows as empty rather than "Unknown".
            _firmwareVersion = {};
        }

        _bootloader = true;
        pickInput (inputIndex, inputName, inputIdentifier);
    }
}

void MIDIPortsSelector::decodeVersion (const uint8* b, int size, uint16 id)
{
    auto has = [&] (int last) { return last < size; };
    // Splits a number into three decimal digits, e.g. 123 gives "1.2.3"; values of 1000 and above
    // produce longer fields.
    auto triple = [] (int v) { return String::formatted ("%d.%d.%d", v / 100, (v / 10) % 10, v % 10); };

    String version;
    bool boot = false, decoded = false;

    switch (id)
    {
        case 0x0006:
            if (has (13) && b[8] == 0 && b[9] == 0)
            {
                // Two 7-bit data bytes make one value: the low byte plus the high byte times 128.
                const int v = b[12] | (b[13] << 7);
                // Above 1000 the last field takes two digits, e.g. 1234 gives "1.2.34".
                version = v > 1000 ? String::formatted ("%d.%d.%d", v / 1000, (v / 100) % 10, v % 100) : triple (v);
                decoded = true;

                // This one byte pair marks the bootloader, and the version just computed is
                // dropped.
                if (b[12] == 0x48 && b[13] == 0x01)
                {
                    version = {};
                    boot = true;
                }
            }
            break;

        case 0x0008:
            if (has (11) && b[8] == 0 && b[9] == 0)
            {
                version = triple (b[10] | (b[11] << 7));
                decoded = true;
            }
            break;

        case 0x000B:
            if (has (9) && b[8] == 0 && b[9] == 0x01)
            {
                boot = decoded = true;
            }
            else if (has (13) && b[8] == 0 && b[9] == 0 && b[10] == 0 && b[11] == 0 && b[12] == 100 && b[13] == 0)
            {
                boot = decoded = true;
            }
            else if (has (13) && b[8] == 0 && b[9] == 0)
            {
                decoded = true;

                // A non-zero byte 10 is appended as a "p" suffix, e.g. bytes 2, 1, 3, 0, 5 give
                // "0.5.1p2".
                if (b[10] != 0)
                    version = String::formatted ("%d.%d.%dp%d", b[11], b[12], b[13], b[10]);
                else if (b[11] == 0 && b[12] == 0x3F)
                    version = String::formatted ("1.0.%d", b[13]);
                else
                    version = String::formatted ("%d.%d.%d", b[11], b[12], b[13]);
            }
            break;

        case 0x000C:
            if (has (13) && b[8] == 0 && b[9] == 0)
            {
                decoded = true;

                if (b[10] != 0)
                    version = String::formatted ("%d.%d.%dp%d", b[11], b[12], b[13], b[10]);
                else if (b[11] == 0 && b[13] == 0x3F)
                    version = String::formatted ("1.0.%d", b[12]);
                else
                    version = String::formatted ("%d.%d.%d", b[11], b[12], b[13]);
            }
            break;

        case 0x0018:
            // For ID 0x0018, the version's position and the bootloader flag depend on the total
            // message length: 13 bytes or 15 bytes.
            if (size == 13 && b[8] == 0 && b[9] == 0)
            {
                version = triple (b[10] | (b[11] << 7));
                decoded = true;
            }
            else if (size == 15 && b[10] == 0 && b[11] == 0)
            {
                version = triple (b[12] | (b[13] << 7));
                boot = decoded = true;
            }
            break;

        default:
            return;
    }

    String shown;

    {
        const ScopedLock sl (_lock);

        // A reply that matches no pattern keeps the version and bootloader flag from earlier
        // replies, and the log shows those.
        if (decoded)
        {
            _firmwareVersion = version;
            _bootloader = boot;
        }

        shown = _firmwareVersion;
    }

    auto line = "DeviceID " + hex4 (id) + " detected (firmware version : " + shown;

    if (id == 0x000B)
        line << ", bootloader = " << (_bootloader ? "true" : "false");

    ofu_log (line + ")");
}

//==============================================================================
int MIDIPortsSelector::processMIDIDeviceInquiry (uint16 deviceID, bool checkPanelMode, int)
{
    auto& s = self();

    {
        const ScopedLock sl (s._lock);
        // The reply check in receive reads this ID, so it must be set before any input is opened.
        s._deviceID = deviceID;
        s._deviceDetected = false;
    }

    auto backend = MidiPortBackend::create();
    const auto inputs = backend->getInputDevices();

    // The followed device is gone while an unfinished update looks for its
    // instrument: it may be back anywhere, under any identifier.
    if (s._bootloaderSearch && getInputName() != "Auto")
    {
        const auto outputs = backend->getOutputDevices();

        if (locate (true, inputs) < 0 || (getOutputName() != "Auto" && locate (false, outputs) < 0))
        {
            ofu_log ("The followed instrument is gone: every port is asked again");
            chooseInput (-1, "Auto");
            chooseOutput (-1, "Auto");
        }
    }

    const auto inputName = getInputName();
    int r = noDevice;

    if (inputName != "Auto")
    {
        // The chosen input's device, wherever it stands now; none while it
        // is gone.
        const int index = locate (true, inputs);
        // The name is left out of the log while the followed input is gone.
        ofu_log ("Scanning MIDI input [" + (index >= 0 ? inputName : String()) + "]");

        if (askedToStop())
            return cutShort;

        // The input stays open for the rest of this block, so replies to queryOutputs can arrive;
        // a null input still lets the requests go out.
        auto input = openInput (*backend, inputs, index);
        r = queryOutputs (deviceID);
    }
    else
    {
        // Every input stays open until the block ends, so a reply on any of them reaches receive.
        std::vector<std::unique_ptr<OpenInput>> opened;

        for (int i = 0; i < inputs.size(); ++i)
        {
            if (askedToStop())
                return cutShort;

            if (auto in = openInput (*backend, inputs, i))
                opened.push_back (std::move (in));
        }

        if (! opened.empty())
            r = queryOutputs (deviceID);
        else if (! UpdaterClock::sleepUnlessStopped (1000))
            return cutShort;    // no input to listen on: the poll still lasts its reply time

        // What stood beside the input that answered.
        if (getInputName() != "Auto")
            locate (true, inputs);
    }

    // ID 0x000C needs a second request to tell its application firmware from its bootloader.
    if (deviceID == 0x000C && r == deviceDetected)
        return alternativeInquiry (checkPanelMode);

    return r;
}

int MIDIPortsSelector::queryOutputs (uint16)
{
    auto& s = self();

    if (getOutputName() != "Auto")
    {
        // The chosen output's device, wherever it stands now; while it is
        // gone nothing is sent, and the choice stays with it.
        const auto outputs = MidiPortBackend::create()->getOutputDevices();
        const int index = locate (false, outputs);
        // A gone output is asked under its name with an empty identifier, so nothing is sent but
        // the full wait still passes.
        const int r = inquire (index >= 0 ? outputs.getReference (index) : MidiDeviceInfo (getOutputName(), {}));
        // Only a detection is passed on; every other result is reported as noDevice.
        return r == deviceDetected || r == bootloaderDetected ? r : noDevice;
    }

    // Read before the loop, so the input is reset only when it was picked automatically during
    // this scan.
    const bool inputWasAuto = s._inputIndex == -1;
    const auto outputs = MidiPortBackend::create()->getOutputDevices();

    // No output to ask: the poll still lasts its reply time.
    if (outputs.isEmpty())
        return UpdaterClock::sleepUnlessStopped (1000) ? noDevice : cutShort;

    for (auto& output : outputs)
    {
        const int r = inquire (output);

        if (r != deviceDetected && r != bootloaderDetected)
            continue;

        // Not the instrument whose update is unfinished.
        if (r == deviceDetected && s._bootloaderSearch)
        {
            ofu_log (output.name + " (" + output.identifier + ") answers from its application firmware: passed over");
            chooseOutput (-1, "Auto");

            if (inputWasAuto)
                chooseInput (-1, "Auto");

            continue;
        }

        // An answer may be a late one meant for the output tried before this
        // one: the output is kept only when it answers a second time.
        const int confirmed = inquire (output);

        if (confirmed == deviceDetected || confirmed == bootloaderDetected)
            return confirmed;

        ofu_log (output.name + " : answer not confirmed");
        chooseOutput (-1, "Auto");

        if (inputWasAuto)
            chooseInput (-1, "Auto");
    }

    return noDevice;
}

int MIDIPortsSelector::sendDeviceInquiryRequest (const String& outputName, int)
{
    const auto outputs = MidiPortBackend::create()->getOutputDevices();

    for (auto& output : outputs)
        if (output.name == outputName)
            return inquire (output);

    return inquire (MidiDeviceInfo (outputName, {}));
}

// One identity request to this device (an empty identifier: a device that is
// not there, to which nothing is sent).
int MIDIPortsSelector::inquire (const MidiDeviceInfo& device)
{
    auto& s = self();
    auto backend = MidiPortBackend::create();
    const auto outputs = backend->getOutputDevices();
    // The device is looked up again in the current list, so a device unplugged since the caller's
    // list was taken is not opened.
    const int index = device.identifier.isEmpty() ? -1 : indexOfIdentifier (outputs, device.identifier);

    if (askedToStop() || messageLoopStopping())
        return cutShort;

    auto output = index >= 0 ? openOutput (*backend, device.identifier) : nullptr;
    s._deviceDetected = false;
    // Replies count only while a request is waiting, so answers to earlier requests arriving now
    // are dropped by receive.
    s._listening = output != nullptr;

    if (output != nullptr)
        output->sendMessageNow (sysex ({ 0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7 }));

    ofu_log (device.name + " : send Device Inquiry Request...");

    // The output stays open through this wait and closes when the function returns.
    const bool waited = UpdaterClock::sleepUnlessStopped (1000);
    s._listening = false;

    if (! waited)
        return cutShort;

    bool chosenOrAuto;

    {
        const ScopedLock sl (s._lock);
        // An answer counts only when outputs are on "Auto" or this device is the chosen output.
        chosenOrAuto = s._outputName == "Auto" || s._outputDevice.identifier == device.identifier;
    }

    int result;

    if (s._deviceDetected && index >= 0 && chosenOrAuto)
    {
        // The first answering output becomes the chosen one; a chosen output only has its index
        // and beside set refreshed.
        if (getOutputName() == "Auto")
            choose (false, index, device.name, outputs);
        else
            locate (false, outputs);

        result = s._bootloader ? bootloaderDetected : deviceDetected;
    }
    else
    {
        const ScopedLock sl (s._lock);
        // A failed request sets the version back to "Unknown", so it does not show a version from
        // an earlier answer.
        s._firmwareVersion = "Unknown";
        result = noDevice;
    }

    return result;
}

int MIDIPortsSelector::alternativeInquiry (bool checkPanelMode)
{
    auto& s = self();

    if (askedToStop())
        return cutShort;

    auto backend = MidiPortBackend::create();
    auto input = openChosenInput (*backend);
    bool answered = false;

    // Up to five requests, each followed by a 500 ms wait, so about 2.5 s at most before the
    // bootloader is assumed.
    for (int attempt = 0; attempt < 5 && ! answered; ++attempt)
    {
        {
            const ScopedLock sl (s._lock);
            s._alternativeReply = false;
        }

        if (auto output = getSelectedMidiOutput())
        {
            ofu_log (getOutputName() + " : send Alternative Device Inquiry Request...");
            output->sendMessageNow (sysex ({ 0xF0, 0x04, 0x0C, 0x16, 0x01, 0xF7 }));
        }

        if (! UpdaterClock::sleepUnlessStopped (500))
            return cutShort;

        const ScopedLock sl (s._lock);
        answered = s._alternativeReply;
    }

    int result;

    // An answer means the application firmware is running; no answer in any attempt is taken as
    // the bootloader.
    if (answered)
    {
        s._bootloader = false;
        ofu_log ("DeviceID 000C detected (bootloader = false)");
        result = deviceDetected;

        // The panel is only asked from firmware 1.1.0 upward: stringVersionToInt ("1.1.0") gives
        // 1010099, which is at least 1010000.
        if (checkPanelMode && stringVersionToInt (getFirmwareVersion()) >= 1010000)
        {
            // Released before getPanelState opens the chosen input itself, so the same input is
            // not held open twice.
            input.reset();
            const int panel = getPanelState();

            if (panel == panelErased || panel == panelFirmwareSending)
            {
                ofu_log ("DeviceID 000C detected (panel mode detected)");
                result = panelModeDetected;
            }
        }
    }
    else
    {
        s._bootloader = true;
        ofu_log ("DeviceID 000C detected (bootloader = true)");
        result = bootloaderDetected;
    }

    return result;
}

int MIDIPortsSelector::getPanelState()
{
    auto& s = self();
    uint8 id;

    {
        const ScopedLock sl (s._lock);
        id = (uint8) (s._deviceID & 0x7F);
    }

    // The request is the four header bytes, padded with zeros to 16 bytes, then 0xF7: 17 bytes in
    // all.
    std::vector<uint8> request { 0xF0, 0x04, id, 0x31 };
    request.resize (16, 0);
    request.push_back (0xF7);

    auto backend = MidiPortBackend::create();
    auto input = openChosenInput (*backend);

    if (auto output = getSelectedMidiOutput())
        output->sendMessageNow (MidiMessage (request.data(), (int) request.size()));

    if (askedToStop())
        return cutShort;

    if (! UpdaterClock::sleepUnlessStopped (1000))
        return cutShort;

    input.reset();
    const ScopedLock sl (s._lock);
    // Without a reply, this is whatever state was stored last (0 after reset).
    return s._panelState;
}

MIDIPortsSelector::Result MIDIPortsSelector::checkMIDIPorts()
{
    if (getInputName() == "Auto" || getOutputName() == "Auto")
        return noDevice;

    // Both chosen devices are still listed (another device of the same name
    // in their place does not count).
    auto backend = MidiPortBackend::create();
    // Calling locate here also refreshes the stored indices and beside sets as a side effect.
    return locate (true, backend->getInputDevices()) >= 0
            && locate (false, backend->getOutputDevices()) >= 0 ? deviceDetected : noDevice;
}

std::unique_ptr<MidiOutputPort> MIDIPortsSelector::getSelectedMidiOutput()
{
    auto backend = MidiPortBackend::create();
    const auto outputs = backend->getOutputDevices();
    const int index = locate (false, outputs);

    if (index < 0 || askedToStop())
        return {};

    // Opens a new port on each call; it closes when the caller drops it.
    return openOutput (*backend, outputs.getReference (index).identifier);
}

int MIDIPortsSelector::stringVersionToInt (const String& version)
{
    StringArray tokens;

    if (version.isNotEmpty())
    {
        String current;

        for (auto c : version)
        {
            // Both '.' and 'p' split fields, e.g. "1.2.3p4" gives four fields, 1, 2, 3 and 4.
            if (c == '.' || c == 'p')
            {
                tokens.add (current);
                current.clear();
            }
            else
            {
                current += c;
            }
        }

        tokens.add (current);
    }

    auto t = [&] (int i) { return i < tokens.size() ? tokens[i].getIntValue() : 0; };
    // A release without a patch counts as patch 99, so it ranks above its patches. Example:
    // "1.2.3" gives 1020399, while "1.2.3p4" gives 1020304.
    const int d = tokens.size() == 4 ? t (3) : 99;
    // Missing or non-numeric fields count as 0, so an empty version, or "Unknown", gives 99.
    return t (0) * 1000000 + t (1) * 10000 + t (2) * 100 + d;
}
