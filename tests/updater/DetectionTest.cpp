/*
 * Tests how MIDIPortsSelector finds the instrument over MIDI: identity replies decoded per device
 * identifier, panel-state answers, the search among several ports, a device that vanishes and
 * returns, and a reply that arrives late. ScriptedPorts installs a port backend whose single "Dev"
 * output hands each sent message to the test's answer function and delivers the replies at once to
 * every started input. The threaded cases use SimulatedDuloxFirmware instead. The selector is
 * called through static functions, so its choice of ports carries from one call to the next, which
 * the later tests rely on.
 */
#include "SimulatedDuloxFirmware.h"
#include "UpdaterFixtures.h"

using namespace juce;
using namespace UpdaterTest;

namespace
{
    // One port pair "Dev" whose device answers each message it is sent with
    // the messages the test scripts, at once.
    struct ScriptedPorts
    {
        // Held through shared_ptr by the fixture, the factory lambda, the backend and every port,
        // so it outlives whichever of them is destroyed last.
        struct Shared
        {
            CriticalSection lock;
            // Stopping removes every occurrence of the callback, so an input started twice is gone
            // after one stop.
            std::vector<MidiInputCallback*> started;
            // Must be set before anything is sent: calling an empty std::function throws
            // std::bad_function_call. An empty result means the device stays silent.
            std::function<std::vector<std::vector<uint8>> (const MidiMessage&)> answer;
        };

        struct Input final : MidiInputPort
        {
            Input (std::shared_ptr<Shared> s, MidiInputCallback* c) : shared (std::move (s)), callback (c) {}
            // Stopping here means a destroyed input never leaves a dangling callback in the
            // started list.
            ~Input() override { stop(); }
            void start() override { const ScopedLock sl (shared->lock); shared->started.push_back (callback); }
            void stop() override
            {
                const ScopedLock sl (shared->lock);
                auto& v = shared->started;
                v.erase (std::remove (v.begin(), v.end(), callback), v.end());
            }
            std::shared_ptr<Shared> shared;
            MidiInputCallback* callback;
        };

        struct Output final : MidiOutputPort
        {
            explicit Output (std::shared_ptr<Shared> s) : shared (std::move (s)) {}
            void sendMessageNow (const MidiMessage& m) override
            {
                const ScopedLock sl (shared->lock);

                // Replies are delivered on the sender's thread before sendMessageNow returns, each
                // one to every started input, with a null source.
                for (auto& bytes : shared->answer (m))
                    for (auto* c : shared->started)
                        c->handleIncomingMidiMessage (nullptr, MidiMessage (bytes.data(), (int) bytes.size()));
            }
            std::shared_ptr<Shared> shared;
        };

        struct Backend final : MidiPortBackend
        {
            explicit Backend (std::shared_ptr<Shared> s) : shared (std::move (s)) {}
            StringArray getInputNames() override  { return { "Dev" }; }
            StringArray getOutputNames() override { return { "Dev" }; }
            std::unique_ptr<MidiInputPort> openInput (int i, MidiInputCallback* c) override
            {
                // Only index 0 exists, matching the one name each list returns; any other index
                // gets nullptr.
                return i == 0 ? std::make_unique<Input> (shared, c) : nullptr;
            }
            std::unique_ptr<MidiOutputPort> openOutput (int i) override
            {
                return i == 0 ? std::make_unique<Output> (shared) : nullptr;
            }
            std::shared_ptr<Shared> shared;
        };

        // Every backend the factory makes shares this fixture's Shared, and the destructor clears
        // the factory.
        ScriptedPorts()  { MidiPortBackend::setFactory ([s = shared] { return std::make_unique<Backend> (s); }); }
        ~ScriptedPorts() { MidiPortBackend::setFactory (nullptr); }

        std::shared_ptr<Shared> shared = std::make_shared<Shared>();
    };

    // Builds F0 7E byte2 06 02 manufacturer hi lo, then the fields, then F7; for example
    // identityReply (0x00, 0x18, { 0x00, 0x00, 0x0B, 0x02 }) is 13 bytes. Changing byte2 or the
    // manufacturer produces the replies the selector must reject.
    std::vector<uint8> identityReply (uint8 hi, uint8 lo, std::vector<uint8> fields, uint8 manufacturer = 0x04, uint8 byte2 = 0x7F)
    {
        std::vector<uint8> m { 0xF0, 0x7E, byte2, 0x06, 0x02, manufacturer, hi, lo };
        m.insert (m.end(), fields.begin(), fields.end());
        m.push_back (0xF7);
        return m;
    }

    bool isIdentityRequest (const MidiMessage& m)
    {
        // Six bytes with 0x7E second: the length of F0 7E dd 06 01 F7.
        return m.getRawDataSize() == 6 && m.getRawData()[1] == 0x7E;
    }
}

TEST (Detection, IdentityRepliesDecodeByDevice)
{
    struct Case { uint16 id; std::vector<uint8> reply; int result; const char* version; };

    // A reply whose manufacturer, byte2 or lo byte differs from what is expected gives 1.
    // Seven-bit pairs split the 0x0006 numbers: 1234 is sent as 82 and 9 (9 × 128 + 82), and 1000
    // as 104 and 7, which are read as "1.2.34" and "10.0.0".
    const Case cases[] {
        { 0x0018, identityReply (0x00, 0x18, { 0x00, 0x00, 0x0B, 0x02 }), 2, "2.6.7" },
        { 0x0018, identityReply (0x00, 0x18, { 0x00, 0x00, 0x00, 0x00, 0x0B, 0x02 }), 3, "2.6.7" },
        { 0x0018, identityReply (0x00, 0x0F, { 0x00, 0x00, 0x0B, 0x02 }), 3, "" },
        { 0x0018, identityReply (0x00, 0x18, { 0x00, 0x00, 0x0B, 0x02, 0x00 }), 2, "Unknown" },
        { 0x0018, identityReply (0x00, 0x18, { 0x00, 0x00, 0x0B, 0x02 }, 0x05), 1, "Unknown" },
        { 0x0018, identityReply (0x00, 0x18, { 0x00, 0x00, 0x0B, 0x02 }, 0x04, 0x7E), 1, "Unknown" },
        { 0x0018, identityReply (0x00, 0x19, { 0x00, 0x00, 0x0B, 0x02 }), 1, "Unknown" },
        { 0x0006, identityReply (0x00, 0x06, { 0x00, 0x00, 0x00, 0x00, 1234 & 0x7F, 1234 >> 7 }), 2, "1.2.34" },
        { 0x0006, identityReply (0x00, 0x06, { 0x00, 0x00, 0x00, 0x00, 1000 & 0x7F, 1000 >> 7 }), 2, "10.0.0" },
        { 0x0006, identityReply (0x00, 0x06, { 0x00, 0x00, 0x00, 0x00, 0x48, 0x01 }), 3, "" },
        { 0x0008, identityReply (0x00, 0x08, { 0x00, 0x00, 0x0B, 0x02 }), 2, "2.6.7" },
        { 0x000B, identityReply (0x00, 0x0B, { 0x00, 0x00, 0x03, 0x01, 0x02, 0x03 }), 2, "1.2.3p3" },
        { 0x000B, identityReply (0x00, 0x0B, { 0x00, 0x00, 0x00, 0x00, 0x3F, 0x05 }), 2, "1.0.5" },
        { 0x000B, identityReply (0x00, 0x0B, { 0x00, 0x01, 0x11, 0x22, 0x33, 0x44 }), 3, "" },
        { 0x000B, identityReply (0x00, 0x0B, { 0x00, 0x00, 0x00, 0x00, 0x64, 0x00 }), 3, "" },
        { 0x000C, identityReply (0x00, 0x0C, { 0x00, 0x00, 0x00, 0x00, 0x07, 0x3F }), 2, "1.0.7" },
    };

    // A scale of 0.1 gives 100 ms windows, so this one gives 2 ms, which is enough because
    // ScriptedPorts answers synchronously.
    const ScaledClock clock (0.002);
    ScriptedPorts ports;

    for (auto& c : cases)
    {
        // Without this, the pair chosen in one case would carry into the next, and a failed case
        // would not show "Auto".
        MIDIPortsSelector::reset();
        ports.shared->answer = [&] (const MidiMessage& m) -> std::vector<std::vector<uint8>>
        {
            if (isIdentityRequest (m))
                return { c.reply };

            // Byte 3 of a non-identity message picks the second inquiry; it gets one fixed reply,
            // and everything else gets silence.
            if (m.getRawData()[3] == 0x16)                  // the alternative inquiry
                return { { 0xF0, 0x04, 0x0C, 0x16, 0x00, 0xF7 } };

            return {};
        };

        EXPECT_EQ (MIDIPortsSelector::processMIDIDeviceInquiry (c.id, false), c.result) << String::toHexString (c.reply.data(), (int) c.reply.size());
        EXPECT_EQ (MIDIPortsSelector::getFirmwareVersion(), c.version) << String::toHexString (c.reply.data(), (int) c.reply.size());
        // The input is named only when the result is above 1; otherwise it stays "Auto".
        EXPECT_EQ (MIDIPortsSelector::getInputName(), c.result > 1 ? "Dev" : "Auto");
    }
}

TEST (Detection, PanelState)
{
    const ScaledClock clock (0.002);
    ScriptedPorts ports;
    // -1 keeps the port silent until the loop sets a byte, which gives the 0 checked first.
    int replyByte = -1;
    ports.shared->answer = [&] (const MidiMessage& m) -> std::vector<std::vector<uint8>>
    {
        // Only a 17-byte message with 0x31 at byte 3 is treated as the panel-state request.
        if (replyByte >= 0 && m.getRawDataSize() == 17 && m.getRawData()[3] == 0x31)
            return { { 0xF0, 0x04, 0x0C, 0x31, 0x01, (uint8) replyByte, 0xF7 } };

        return {};
    };

    // The pair is chosen directly, without an inquiry, so getPanelState has ports to talk to.
    MIDIPortsSelector::chooseInput (0, "Dev");
    MIDIPortsSelector::chooseOutput (0, "Dev");
    EXPECT_EQ (MIDIPortsSelector::getPanelState(), 0);      // never answered

    // Reply bytes 0 and 4 both give 5, and 5, 6 and 0x80 all give 9.
    const std::pair<int, int> cases[] { { 0, 5 }, { 1, 6 }, { 2, 7 }, { 3, 8 }, { 4, 5 }, { 5, 9 }, { 6, 9 }, { 0x80, 9 } };

    for (auto [byte, result] : cases)
    {
        replyByte = byte;
        EXPECT_EQ (MIDIPortsSelector::getPanelState(), result) << byte;
    }
}

TEST (Detection, AutoFindsTheInstrumentAmongSeveralPorts)
{
    // Reply windows of 100 ms: the simulated instrument answers from a thread
    // of its own, which a busy machine may not run within 10 ms.
    const ScaledClock clock (0.1);
    SimulatedDuloxFirmware dulox ({ "Midi Through Port-0", "Other Synth" });
    // 267 is expected to read back as "2.6.7".
    dulox.setApplicationVersion (267);

    EXPECT_EQ (MIDIPortsSelector::checkMIDIPorts(), MIDIPortsSelector::noDevice);
    EXPECT_EQ (MIDIPortsSelector::processMIDIDeviceInquiry (0x0018, false), 2);
    EXPECT_EQ (MIDIPortsSelector::getOutputName(), "Orvo Dulox");
    // Index 2 because the instrument's ports come after the two other ports given here.
    EXPECT_EQ (MIDIPortsSelector::getOutputIndex(), 2);
    EXPECT_EQ (MIDIPortsSelector::getInputName(), "Orvo Dulox");
    EXPECT_EQ (MIDIPortsSelector::getInputIndex(), 2);
    EXPECT_EQ (MIDIPortsSelector::getFirmwareVersion(), "2.6.7");
    // Each other port is tried exactly once during the search.
    EXPECT_EQ (dulox.identityRequestsOn ("Midi Through Port-0"), 1);
    EXPECT_EQ (dulox.identityRequestsOn ("Other Synth"), 1);
    EXPECT_EQ (MIDIPortsSelector::checkMIDIPorts(), MIDIPortsSelector::deviceDetected);

    // Later polls use the chosen pair only.
    EXPECT_EQ (MIDIPortsSelector::processMIDIDeviceInquiry (0x0018, false), 2);
    // The count is unchanged after the second inquiry, which shows the search was not repeated.
    EXPECT_EQ (dulox.identityRequestsOn ("Other Synth"), 1);
}

TEST (Detection, AVanishedInstrumentIsWaitedForOnItsPorts)
{
    const ScaledClock clock (0.05);                // reply windows of 50 ms, enough on a busy machine
    SimulatedDuloxFirmware dulox ({ "Other Synth" });
    dulox.setNewIdentifierOnReturn (true);

    ASSERT_EQ (MIDIPortsSelector::processMIDIDeviceInquiry (0x0018, false), 2);
    // Recorded so the absent phase can be shown to send nothing to the instrument's ports.
    const auto requests = dulox.identityRequestsOn (SimulatedDuloxFirmware::portName);
    dulox.setMode (SimulatedDuloxFirmware::Mode::absent);

    // Gone: nothing is sent, and the choice stays with it.
    EXPECT_EQ (MIDIPortsSelector::checkMIDIPorts(), MIDIPortsSelector::noDevice);
    EXPECT_EQ (MIDIPortsSelector::processMIDIDeviceInquiry (0x0018, false), 1);
    EXPECT_EQ (MIDIPortsSelector::getOutputName(), "Orvo Dulox");
    EXPECT_EQ (MIDIPortsSelector::getFirmwareVersion(), "Unknown");
    EXPECT_EQ (dulox.identityRequestsOn (SimulatedDuloxFirmware::portName), requests);
    EXPECT_EQ (dulox.identityRequestsOn ("Other Synth"), 1);

    // Back under a new identifier, it is found on its own ports only.
    dulox.setMode (SimulatedDuloxFirmware::Mode::bootloader);
    EXPECT_EQ (MIDIPortsSelector::checkMIDIPorts(), MIDIPortsSelector::deviceDetected);
    // The bootloader mode answers under the new identifier, which gives 3 rather than 2.
    EXPECT_EQ (MIDIPortsSelector::processMIDIDeviceInquiry (0x0018, false), 3);
    EXPECT_EQ (MIDIPortsSelector::getOutputName(), "Orvo Dulox");
    EXPECT_EQ (dulox.identityRequestsOn ("Other Synth"), 1);
}

TEST (Detection, ALateReplyIsNotCreditedToTheNextOutput)
{
    // A reply window of 500 ms: wide enough that a busy machine's scheduling
    // delays leave each reply in the window the test means.
    const ScaledClock clock (0.5);
    SimulatedDuloxFirmware dulox ({}, { "Other Synth" });
    // With 500 ms windows, a 750 ms delay misses the first window, so the first inquiry returns 1
    // and leaves both names "Auto"; the second inquiry then finds the instrument.
    dulox.setFirstReplyDelay (750);                // lands in the window of "Other Synth"

    EXPECT_EQ (MIDIPortsSelector::processMIDIDeviceInquiry (0x0018, false), 1);
    EXPECT_EQ (MIDIPortsSelector::getOutputName(), "Auto");
    EXPECT_EQ (MIDIPortsSelector::getInputName(), "Auto");

    EXPECT_EQ (MIDIPortsSelector::processMIDIDeviceInquiry (0x0018, false), 2);
    EXPECT_EQ (MIDIPortsSelector::getOutputName(), "Orvo Dulox");
}
