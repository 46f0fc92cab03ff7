/*
 * Loads per-device state machines from XML definitions, collects and checks zipped firmware
 * archives, and runs the chosen machine on its own thread to drive an instrument's firmware update
 * over MIDI. parseXml keeps only the machine that matches the device name and console mode.
 * collectArchives and takeArchives fill a version-keyed map of checked archives, from which
 * selectFirmware picks the one to install. run enters each state, runs its instructions, then
 * polls the ports until a poll result, a time-out or a state requested from another thread chooses
 * the next state. Erasing first loads and verifies the image. installImage then streams it through
 * a SysexSender thread, and flags shared with the polling code record whether the instrument was
 * left half-written.
 */
#include "FirmwareUpdater.h"
#include "MessageThreadCall.h"
#include "SysexSender.h"
#include "UpdaterClock.h"
#include "UpdaterLog.h"
#include <juce_cryptography/juce_cryptography.h>
#include <cerrno>
#include <cstring>
#include <set>
#include <sys/stat.h>

using namespace juce;

using State = FirmwareUpdater::StatesMachine::State;

MIDIPortsSelector FirmwareUpdater::_MIDISelector;
// One callback is shared by all instances. Each constructor stores its own and replaces the
// previous one, and report reads it again inside the call it queues.
std::atomic<FirmwareUpdaterCallback*> FirmwareUpdater::_callback { nullptr };

namespace
{
    const String quitLine ("\nThe app will quit.");

    // Every definitions error is thrown with code 0; the messages passed in end with quitLine.
    [[noreturn]] void fail (const String& message)
    {
        throw FirmwareUpdater::FirmwareUpdaterException { 0, message };
    }

    // The leading decimal integer of a text; -1 when the text is absent or empty.
    int leadingInteger (const XmlElement& e, const char* name)
    {
        const auto text = e.getStringAttribute (name);
        // getIntValue takes the leading digits, so "30s" gives 30 and "abc" gives 0. Only an empty
        // or missing attribute gives -1, which parseXml treats as missing.
        return text.isEmpty() ? -1 : text.getIntValue();
    }

    // The fixed key a device's archive names carry; empty: no filter.
    String archiveKeyFor (const String& deviceName)
    {
        if (deviceName == "Pelanor CV") return "pelanor";
        if (deviceName == "Brimsel")    return "brimsel";
        if (deviceName == "Dulox")      return "dulox";
        if (deviceName == "Tovric")     return "tovric";
        if (deviceName == "Caskelin")   return "cskl";
        // Any other device gets an empty key, and collectArchives then keeps every .ofw name.
        return {};
    }

    // An entry name that would leave the archive's own folder if it were ever
    // unpacked: absolute, with a drive or back-slashes, or with a ".." part.
    bool escapesItsFolder (const String& name)
    {
        // Examples caught here: "/fw.syx", "a\b.syx" and "c:fw.syx".
        if (name.startsWithChar ('/') || name.containsChar ('\\') || name.containsChar (':'))
            return true;

        // "a/../fw.syx" is caught by this loop. "a/b..c.syx" passes, because only a whole part
        // equal to ".." counts.
        for (auto& part : StringArray::fromTokens (name, "/", {}))
            if (part == "..")
                return true;

        return false;
    }

    // Where the framework's zip reader will take the list of entries from:
    // it looks for the end record, from the end back over at most 1 MiB, in
    // steps of 22 bytes and the lowest place within a step first, then reads
    // everything from the offset that record gives to the end of the stream,
    // in one block. The same search runs here on the stream's tail, read
    // once. -1 when there is no end record.
    int64 zipDirectoryStart (InputStream& input)
    {
        const auto length = input.getTotalLength();
        const auto lowestPos = jmax ((int64) 0, length - 1048576);
        // Reading from 22 bytes below lowestPos lets the last step, which may start up to 21 bytes
        // below it, still read a whole block from the tail.
        const auto base = jmax ((int64) 0, lowestPos - 22);

        MemoryBlock tail;

        // A stream under 22 bytes cannot hold an end record. A short read of the tail is treated
        // like a missing record.
        if (length < 22 || ! input.setPosition (base)
             || (int64) input.readIntoMemoryBlock (tail, (ssize_t) (length - base)) != length - base)
            return -1;

        MemoryInputStream in (tail, false);     // positions from base on
        // pos is relative to base and walks down from the end of the tail in 22-byte steps.
        // Example: for a 100-byte file, base is 0 and steps start at 78, 56, 34, 12, then 0.
        auto pos = length - base;
        char buffer[32] = {};

        while (pos > lowestPos - base)
        {
            in.setPosition (pos - 22);
            // pos is taken back from the stream, so a step asked for below the tail's start begins
            // where the stream actually put it, and the loop then ends.
            pos = in.getPosition();
            // The first 4 bytes of the previous, higher block are kept after the new one. A
            // signature that straddles two blocks is then still matched at i = 19 to 21.
            memcpy (buffer + 22, buffer, 4);

            if (in.read (buffer, 22) != 22)
                return -1;

            for (int i = 0; i < 22; ++i)
            {
                if (ByteOrder::littleEndianInt (buffer + i) != 0x06054b50)
                    continue;

                // The record is read again from its own start; its bytes 16 to 19 hold the
                // directory offset that the framework's reader will use.
                in.setPosition (pos + i);
                in.read (buffer, 22);
                auto offset = (int64) ByteOrder::littleEndianInt (buffer + 16);

                // Some writers point just past the directory's first signature.
                if (offset >= 4)
                {
                    // The offset is tested against the real stream. Example: a record giving 1004,
                    // with the directory signature at 1000, yields 1000.
                    input.setPosition (offset);

                    if (input.readInt() != 0x02014b50)
                    {
                        input.setPosition (offset - 4);

                        if (input.readInt() == 0x02014b50)
                            offset -= 4;
                    }
                }

                return offset;
            }
        }

        return -1;
    }

    // A plain executable is not opened as an archive.
    bool looksLikeZip (const File& file)
    {
        FileInputStream in (file);
        // The application file is opened as a ZipFile only when the whole zipProblem check passes.
        // A file with no end record gets a problem text and is skipped.
        return in.openedOk() && FirmwareUpdater::zipProblem (in).isEmpty();
    }

    // The file system's identity of the file at this path now; false when
    // there is none.
    bool fileIdentity (const File& file, uint64& device, uint64& inode)
    {
        struct stat info {};

        // stat follows symbolic links, so the identity recorded is that of the file a link points
        // to.
        if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
            return false;

        device = (uint64) info.st_dev;
        inode = (uint64) info.st_ino;
        return true;
    }

    bool isRegularFile (const File& file)
    {
        struct stat info {};
        return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
    }

    // Why a path cannot be read as an archive file; empty when it can.
    // Only regular files are opened: opening a FIFO waits for a writer, and a
    // device is no archive. Nothing larger than an archive can be is opened.
    String archiveFileProblem (const File& file)
    {
        struct stat info {};

        // A missing path, or one with a non-directory in its prefix, gives no problem here; the
        // caller's later open then fails and refuses it. Every other stat error is named with
        // strerror.
        if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
            return errno == ENOENT || errno == ENOTDIR ? String() : "it cannot be opened (" + String (strerror (errno)) + ")";

        if (! S_ISREG (info.st_mode))
            return "not a regular file";

        // The size is compared before anything is opened, so an oversized file is never read.
        if ((int64) info.st_size > FirmwareUpdater::maxArchiveFileSize)
            return "too large: " + String ((int64) info.st_size) + " bytes, more than the "
                   + String (FirmwareUpdater::maxArchiveFileSize) + " bytes a firmware archive can have";

        return {};
    }

    // Only these modes make run poll. A state with any other non-empty mode only waits for a
    // requested state.
    const std::set<String> pollingModes { "midi device inquiry", "midi device inquiry 2", "midi ports", "panel state" };
}

//==============================================================================
State* FirmwareUpdater::StatesMachine::findState (const String& name) const
{
    auto it = _states.find (name);
    return it == _states.end() ? nullptr : it->second.get();
}

FirmwareUpdater::FirmwareUpdater (const String& deviceName, const XmlElement* definitions,
                                  const StringArray& firmwareFolders, FirmwareUpdaterCallback* callback)
    : FirmwareUpdater (deviceName, definitions, callback)
{
    // The archives are collected at once, on the calling thread, from the given folders.
    collectAvailableFirmwares (firmwareFolders);
}

FirmwareUpdater::FirmwareUpdater (const String& deviceName, const XmlElement* definitions, FirmwareUpdaterCallback* callback)
    : Thread ("FirmwareUpdater"),
      _deviceName (deviceName)
{
    _unsentTrailingBytes = unsentTrailingBytesFor (deviceName);
    // This replaces whatever an earlier updater stored in the shared callback.
    _callback = callback;
    // parseXml throws on bad definitions, and then the constructor does not complete.
    parseXml (definitions);
}

FirmwareUpdater::~FirmwareUpdater()
{
    // The thread is stopped first, so no state is still reading the archives. The selection
    // pointers are cleared before the map they point into.
    stopThread (5000);
    _selectedFirmwareStream = nullptr;
    _selectedArchive = nullptr;
    _firmwareStreams.clear();
}

int FirmwareUpdater::unsentTrailingBytesFor (const String& deviceName)
{
    // Example: any device name other than the three listed gets 2. installImage then counts an
    // image as sent whole once all but its last 2 bytes went out.
    return deviceName == "Brimsel" || deviceName == "Dulox" || deviceName == "Tovric" ? 0 : 2;
}

const FirmwareUpdater::StatesMachine* FirmwareUpdater::getStatesMachine() const
{
    // After parseXml, at most the machine for this device and console mode exists; this returns
    // nullptr when the definitions held none.
    auto it = _statesMachines.find ({ _deviceName, _consoleMode });
    return it == _statesMachines.end() ? nullptr : it->second.get();
}

String FirmwareUpdater::getCurrentStateName() const
{
    auto* s = _currentState.load();
    return s != nullptr ? s->_name : String();
}

//==============================================================================
int FirmwareUpdater::resultFromName (const String& value)
{
    // A name's position gives its result code: "no device" is 1 and "panel update failed" is 9.
    // Matching ignores case, so "Device Detected" gives 2, and any unknown name gives noDevice.
    static const char* names[] = { "no device", "device detected", "bootloader detected", "panel mode detected",
                                   "panel no update", "panel erased", "panel firmware sending",
                                   "panel firmware succeeded", "panel update failed" };
    const auto lowered = value.toLowerCase();

    for (int i = 0; i < (int) std::size (names); ++i)
        if (lowered == names[i])
            return i + 1;

    return MIDIPortsSelector::noDevice;
}

void FirmwareUpdater::parseXml (const XmlElement* root)
{
    // A missing root and a wrong root tag both throw.
    if (root == nullptr || ! root->hasTagName ("FirmwareUpdaters"))
        fail ("<FirmwareUpdaters> must be the root element.\n" + quitLine);

    // With no children nothing is built, and run later logs that there is no state machine.
    if (root->getNumChildElements() == 0)
        return;

    for (auto* element : root->getChildIterator())
    {
        if (! element->hasTagName ("FirmwareUpdater"))
            continue;

        // deviceName is checked on every element, even those for other devices, so one empty name
        // anywhere fails the whole file.
        const auto deviceName = element->getStringAttribute ("deviceName");
        const bool consoleMode = element->getStringAttribute ("consoleMode") == "true";

        if (deviceName.isEmpty())
            fail ("deviceName argument is missing or empty.\n" + quitLine);

        // Elements for other devices, or for the other console mode, are skipped. _consoleMode is
        // read as it stands at construction.
        if (deviceName != _deviceName || consoleMode != _consoleMode)
            continue;

        const auto communicationMode = element->getStringAttribute ("communicationMode");
        const auto deviceId = element->getStringAttribute ("MIDIDeviceID");
        const auto fileNamePattern = element->getStringAttribute ("fileNamePattern");
        const auto initialState = element->getStringAttribute ("initialState");
        // _timeout and _timeoutState are members, set from the matching element before that
        // element is validated.
        _timeout = leadingInteger (*element, "timeout");
        _timeoutState = element->getStringAttribute ("timeoutState");

        // All attribute errors are collected and thrown together, one per line.
        String errors;

        if (communicationMode.isEmpty())   errors << "communicationMode argument is missing or empty.\n";
        if (deviceId.isEmpty())            errors << "MIDIDeviceID argument is missing or empty.\n";
        if (fileNamePattern.isEmpty())     errors << "fileNamePattern argument is missing or empty.\n";
        if (initialState.isEmpty())        errors << "initinalState argument is missing or empty.\n";
        if (deviceId.length() != 4)        errors << "MIDIDeviceID must have a size of 4 hexadecimal numbers.\n";
        // The ID must be exactly four upper-case hex digits: "0A1F" passes, but "0a1f" fails
        // containsOnly.
        if (! deviceId.containsOnly ("0123456789ABCDEF"))
                                           errors << "MIDIDeviceID must only contain hexadecimal numbers.\n";
        if (_timeout == -1)                errors << "timeout argument is missing or empty.\n";
        if (_timeoutState.isEmpty())       errors << "timeoutState argument is missing or empty.\n";

        if (errors.isNotEmpty())
            fail (errors + quitLine);

        // Example: "0A1F" gives 0x0A1F; sendSysEx later uses only its low 7 bits.
        _MIDIDeviceID = (uint16) deviceId.getHexValue32();

        const std::pair<String, bool> key { deviceName, consoleMode };

        // A second matching element for the same device and mode throws, instead of replacing the
        // first.
        if (_statesMachines.count (key) != 0)
            fail ("Multiple <FirmwareUpdater> elements for '" + deviceName + "' with consoleMode = "
                  + (consoleMode ? "true" : "false") + ".\n" + quitLine);

        auto machine = std::make_unique<StatesMachine>();
        machine->_initialState = initialState;

        // First pass: every state is created with all its attributes except name. This lets the
        // second pass resolve gotoState targets that appear later in the file.
        for (auto* stateElement : element->getChildWithTagNameIterator ("State"))
        {
            auto state = std::make_unique<State>();
            state->_name = stateElement->getStringAttribute ("name");

            for (int i = 0; i < stateElement->getNumAttributes(); ++i)
                if (stateElement->getAttributeName (i) != "name")
                    state->_attributes[stateElement->getAttributeName (i)] = stateElement->getAttributeValue (i);

            if (state->_name.isEmpty())
                fail ("Missing or empty State name.\n" + quitLine);

            if (stateElement->getStringAttribute ("pollingMode").isEmpty())
                fail ("State '" + state->_name + "' : pollingMode attribute is missing.\n" + quitLine);

            if (machine->_states.count (state->_name) != 0)
                fail ("State '" + state->_name + "' is duplicated.\n" + quitLine);

            auto name = state->_name;
            // The name is copied before the state is moved into the map.
            machine->_states[name] = std::move (state);
        }

        // initialState and timeoutState must both name states of this machine.
        if (machine->findState (initialState) == nullptr)
            fail ("initialState '" + initialState + "' does not exist.\n" + quitLine);

        if (machine->findState (_timeoutState) == nullptr)
            fail ("timeoutState '" + _timeoutState + "' does not exist.\n" + quitLine);

        // Second pass: instructions are parsed only now, so pollingEntry checks targets against
        // the full set of states. findState cannot return null here, because every State element
        // was added by its name in the first pass.
        for (auto* stateElement : element->getChildWithTagNameIterator ("State"))
        {
            auto* state = machine->findState (stateElement->getStringAttribute ("name"));
            state->_instructions = parseXmlInstruction (stateElement->getFirstChildElement(), machine.get(), state);
        }

        _statesMachines[key] = std::move (machine);
    }
}

FirmwareUpdater::Instructions FirmwareUpdater::parseXmlInstruction (XmlElement* first, StatesMachine* machine, State* state)
{
    Instructions list;

    // Adds one pair of result code and gotoState to the map, throwing when the target state is
    // unknown. A repeated code keeps its first target, since emplace does not replace.
    auto pollingEntry = [&] (const XmlElement& e, const char* missingFormat, std::map<int, String>& map)
    {
        const auto target = e.getStringAttribute ("gotoState");
        const auto value = e.getStringAttribute ("value");

        if (machine->findState (target) == nullptr)
            fail (String (missingFormat).replace ("%1", state->_name).replace ("%2", target).replace ("%3", value) + quitLine);

        map.emplace (resultFromName (value), target);
    };

    // A missing or non-numeric attribute reads as 0.
    auto number = [] (const XmlElement& e, const char* name) { return (float) e.getStringAttribute (name).getDoubleValue(); };

    for (auto* e = first; e != nullptr; e = e->getNextElement())
    {
        if (e->hasTagName ("TextField"))
        {
            auto i = std::make_unique<State::TextFieldInstruction>();
            i->_name = e->getStringAttribute ("name");
            // The text attribute is followed by at most the first 1024 characters of the element's
            // inner text.
            i->_text = e->getStringAttribute ("text") + e->getAllSubText().substring (0, 1024);
            // The field is visible unless the attribute is exactly "false".
            i->_visible = e->getStringAttribute ("visible") != "false";
            list.push_back (std::move (i));
        }
        else if (e->hasTagName ("Button"))
        {
            auto i = std::make_unique<State::ButtonInstruction>();
            i->_name = e->getStringAttribute ("name");
            i->_text = e->getStringAttribute ("text");
            i->_state = e->getStringAttribute ("state");
            i->_gotoState = e->getStringAttribute ("gotoState");
            list.push_back (std::move (i));
        }
        else if (e->hasTagName ("Print"))
        {
            auto i = std::make_unique<State::PrintInstruction>();
            i->_text = e->getStringAttribute ("text");
            list.push_back (std::move (i));
        }
        else if (e->hasTagName ("SendSysEx"))
        {
            auto i = std::make_unique<State::SendSysExInstruction>();
            i->_messageKind = e->getStringAttribute ("messageKind");
            i->_endPollingMode = e->getStringAttribute ("endPollingMode");

            const int packetSize = e->getStringAttribute ("packetSize").getIntValue();
            // Sizes outside 32 to 256 become 256, including a missing attribute read as 0. So 64
            // stays 64 and 300 becomes 256.
            i->_packetSize = packetSize < 32 || packetSize > 256 ? 256 : packetSize;

            const float waitTime = number (*e, "waitTime");
            // Zero, negative or missing wait times become 0.5.
            i->_waitTime = waitTime > 0 ? waitTime : 0.5f;

            // PollingState children of SendSysEx go to the instruction's own map, which
            // installImage and endPolling use. A PollingState placed directly in the state goes to
            // the state's map, which run uses.
            for (auto* child : e->getChildWithTagNameIterator ("PollingState"))
                pollingEntry (*child, "State '%1' gotoState '%2' in PollingState '%3'does not exist.\n", i->_pollingStates);

            list.push_back (std::move (i));
        }
        else if (e->hasTagName ("Wait"))
        {
            auto i = std::make_unique<State::WaitInstruction>();
            // Negative times are clamped to 0, and processInstructions then skips them.
            i->_time = jmax (0.0f, number (*e, "time"));
            list.push_back (std::move (i));
        }
        else if (e->hasTagName ("GotoState"))
        {
            auto i = std::make_unique<State::GotoStateInstruction>();
            i->_state = e->getStringAttribute ("state");
            list.push_back (std::move (i));
        }
        else if (e->hasTagName ("Check"))
        {
            auto i = std::make_unique<State::CheckInstruction>();
            i->_name = e->getStringAttribute ("name");
            i->_value = e->getStringAttribute ("value") == "true";
            // Nested instructions are parsed recursively with the same state, so a PollingState
            // inside a Check still lands in the state's map.
            i->_instructions = parseXmlInstruction (e->getFirstChildElement(), machine, state);
            list.push_back (std::move (i));
        }
        else if (e->hasTagName ("PollingState"))
        {
            pollingEntry (*e, "State '%1' gotoState '%2' in PollingState '%3' does not exist.\n", state->_pollingStates);
        }
        else
        {
            // Unknown tags are logged and dropped, so a mistyped tag does not stop loading.
            ofu_log ("Unknown instruction : " + e->getTagName());
        }
    }

    return list;
}

//==============================================================================
// Firmware archives

FirmwareUpdater::CollectedArchives FirmwareUpdater::collectArchives (const String& deviceName, const StringArray& places,
                                                                      const std::function<bool()>& shouldStop)
{
    // The application file is searched first, then each place in order. check stores archives by
    // version, so a later find of the same version replaces an earlier one: the last place listed
    // wins over earlier ones and over the application file.
    CollectedArchives found;
    found.places = places;
    const auto key = archiveKeyFor (deviceName);
    // A null shouldStop never stops. The search checks it between the application's entries,
    // between places and between a directory's children.
    auto stopped = [&shouldStop] { return shouldStop != nullptr && shouldStop(); };

    auto refuse = [&found] (const String& file, const String& reason)
    {
        ofu_log ("Firmware archive '" + file + "' refused: " + reason);
        found.refused.push_back ({ file, reason });
    };

    // A newer find of a version replaces the older one.
    auto check = [&] (const String& name, std::unique_ptr<InputStream> stream, const File& file = {})
    {
        Archive archive;

        // What the stream was opened on: an archive removed or replaced since
        // is told apart later.
        if (file != File() && fileIdentity (file, archive.fileDevice, archive.fileInode))
            archive.file = file;

        String problem;
        // checkFirmwareFile reads the whole stream and fills the digest of each image. A negative
        // version means refused, and problem then says why.
        const int version = checkFirmwareFile (*stream, &archive.imageDigests, &problem);

        if (version < 0)
        {
            refuse (name, problem);
            return;
        }

        // Entries from the application file get no file and no identity, so loadVerifiedImage
        // skips the identity check for them.
        archive.stream = std::move (stream);
        found.archives[version] = std::move (archive);
    };

    // The running program's file may itself be a zip holding .ofw entries. It is read as an
    // archive only when it is a regular file with a readable end record.
    const auto application = File::getSpecialLocation (File::currentApplicationFile);

    if (isRegularFile (application) && looksLikeZip (application))
    {
        ZipFile zip (application);

        for (int i = 0; i < zip.getNumEntries() && ! stopped(); ++i)
        {
            const auto* entry = zip.getEntry (i);
            const auto name = entry->filename;
            const int dot = name.lastIndexOfChar ('.');

            // A name passes only when its last dot comes after its last slash and starts ".ofw" in
            // any case. "a/b.OFW" passes; "a.ofw/b" does not.
            if (dot < 0 || dot < name.lastIndexOfChar ('/') || name.substring (dot).toLowerCase() != ".ofw")
                continue;

            // The key must appear as written, case included.
            if (key.isNotEmpty() && ! name.contains (key))
                continue;

            // The size declared in the zip directory is tested before anything is inflated.
            if (entry->uncompressedSize > maxArchiveFileSize)
            {
                refuse (name, "too large: " + String (entry->uncompressedSize) + " bytes, more than the "
                              + String (maxArchiveFileSize) + " bytes a firmware archive can have");
                continue;
            }

            // Read out whole, so the archive is checked and later read
            // without inflating the program's file again at each seek.
            std::unique_ptr<InputStream> in (zip.createStreamForEntry (i));
            MemoryBlock data;

            // An entry is refused when no stream can be made for it, or when the stream yields
            // fewer bytes than declared.
            if (in == nullptr || (int64) in->readIntoMemoryBlock (data, (ssize_t) entry->uncompressedSize) != entry->uncompressedSize)
            {
                refuse (name, "damaged (it cannot be read)");
                continue;
            }

            check (name, std::make_unique<MemoryInputStream> (std::move (data)));
        }
    }

    std::function<void (const File&)> findIn = [&] (const File& place)
    {
        // A directory is searched one level deep. Only its files that end in .ofw in any case and
        // carry the key are passed back into findIn, which opens them as files.
        if (place.isDirectory())
        {
            for (auto& file : place.findChildFiles (File::findFiles, false, "*"))
            {
                if (stopped())
                    return;

                if (! file.getFileName().endsWithIgnoreCase (".ofw"))
                    continue;

                if (key.isNotEmpty() && ! file.getFileName().contains (key))
                    continue;

                findIn (file);
            }

            return;
        }

        // A place that does not exist is skipped silently, not refused.
        if (! place.exists())
            return;

        if (const auto problem = archiveFileProblem (place); problem.isNotEmpty())
        {
            refuse (place.getFullPathName(), problem);
            return;
        }

        auto in = std::make_unique<FileInputStream> (place);

        if (! in->openedOk())
        {
            refuse (place.getFullPathName(), "it cannot be opened");
            return;
        }

        check (place.getFullPathName(), std::move (in), place);
    };

    for (auto& place : places)
    {
        if (stopped())
            break;

        findIn (File (place));
    }

    return found;
}

void FirmwareUpdater::takeArchives (CollectedArchives&& found)
{
    // The selection is cleared together with the map it points into, under the lock that the
    // getters and selectFirmware take. The caller has to select again afterwards.
    const ScopedLock sl (_archivesLock);
    _selectedFirmwareStream = nullptr;
    _selectedArchive = nullptr;
    _selectedFirmwareVersion.clear();
    _firmwareStreams = std::move (found.archives);
    _refusedArchives = std::move (found.refused);
    _archivePlaces = std::move (found.places);
}

void FirmwareUpdater::collectAvailableFirmwares (const StringArray& folders)
{
    takeArchives (collectArchives (_deviceName, folders));
}

int FirmwareUpdater::versionFromDigestListName (const String& entryName)
{
    // Example: "dir/image-1.2.3.sha" gives "image-1.2.3", then "1.2.3" after the last dash.
    // "fw.1.2.3.sha" gives "1.2.3" once "fw." is dropped. A name with neither a dash nor "fw."
    // gives -1.
    auto rest = entryName.fromLastOccurrenceOf ("/", false, false);
    const int dot = rest.lastIndexOfChar ('.');

    if (dot > 0)
        rest = rest.substring (0, dot);

    bool dropped = false;
    const int dash = rest.lastIndexOfChar ('-');

    if (dash >= 0)
    {
        rest = rest.substring (dash + 1);
        dropped = true;
    }

    if (rest.contains ("fw."))
    {
        rest = rest.replace ("fw.", "");
        dropped = true;
    }

    return dropped ? MIDIPortsSelector::stringVersionToInt (rest) : -1;
}

String FirmwareUpdater::zipProblem (InputStream& stream)
{
    const auto length = stream.getTotalLength();
    // Streams under 22 bytes are not searched, and the stream is always left at position 0
    // afterwards.
    const auto start = length >= 22 ? zipDirectoryStart (stream) : (int64) -1;

    stream.setPosition (0);
    char magic[2] = {};
    // The two leading bytes only pick the wording: a file that starts with "PK" but has no end
    // record is called damaged.
    const bool startsLikeZip = stream.read (magic, 2) == 2 && magic[0] == 'P' && magic[1] == 'K';
    stream.setPosition (0);

    if (start < 0)
        return startsLikeZip ? "damaged (its list of entries cannot be read)" : "not a zip archive";

    // length - start is the block that the framework's reader would load in one piece, so it is
    // bounded before any ZipFile is made.
    if (length - start > maxZipDirectorySize)
        return "damaged (its list of entries would be " + String (length - start) + " bytes long, more than the "
               + String (maxZipDirectorySize) + " bytes a firmware archive's can be)";

    return {};
}

int FirmwareUpdater::checkFirmwareFile (InputStream& stream, std::map<String, String>* imageDigests, String* whyRefused)
{
    String ignored;
    // Callers that want no reason pass null, and the reason then goes to a local.
    auto& problem = whyRefused != nullptr ? *whyRefused : ignored;
    auto refused = [&problem] (const String& reason) { problem = reason; return -1; };

    if (const auto notZip = zipProblem (stream); notZip.isNotEmpty())
        return refused (notZip);

    // The ZipFile reads the caller's stream without owning it, so the stream must outlive zip.
    ZipFile zip (&stream, false);

    if (zip.getNumEntries() == 0)
        return refused ("damaged (its list of entries cannot be read)");

    // Everything that will be read is bounded from the list of entries before
    // any of it is read.
    int imageCount = 0;
    int64 toInflate = 0;

    // First pass: only names and declared sizes are read. An unsafe name anywhere refuses the
    // archive, even on an entry that is neither .syx nor .sha.
    for (int i = 0; i < zip.getNumEntries(); ++i)
    {
        const auto* info = zip.getEntry (i);
        const auto name = info->filename;

        if (escapesItsFolder (name))
            return refused ("unsafe entry name '" + name + "'");

        // The suffix test is case-sensitive, so a ".SYX" entry is neither counted nor read.
        const bool isImage = name.endsWith (".syx");

        if (! isImage && ! name.endsWith (".sha"))
            continue;

        const auto limit = isImage ? maxImageSize : maxDigestListSize;

        if (info->uncompressedSize > limit)
            return refused ("too large: '" + name + "' holds " + String (info->uncompressedSize) + " bytes, more than the "
                            + String (limit) + (isImage ? " bytes of the largest firmware image the instrument can take"
                                                        : " bytes a digest list may have"));

        imageCount += isImage ? 1 : 0;
        toInflate += info->uncompressedSize;
    }

    if (imageCount > maxImagesPerArchive)
        return refused ("too many images: " + String (imageCount) + ", more than " + String (maxImagesPerArchive));

    if (toInflate > maxBytesInflatedPerArchive)
        return refused ("too large: its images and digest lists hold " + String (toInflate) + " bytes in all, more than the "
                        + String (maxBytesInflatedPerArchive) + " bytes a firmware archive may hold");

    std::vector<std::pair<String, String>> images;
    String digestList;
    bool hasDigestList = false;
    int version = -1;

    // Second pass: each image and digest list is read. When there are several .sha entries, the
    // last one read supplies both the list and the version.
    for (int i = 0; i < zip.getNumEntries(); ++i)
    {
        const auto* info = zip.getEntry (i);
        const auto name = info->filename;
        const bool isImage = name.endsWith (".syx");

        if (! isImage && ! name.endsWith (".sha"))
            continue;

        std::unique_ptr<InputStream> entry (zip.createStreamForEntry (i));

        if (entry == nullptr)
            return refused ("damaged ('" + name + "' cannot be read)");

        // Never more than the entry declares, and never more than the limit.
        MemoryBlock content;
        const auto got = entry->readIntoMemoryBlock (content, (ssize_t) info->uncompressedSize);

        if ((int64) got != info->uncompressedSize)
            return refused ("damaged ('" + name + "' cannot be read whole)");

        if (isImage)
        {
            if (content.isEmpty())
                return refused ("the image '" + name + "' is empty");

            std::vector<SysexSender::Message> messages;
            String why;

            // Every image must split into SysEx messages; the wording of why decides whether the
            // image is reported as damaged.
            if (! SysexSender::splitIntoMessages (static_cast<const uint8*> (content.getData()), (int) content.getSize(), messages, &why))
                return refused (why.startsWith ("not a run") ? "damaged (the image '" + name + "' is " + why + ")"
                                                             : "the image '" + name + "' " + why);

            images.emplace_back (name, SHA256 (content).toHexString());
        }
        else
        {
            digestList = content.toString();
            hasDigestList = true;
            version = versionFromDigestListName (name);
        }
    }

    if (! hasDigestList)
        return refused ("it holds no digest list (.sha)");

    // Each image's digest must appear as 64 hex characters, then two more characters, then the
    // image name. In a line "<64 hex>  fw.syx", indexOf finds the name at p and the digest spans p
    // - 66 to p - 2. A p below 66 covers both a name that is not found and one too near the start.
    for (auto& [name, digest] : images)
    {
        const int p = digestList.indexOf (name);

        if (p < 66)
            return refused ("wrong digest: its digest list does not list '" + name + "'");

        if (! digestList.substring (p - 66, p - 2).equalsIgnoreCase (digest))
            return refused ("wrong digest for '" + name + "'");
    }

    // The version is required only after every digest has matched.
    if (version < 0)
        return refused ("its digest list's name holds no version");

    // Digests are handed out only for an accepted archive; loadVerifiedImage compares against them
    // later.
    if (imageDigests != nullptr)
        for (auto& [name, digest] : images)
            (*imageDigests)[name] = digest;

    return version;
}

String FirmwareUpdater::versionText (int n)
{
    // Example: 1020399 gives "1.2.3", since a last pair of 99 means no patch, and 1020305 gives
    // "1.2.3p5".
    const int a = n / 1000000, b = (n % 1000000) / 10000, c = (n % 10000) / 100, d = n % 100;
    return d == 99 ? String::formatted ("%d.%d.%d", a, b, c) : String::formatted ("%d.%d.%dp%d", a, b, c, d);
}

StringArray FirmwareUpdater::getAvailableFirmwares() const
{
    const ScopedLock sl (_archivesLock);
    StringArray list;

    // The map is ordered by version key, lowest first, so the last entry is the one
    // getLatestAvailableFirmware takes.
    for (auto& entry : _firmwareStreams)
        list.add (versionText (entry.first));

    return list;
}

String FirmwareUpdater::getLatestAvailableFirmware() const
{
    const ScopedLock sl (_archivesLock);
    return _firmwareStreams.empty() ? String() : versionText (_firmwareStreams.rbegin()->first);
}

void FirmwareUpdater::selectFirmware (const String& version)
{
    const ScopedLock sl (_archivesLock);
    // An unknown version leaves the previous selection as it was.
    auto it = _firmwareStreams.find (MIDIPortsSelector::stringVersionToInt (version));

    if (it == _firmwareStreams.end())
        return;

    // _selectedArchive points into _firmwareStreams, so it is valid only until that map is
    // replaced.
    _selectedArchive = &it->second;
    _selectedFirmwareStream = it->second.stream.get();
    _selectedFirmwareVersion = version;
}

//==============================================================================
// The runner

void FirmwareUpdater::requestState (const String& name)
{
    const ScopedLock sl (_pendingLock);
    // Only the latest request is kept. run takes it between polls, and installImage and the erase
    // wait stop when they see it.
    _pendingState = name;
}

String FirmwareUpdater::takePendingState()
{
    const ScopedLock sl (_pendingLock);
    return std::exchange (_pendingState, {});
}

bool FirmwareUpdater::hasPendingState() const
{
    const ScopedLock sl (_pendingLock);
    return _pendingState.isNotEmpty();
}

State* FirmwareUpdater::findState (const String& name) const
{
    // An unknown name, or any call before run has set _stateMachine, is logged and yields nullptr,
    // so callers stay in their state.
    auto* state = _stateMachine != nullptr ? _stateMachine->findState (name) : nullptr;

    if (state == nullptr)
        ofu_log ("State '" + name + "' does not exist: ignored");

    return state;
}

void FirmwareUpdater::report (std::function<void (FirmwareUpdaterCallback&)> call)
{
    // Nothing is queued when no callback is set.
    if (_callback.load() == nullptr)
        return;

    // The lambda holds call by reference, and call lives only until report returns. _callback is
    // read again inside, so a callback cleared in between is not called.
    MessageThreadCall::run ([&call]
    {
        if (auto* cb = _callback.load())
            call (*cb);
    });
}

void FirmwareUpdater::reportStateChange()
{
    // This runs before _currentState moves on, so previous is the state being left, or "none" on
    // the first entry.
    auto* current = _currentState.load();
    const auto previous = current != nullptr ? current->_name : String ("none");
    const auto next = _nextState.load()->_name;
    report ([&] (FirmwareUpdaterCallback& cb) { cb.stateChanged (previous, next); });
}

void FirmwareUpdater::reportProgress()
{
    const double progress = _downloadProgress;
    report ([progress] (FirmwareUpdaterCallback& cb) { cb.downloadingProgress (progress); });
}

bool FirmwareUpdater::hasTimedOut() const
{
    // _timeout is in seconds: 30 becomes 30000 ms before UpdaterClock::scaled. It counts from the
    // time the state was entered or last heard from.
    return UpdaterClock::now() >= _stateEntryTime + UpdaterClock::scaled ((int64) _timeout * 1000);
}

State* FirmwareUpdater::timeoutTarget() const
{
    auto* current = _currentState.load();
    // A state's own timeoutState attribute overrides the machine-wide one. An unknown name gives
    // nullptr, and the time-out is then not followed.
    auto it = current->_attributes.find ("timeoutState");
    return findState (it != current->_attributes.end() ? it->second : _timeoutState);
}

int FirmwareUpdater::noteAnswer (const String& mode, int result)
{
    // Only a deviceDetected answer in an inquiry mode is examined; every other result passes
    // through unchanged.
    if (result != MIDIPortsSelector::deviceDetected || ! mode.startsWith ("midi device inquiry"))
        return result;

    // An instrument whose download broke off mid-image has no application
    // firmware: it can only come back in its bootloader. What answers from
    // application firmware is another instrument (one that took its port's
    // number, or one plugged in since), never the one written: it is not
    // taken for it, and every port is asked again.
    if (_imageBroken)
    {
        ofu_log ("An instrument answers from its application firmware: it is not the one whose download broke off");
        MIDIPortsSelector::chooseInput (-1, "Auto");
        MIDIPortsSelector::chooseOutput (-1, "Auto");
        return MIDIPortsSelector::noDevice;
    }

    // The followed instrument answers from its application firmware:
    // whatever its version, it is no longer half-written.
    if (_updateIncomplete.exchange (false))
        MIDIPortsSelector::searchForBootloader (false);

    return result;
}

void FirmwareUpdater::followTimeout (State* target)
{
    // A time-out that leads back to the current state changes no ports or flags.
    if (target != _currentState.load())
    {
        if (_updateIncomplete)
        {
            // Said once the state timed out into has shown its own texts.
            _tellIncompleteUpdate = true;

            // The instrument stayed away: it may come back anywhere, in its
            // bootloader.
            MIDIPortsSelector::searchForBootloader (true);
        }
        else if (MIDIPortsSelector::getOutputName() != "Auto" || MIDIPortsSelector::getInputName() != "Auto")
        {
            // The instrument followed so far stayed away: look at every port
            // again. While its update is not complete it stays the one
            // looked for.
            MIDIPortsSelector::chooseInput (-1, "Auto");
            MIDIPortsSelector::chooseOutput (-1, "Auto");
            ofu_log ("No answer within the time-out: all ports are scanned again");
        }
    }

    // _nextState is set even when it equals the current state, and run then simply keeps polling
    // there.
    _nextState = target;
}

void FirmwareUpdater::tellUpdateIncomplete()
{
    auto message = _incompleteMessage;

    // A message saved when the connection broke during sending takes precedence over this generic
    // text. The generic text depends on whether any image bytes went out.
    if (message.isEmpty())
        message = "The " + _deviceName + (_imageWritten ? " did not come back after the download."
                                                        : " did not come back after its firmware was erased.")
                  + " The firmware update is not complete: switch the " + _deviceName
                  + " off and on again and run the update again.";

    ofu_log (message);
    report ([&] (FirmwareUpdaterCallback& cb) { cb.updateTextField ("InstructionsField", message, true); });
}

String FirmwareUpdater::lookAtArchivesAgain()
{
    ofu_log ("The firmware archives are looked at again");
    // The archives are collected on the updater thread from the places of the last collection, and
    // thread exit cuts the search short. _archivePlaces itself is kept.
    auto found = collectArchives (_deviceName, _archivePlaces, [this] { return threadShouldExit(); });
    const auto previous = _selectedFirmwareVersion;

    {
        // The pointers are cleared before the map they point into is replaced.
        const ScopedLock sl (_archivesLock);
        _selectedArchive = nullptr;
        _selectedFirmwareStream = nullptr;
        _firmwareStreams = std::move (found.archives);
        _refusedArchives = std::move (found.refused);
    }

    // The version chosen before when it is still there, else the newest.
    selectFirmware (previous);

    if (_selectedArchive == nullptr)
        selectFirmware (getLatestAvailableFirmware());

    const auto latest = getLatestAvailableFirmware();
    report ([&] (FirmwareUpdaterCallback& cb) { cb.updateTextField ("AvailableVersion", latest, true); });

    // sendSysEx appends the returned text to its halt message.
    if (_selectedArchive == nullptr)
        return "No firmware archive was found when they were looked at again: put one on the Desktop, then click Cancel and Install.";

    return "The firmware archives were looked at again: click Cancel, then Install to install " + _selectedFirmwareVersion + ".";
}

int FirmwareUpdater::poll (const String& mode)
{
    // Each mode maps to one port query, and "midi device inquiry 2" passes true. An unknown mode
    // gives -1.
    if (mode == "midi device inquiry")    return MIDIPortsSelector::processMIDIDeviceInquiry (_MIDIDeviceID, false);
    if (mode == "midi device inquiry 2")  return MIDIPortsSelector::processMIDIDeviceInquiry (_MIDIDeviceID, true);
    if (mode == "midi ports")             return MIDIPortsSelector::checkMIDIPorts();
    if (mode == "panel state")            return MIDIPortsSelector::getPanelState();
    return -1;
}

void FirmwareUpdater::run()
{
    // The machine chosen by parseXml; without one, the thread ends at once.
    auto* machine = getStatesMachine();

    if (machine == nullptr)
    {
        ofu_log ("No state machine for '" + _deviceName + "'");
        return;
    }

    _stateMachine = const_cast<StatesMachine*> (machine);
    _currentState = nullptr;
    // _currentState starts null, so the first pass through the loop enters the initial state.
    _nextState = _stateMachine->findState (_stateMachine->_initialState);

    while (! threadShouldExit())
    {
        // There is nothing to enter: idle for 10 ms and look again.
        if (_nextState.load() == _currentState.load())
        {
            wait (10);
            continue;
        }

        // The change is reported before _currentState moves, so the callback gets the old and new
        // names. The entry time, progress and halt flag are then reset for the new state.
        reportStateChange();
        _stateEntryTime = UpdaterClock::now();
        _currentState = _nextState.load();
        _downloadProgress = 0;
        _halted = false;
        reportProgress();

        auto* state = _currentState.load();
        // Instructions may choose the next state themselves, through GotoState or a download's
        // polling map.
        processInstructions (state->_instructions);

        // A time-out from a half-written update asks for this text through followTimeout. It is
        // shown only after the new state's own instructions, so their texts do not overwrite it.
        if (std::exchange (_tellIncompleteUpdate, false))
            tellUpdateIncomplete();

        auto it = state->_attributes.find ("pollingMode");
        auto mode = it != state->_attributes.end() ? it->second.toLowerCase() : String();

        // "scan all ports" resets both ports to Auto once, on entry, then polls as a device
        // inquiry.
        if (mode == "scan all ports")
        {
            MIDIPortsSelector::chooseInput (-1, "Auto");
            MIDIPortsSelector::chooseOutput (-1, "Auto");
            ofu_log ("Scan all ports");
            mode = "midi device inquiry";
        }

        // A state without a polling mode is left at once, and so is one whose instructions already
        // chose the next state.
        if (mode.isEmpty() || _nextState.load() != _currentState.load())
            continue;

        const bool polls = pollingModes.count (mode) != 0;

        while (_nextState.load() == _currentState.load() && ! threadShouldExit())
        {
            // A requested state is taken before any poll. An unknown name is logged and dropped,
            // and polling goes on.
            const auto pending = takePendingState();

            if (pending.isNotEmpty())
            {
                if (auto* target = findState (pending))
                    _nextState = target;

                continue;
            }

            // Non-polling modes, and states halted by haltWithMessage, only wait for a requested
            // state.
            if (! polls || _halted)
            {
                wait (10);
                continue;
            }

            const int r = noteAnswer (mode, poll (mode));

            // Polls never follow each other back to back.
            if (! UpdaterClock::sleepUnlessStopped (10))
                break;

            // Results 0 and 1 let the time-out run on. Any other result restarts it from now,
            // including -1 through the unsigned cast, so such a result cannot time out in the same
            // pass.
            if ((unsigned) r >= 2)
                _stateEntryTime = UpdaterClock::now();

            if (hasTimedOut())
            {
                if (auto* target = timeoutTarget())
                    followTimeout (target);
            }
            else
            {
                // Results not listed in the state's own polling map keep the state.
                auto entry = state->_pollingStates.find (r);

                if (entry != state->_pollingStates.end())
                    if (auto* target = findState (entry->second))
                        _nextState = target;
            }
        }
    }
}

void FirmwareUpdater::processInstructions (Instructions& list)
{
    for (auto& instruction : list)
    {
        // The exit flag is checked before each instruction, so quitting skips the rest of the
        // list.
        if (threadShouldExit())
            return;

        auto* i = instruction.get();

        if (auto* t = dynamic_cast<State::TextFieldInstruction*> (i))
        {
            const auto text = t->_text.replace ("?(version)", MIDIPortsSelector::getFirmwareVersion());
            report ([&] (FirmwareUpdaterCallback& cb) { cb.updateTextField (t->_name, text, t->_visible); });
        }
        else if (auto* b = dynamic_cast<State::ButtonInstruction*> (i))
        {
            report ([&] (FirmwareUpdaterCallback& cb) { cb.updateButton (b->_name, b->_text, b->_state == "enabled"); });
        }
        else if (auto* p = dynamic_cast<State::PrintInstruction*> (i))
        {
            report ([&] (FirmwareUpdaterCallback& cb) { cb.print (p->_text); });
        }
        else if (auto* s = dynamic_cast<State::SendSysExInstruction*> (i))
        {
            sendSysEx (*s);
        }
        else if (auto* w = dynamic_cast<State::WaitInstruction*> (i))
        {
            // Example: 0.25 becomes 250 ms, and times under 1 ms are skipped.
            const auto ms = (int64) (w->_time * 1000.0f);

            if (ms > 0 && ! UpdaterClock::sleepUnlessStopped (ms))
                ofu_log ("Wait cut short: the program is quitting");
        }
        else if (auto* g = dynamic_cast<State::GotoStateInstruction*> (i))
        {
            // A GotoState does not stop the list: later instructions of the state still run, and
            // run enters the target afterwards.
            if (auto* target = findState (g->_state))
                _nextState = target;
        }
        else if (auto* c = dynamic_cast<State::CheckInstruction*> (i))
        {
            // Only the versionNumber check has an effect; a Check with any other name does
            // nothing.
            if (c->_name == "versionNumber")
            {
                // Only an image that went out whole can have made the
                // instrument answer with its version.
                const bool equal = MIDIPortsSelector::getFirmwareVersion() == _selectedFirmwareVersion && _imageSentWhole;

                // value true runs the nested list on a match, and false runs it on a mismatch.
                if (c->_value == equal)
                    processInstructions (c->_instructions);
            }
        }
    }
}

//==============================================================================
String FirmwareUpdater::firmwareEntryName (const String& messageKind) const
{
    // Example: "fw-$(version)" with version "1.2.3" names the entry "fw-1.2.3.syx".
    return messageKind.replace ("$(version)", _selectedFirmwareVersion) + ".syx";
}

const State::SendSysExInstruction* FirmwareUpdater::findFirmwareInstruction() const
{
    // The first SendSysEx found while walking the states and their lists that is neither the erase
    // nor the panel state request names the image. The erase step loads that image in advance.
    for (auto& [name, state] : _stateMachine->_states)
        for (auto& instruction : state->_instructions)
            if (auto* s = dynamic_cast<const State::SendSysExInstruction*> (instruction.get()))
                if (s->_messageKind != "erase" && s->_messageKind != "panel update state")
                    return s;

    return nullptr;
}

bool FirmwareUpdater::loadVerifiedImage (const String& entryName, MemoryBlock& image, String& problem, bool* archiveGone)
{
    // The image is emptied first, so it holds nothing on any false return; it is emptied again
    // when the digest or split fails.
    image.reset();

    if (_selectedArchive == nullptr)
    {
        problem = "no firmware is selected";
        return false;
    }

    // The stream still reads the file that was checked, but that file is no
    // longer the archive at its place (the framework even measures the
    // stream by the path): the user removed, renamed or replaced it.
    if (auto& file = _selectedArchive->file; file != File())
    {
        uint64 device = 0, inode = 0;

        // A path that no longer stats, or that now names another device or inode, counts as gone.
        // Only this case sets archiveGone.
        if (! fileIdentity (file, device, inode) || device != _selectedArchive->fileDevice || inode != _selectedArchive->fileInode)
        {
            problem = "the archive " + file.getFileName() + " was removed or changed since it was checked";

            if (archiveGone != nullptr)
                *archiveGone = true;

            return false;
        }
    }

    // The file may have changed since it was checked.
    if (const auto notZip = zipProblem (*_selectedArchive->stream); notZip.isNotEmpty())
    {
        problem = "the archive is " + notZip;
        return false;
    }

    ZipFile zip (_selectedArchive->stream.get(), false);
    // The entry name must match exactly, case included.
    const int index = zip.getIndexOfFileName (entryName, false);

    if (index < 0)
    {
        problem = "the archive holds no image " + entryName;
        return false;
    }

    std::unique_ptr<InputStream> entry (zip.createStreamForEntry (index));

    if (entry == nullptr)
    {
        problem = "the image " + entryName + " cannot be read";
        return false;
    }

    const auto declared = zip.getEntry (index)->uncompressedSize;

    // The declared size is bounded before anything is read.
    if (declared > maxImageSize)
    {
        problem = "the image " + entryName + " is too large (" + String (declared) + " bytes)";
        return false;
    }

    // A short read leaves a shorter block, and the digest check below then rejects it.
    entry->readIntoMemoryBlock (image, (ssize_t) declared);

    auto expected = _selectedArchive->imageDigests.find (entryName);

    // The image must be one that checkFirmwareFile recorded for this archive, and its bytes must
    // hash to that same digest.
    if (expected == _selectedArchive->imageDigests.end() || SHA256 (image).toHexString() != expected->second)
    {
        image.reset();
        problem = "the image " + entryName + " does not match its digest";
        return false;
    }

    std::vector<SysexSender::Message> messages;
    String why;

    if (! SysexSender::splitIntoMessages (static_cast<const uint8*> (image.getData()), (int) image.getSize(), messages, &why))
    {
        image.reset();
        problem = "the image " + entryName + (why.startsWith ("holds") ? " " : " is ") + why;
        return false;
    }

    return true;
}

void FirmwareUpdater::haltWithMessage (const String& message)
{
    ofu_log (message);
    report ([&] (FirmwareUpdaterCallback& cb) { cb.updateTextField ("InstructionsField", message, true); });
    // _halted stops run's polling for the rest of this state; it is cleared when the next state is
    // entered.
    _halted = true;
}

void FirmwareUpdater::sendSysEx (State::SendSysExInstruction& instruction)
{
    // MIDI data bytes carry 7 bits, so device ID 0x0A1F sends 0x1F.
    const auto deviceByte = (uint8) (_MIDIDeviceID & 0x7F);

    if (instruction._messageKind == "erase")
    {
        // The instrument is erased only with a checked image in hand.
        auto* firmware = findFirmwareInstruction();
        String problem = "the definitions name no firmware image";
        bool archiveGone = false;

        // The image that will follow is loaded and checked before anything is sent. Without it,
        // the erase never goes out.
        if (firmware == nullptr
             || ! loadVerifiedImage (firmwareEntryName (firmware->_messageKind), _verifiedImage, problem, &archiveGone))
        {
            auto message = "The firmware cannot be installed: " + problem + ".\r\nNothing was erased.";

            // When the archive vanished or none is selected, the archives are collected again, and
            // the message says how to go on.
            if (firmware != nullptr && (archiveGone || _selectedArchive == nullptr))
                message << " " << lookAtArchivesAgain();

            haltWithMessage (message);
            return;
        }

        // The image is kept with its name, so installImage takes this exact image instead of
        // reading the archive again.
        _verifiedImageName = firmwareEntryName (firmware->_messageKind);

        const uint8 erase[] = { 0xF0, 0x04, deviceByte, 0x11, 0xF7 };
        // The flag covers the erase and its wait. It is cleared at the end even when there was no
        // output.
        _writingFirmware = true;

        // The update flags are reset only when an output exists and the erase went out. From then
        // on, the instrument counts as incomplete until noteAnswer hears it from application
        // firmware.
        if (auto output = MIDIPortsSelector::getSelectedMidiOutput())
        {
            output->sendMessageNow (MidiMessage (erase, (int) sizeof (erase)));
            _updateIncomplete = true;
            _imageWritten = false;
            _imageSentWhole = false;
            _imageBroken = false;
            _incompleteMessage.clear();
            MIDIPortsSelector::searchForBootloader (false);
        }

        // Waits up to 100 × 100 ms, that is 10 s, and leaves early on a requested state or when
        // quitting.
        for (int step = 0; step < 100; ++step)
        {
            if (! UpdaterClock::sleepUnlessStopped (100))
            {
                ofu_log ("Erase wait cut short: the program is quitting");
                break;
            }

            if (hasPendingState())
                break;
        }

        _writingFirmware = false;
        return;
    }

    if (instruction._messageKind == "panel update state")
    {
        const uint8 request[] = { 0xF0, 0x04, deviceByte, 0x31, 0x00, 0xF7 };

        if (auto output = MIDIPortsSelector::getSelectedMidiOutput())
            output->sendMessageNow (MidiMessage (request, (int) sizeof (request)));

        return;
    }

    installImage (instruction);
}

void FirmwareUpdater::installImage (State::SendSysExInstruction& instruction)
{
    // Nothing is sent without a selected archive.
    if (_selectedFirmwareStream == nullptr)
        return;

    const auto entryName = firmwareEntryName (instruction._messageKind);
    MemoryBlock image;

    // The image verified at erase time is swapped in, not read again. Any other name is loaded and
    // verified now.
    if (entryName == _verifiedImageName && ! _verifiedImage.isEmpty())
    {
        image.swapWith (_verifiedImage);
    }
    else
    {
        String problem;

        if (! loadVerifiedImage (entryName, image, problem))
        {
            // Only a digest mismatch halts with a message. Other problems return quietly, and the
            // state goes on.
            if (problem.endsWith ("does not match its digest"))
                haltWithMessage ("The firmware cannot be installed: " + problem + ".");

            return;
        }
    }

    // Cleared, so any later install loads and verifies its image again.
    _verifiedImage.reset();
    _verifiedImageName.clear();

    bool failed = false, quitting = false;
    int lastResult = MIDIPortsSelector::deviceDetected;

    if (auto output = MIDIPortsSelector::getSelectedMidiOutput())
    {
        // The sender reads image through a pointer, and it is stopped below before image goes out
        // of scope.
        SysexSender sender (output.get(), &image, instruction._packetSize, instruction._waitTime, _unsentTrailingBytes);
        _writingFirmware = true;
        sender.startThread();

        const double total = (double) image.getSize();
        int lastShown = -1;

        // Progress is bytes sent over image size. It is logged and reported only when the whole
        // percent changes; 50.4 % and 50.9 % both show as 50.
        auto showProgress = [&]
        {
            _downloadProgress = sender.getBytesSent() / total;
            const int shown = (int) (_downloadProgress * 100.0);

            if (shown != lastShown)
            {
                ofu_log ("Send '" + entryName + "' : " + String (shown) + " %%");
                reportProgress();
                lastShown = shown;
            }
        };

        while (! sender.isFinished())
        {
            if (threadShouldExit())
            {
                quitting = true;
                break;
            }

            // A requested state ends sending at once, and the request is left pending for run to
            // take.
            if (hasPendingState())
            {
                const ScopedLock sl (_pendingLock);
                ofu_log ("Exit to _pendingState = '" + _pendingState + "' !!!");
                break;
            }

            showProgress();
            lastResult = MIDIPortsSelector::checkMIDIPorts();

            // The port written to leads nowhere once its device has gone,
            // even when a device is back in its place.
            if (lastResult == MIDIPortsSelector::deviceDetected && ! output->isConnected())
                lastResult = MIDIPortsSelector::noDevice;

            // Any other port result fails the download; the user is told at once only when some
            // bytes already went out.
            if (lastResult != MIDIPortsSelector::deviceDetected)
            {
                failed = true;

                if (sender.getBytesSent() > 0)
                {
                    ofu_log ("Connection break !!!");

                    // Said at once: the states that follow may say nothing
                    // for a long while.
                    const auto message = "The " + _deviceName + " disappeared during the update, at "
                                         + String (lastShown) + " %. The firmware was not completely written:"
                                         + " reconnect the " + _deviceName + " and run the update again.";
                    report ([&] (FirmwareUpdaterCallback& cb) { cb.updateTextField ("InstructionsField", message, true); });
                    _incompleteMessage = message;
                }

                break;
            }

            // Progress reaching 1 ends the loop, even before the sender reports that it has
            // finished.
            if (_downloadProgress >= 1.0)
                break;

            if (! UpdaterClock::sleepUnlessStopped (10))
            {
                quitting = true;
                break;
            }
        }

        // Waits up to 4 s for the sender thread to end.
        if (! sender.stopThread (4000))
            ofu_log ("Sender thread timed out waiting for exit!");

        const auto sent = (size_t) sender.getBytesSent();

        if (sent > 0)
            _imageWritten = true;

        // Sent whole: every byte the instrument takes went out (its port
        // may be gone already: it restarts with the new firmware). Cut off
        // (a break or the user's Cancel): the instrument is half-written and
        // only its bootloader can answer.
        if (sent + (size_t) _unsentTrailingBytes >= image.getSize())
        {
            // Example: a 1000-byte image with 2 unsent trailing bytes counts as whole once 998
            // bytes went out.
            _imageSentWhole = true;
        }
        else if (sent > 0 && ! quitting)
        {
            _imageBroken = true;
            MIDIPortsSelector::searchForBootloader (true);
        }

        _writingFirmware = false;

        // The last packet's count may land after the last look.
        if (! failed)
            showProgress();

        if (quitting)
            ofu_log ("Download of '" + entryName + "' stopped after " + String (sender.getBytesSent()) + " of "
                     + String ((int) total) + " bytes: the program is quitting");
    }

    if (quitting || threadShouldExit())
        return;

    // A break after some progress picks the next state from the instruction's polling map, by the
    // last port result. A break at 0 % falls to the else branch: it waits 5 s and skips
    // endPolling, because failed is set.
    if (failed && _downloadProgress > 0)
    {
        auto entry = instruction._pollingStates.find (lastResult);

        if (entry != instruction._pollingStates.end())
            if (auto* target = _stateMachine->findState (entry->second))
                _nextState = target;
    }
    else
    {
        if (! UpdaterClock::sleepUnlessStopped (5000))
        {
            ofu_log ("Pause after the download cut short: the program is quitting");
            return;
        }

        _stateEntryTime = UpdaterClock::now();

        // End polling runs only when nothing was requested, an end mode is set, sending did not
        // fail, and no other state was chosen meanwhile.
        if (! hasPendingState() && instruction._endPollingMode.isNotEmpty() && ! failed
             && _nextState.load() == _currentState.load())
            endPolling (instruction);
    }

    // The entry time restarts, so the state's time-out counts from the end of the download.
    _stateEntryTime = UpdaterClock::now();
}

void FirmwareUpdater::endPolling (State::SendSysExInstruction& instruction)
{
    const auto mode = instruction._endPollingMode.toLowerCase();
    auto* state = _currentState.load();
    // Only "midi device inquiry 2" uses the state's polling map; the other polling modes use the
    // instruction's own.
    const bool usesStateMap = mode == "midi device inquiry 2";
    const bool polls = mode == "midi device inquiry" || usesStateMap || mode == "midi ports";

    while (_nextState.load() == _currentState.load() && ! threadShouldExit())
    {
        // A mode that does not poll waits until another state is chosen or the thread ends.
        if (! polls)
        {
            wait (10);
            continue;
        }

        const int r = noteAnswer (mode, poll (mode));

        if (! UpdaterClock::sleepUnlessStopped (10))
            break;

        // As in run, only results 0 and 1 let the time-out run on.
        if ((unsigned) r >= 2)
            _stateEntryTime = UpdaterClock::now();

        if (hasTimedOut())
        {
            if (auto* target = timeoutTarget())
                followTimeout (target);

            // After a time-out the loop goes on, and it ends once the followed target differs from
            // the current state.
            continue;
        }

        auto& map = usesStateMap ? state->_pollingStates : instruction._pollingStates;
        auto entry = map.find (r);

        if (entry != map.end())
            if (auto* target = findState (entry->second))
                _nextState = target;
    }
}
