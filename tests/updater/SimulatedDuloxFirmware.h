// The instrument as the firmware updater meets it, for tests. It stands
// behind the MIDI port seam among other ports and answers the identity
// request from its application firmware or from its bootloader, takes the
// erase command, receives a firmware image in packets, reports its panel
// state, and can stall, drop out or answer late.
//
// Its ports are named "Orvo Dulox" and stand among the other ports the test
// gives. While it is absent (powered off, rebooting) its ports are missing
// from the lists. Requests reach it only through its own output; its replies
// leave through its own input, from the simulator's thread, after the reply
// delay.
//
// Each port has an identifier, as the system gives one: the instrument's is
// its client number (from 20 up, in steps of 4, as USB devices get theirs),
// and the system lists devices in the order of their identifiers. A port
// opened on the instrument leads nowhere once it has gone, even when it comes
// back; it may come back under its old identifier, under a new one, or
// under one another unit had (numbers are reused as the kernel does). A
// second instrument of the same name (two identical synths) is made by
// passing the first one to the constructor: it stands on the same ports
// lists, under an identifier of its own.
//
// An update: in bootloader mode an erase command erases it; it then drops
// off the port lists for the reattach time and comes back in bootloader
// mode; every further message it receives is appended to the image. Once the
// expected number of bytes has arrived it checks them for the check time,
// drops off for the reboot time and
// comes back with its application firmware at the new version.
#pragma once

#include "MidiPortBackend.h"
#include <deque>

class SimulatedDuloxFirmware : private juce::Thread
{
public:
    enum class Mode { application, bootloader, absent };

    static constexpr const char* portName = "Orvo Dulox";

    // Installs itself as the port backend until destroyed. Its ports stand
    // between the other ports given before and after them.
    explicit SimulatedDuloxFirmware (juce::StringArray portsBefore = {}, juce::StringArray portsAfter = {});

    // A second instrument plugged in beside the first; destroyed before it.
    explicit SimulatedDuloxFirmware (SimulatedDuloxFirmware& first);
    ~SimulatedDuloxFirmware() override;

    void setMode (Mode);
    Mode getMode() const;

    // Versions as the instrument's identity reply encodes them: 267 is 2.6.7.
    void setApplicationVersion (int);
    void setBootloaderVersion (int);

    void setReplyDelay (int milliseconds);     // every reply leaves this late
    void setFirstReplyDelay (int milliseconds); // only the next reply leaves this late
    void setStalled (bool);                    // answers nothing, takes nothing
    void setReattachTime (int milliseconds);   // absent after an erase
    void setCheckTime (int milliseconds);      // still there after the image (20 ms)
    void setRebootTime (int milliseconds);     // then absent; with both 0, back at once
    void expectImage (size_t bytes, int newVersion);
    void dropOutAfter (size_t bytes);          // disappears for good once this much of the image arrived
    void setPanelState (int replyByte);        // answered to a panel-state request, -1: no answer
    void setNewIdentifierOnReturn (bool);      // comes back from an absence under a new identifier

    // Comes back from its next absence under this client number, once. The
    // kernel gives a device plugged in (or switched on) the lowest free card
    // number and the sequencer client 16 + 4 x that number (ALSA: the card
    // index in sound/core/init.c, the client in sound/core/seq/seq_clientmgr.c),
    // so a unit can take the number another unit has just left.
    void setClientNumberOnReturn (int client);
    int getClientNumber() const;
    juce::String getIdentifier() const;

    juce::MemoryBlock receivedImage() const;
    int eraseCount() const;
    int identityRequestsOn (const juce::String& outputName) const;
    std::vector<juce::MidiMessage> sentTo (const juce::String& outputName) const;

    struct Shared;
    struct Bus;

private:
    void run() override;

    std::shared_ptr<Bus> bus;
    std::shared_ptr<Shared> shared;
    const bool ownsBackend;
};
