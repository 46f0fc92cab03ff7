#include "UpdaterFixtures.h"
#include "UpdaterLog.h"
#include "InChildProcess.h"

using namespace juce;
using namespace UpdaterTest;
using State = FirmwareUpdater::StatesMachine::State;

namespace
{
    const String goodAttributes = R"(communicationMode="MIDI" MIDIDeviceID="0018" fileNamePattern="dulox-fw-" initialState="A" timeout="45" timeoutState="A")";
    const String stateA = R"(<State name="A" pollingMode="none"/>)";

    String document (const String& attributes, const String& body)
    {
        return "<FirmwareUpdaters><FirmwareUpdater deviceName=\"Dulox\" " + attributes + ">" + body
               + "</FirmwareUpdater></FirmwareUpdaters>";
    }

    String loadError (const String& text)
    {
        try
        {
            makeUpdater (text);
        }
        catch (const FirmwareUpdater::FirmwareUpdaterException& e)
        {
            EXPECT_EQ (e._code, 0);
            return e._message;
        }

        return "(loaded)";
    }

    const State& stateOf (const FirmwareUpdater& u, const String& name)
    {
        auto* s = u.getStatesMachine()->findState (name);
        EXPECT_NE (s, nullptr) << name;
        return *s;
    }

    template <typename Kind>
    std::vector<const Kind*> instructionsOf (const State& s)
    {
        std::vector<const Kind*> found;

        for (auto& i : s._instructions)
            if (auto* k = dynamic_cast<const Kind*> (i.get()))
                found.push_back (k);

        return found;
    }
}

TEST (Definitions, BuiltInDocumentLoadsTheDuloxMachine)
{
    auto updater = makeUpdater (builtInDefinitions());
    auto* machine = updater->getStatesMachine();
    ASSERT_NE (machine, nullptr);

    EXPECT_EQ (machine->_states.size(), 13u);
    EXPECT_EQ (machine->_initialState, "Idle, no device");
    EXPECT_EQ (updater->getMIDIDeviceID(), 24);
    EXPECT_EQ (updater->getTimeout(), 45);
    EXPECT_EQ (updater->getTimeoutState(), "Idle, no device");

    auto sends = instructionsOf<State::SendSysExInstruction> (stateOf (*updater, "Firmware download"));
    ASSERT_EQ (sends.size(), 1u);
    EXPECT_EQ (sends[0]->_messageKind, "dulox-fw-$(version)");
    EXPECT_EQ (sends[0]->_packetSize, 256);
    EXPECT_FLOAT_EQ (sends[0]->_waitTime, 0.082f);
    EXPECT_EQ (sends[0]->_pollingStates, (std::map<int, String> { { 1, "Waiting for new firmware" },
                                                                  { 2, "Download complete" },
                                                                  { 3, "Error, bootloader detected" } }));

    auto erase = instructionsOf<State::SendSysExInstruction> (stateOf (*updater, "Firmware erase"));
    ASSERT_EQ (erase.size(), 1u);
    EXPECT_EQ (erase[0]->_packetSize, 256);
    EXPECT_FLOAT_EQ (erase[0]->_waitTime, 0.5f);

    auto waits = instructionsOf<State::WaitInstruction> (stateOf (*updater, "Waiting for new firmware"));
    ASSERT_EQ (waits.size(), 1u);
    EXPECT_FLOAT_EQ (waits[0]->_time, 10.0f);

    auto fields = instructionsOf<State::TextFieldInstruction> (stateOf (*updater, "Idle, device detected"));
    ASSERT_GE (fields.size(), 2u);
    auto lines = StringArray::fromTokens (fields[1]->_text, "\r\n", {});
    EXPECT_EQ (fields[1]->_text[28], (juce_wchar) 13);
    ASSERT_EQ (lines.size(), 11);        // six lines, five CR LF pairs
    EXPECT_EQ (lines[0], "To start the update, please:");
    EXPECT_EQ (lines[2], String::repeatedString (" ", 12));
    EXPECT_EQ (lines[10], "4. Release all buttons in order for the update to begin");

    EXPECT_EQ (stateOf (*updater, "Idle, device detected")._pollingStates,
               (std::map<int, String> { { 1, "Waiting" }, { 3, "Firmware erase" } }));
}

TEST (Definitions, LoadErrorsCarryTheirMessages)
{
    const String quit = "\nThe app will quit.";
    const String twoDevices = "<FirmwareUpdaters><FirmwareUpdater deviceName=\"Dulox\" " + goodAttributes + ">" + stateA
                              + "</FirmwareUpdater><FirmwareUpdater communicationMode=\"MIDI\"/></FirmwareUpdaters>";
    const String twice = "<FirmwareUpdaters><FirmwareUpdater deviceName=\"Dulox\" " + goodAttributes + ">" + stateA
                         + "</FirmwareUpdater><FirmwareUpdater deviceName=\"Dulox\" consoleMode=\"maybe\" " + goodAttributes
                         + ">" + stateA + "</FirmwareUpdater></FirmwareUpdaters>";

    const std::vector<std::pair<String, String>> cases {
        { "", "<FirmwareUpdaters> must be the root element.\n" + quit },
        { "not xml at all", "<FirmwareUpdaters> must be the root element.\n" + quit },
        { "<FirmwareUpdater deviceName=\"Dulox\"/>", "<FirmwareUpdaters> must be the root element.\n" + quit },
        { twoDevices, "deviceName argument is missing or empty.\n" + quit },
        { twice, "Multiple <FirmwareUpdater> elements for 'Dulox' with consoleMode = false.\n" + quit },
        { document (R"(MIDIDeviceID="0018" initialState="A" timeout="45" timeoutState="A")", stateA),
          "communicationMode argument is missing or empty.\nfileNamePattern argument is missing or empty.\n" + quit },
        { document (goodAttributes.replace ("0018", "00a8"), stateA), "MIDIDeviceID must only contain hexadecimal numbers.\n" + quit },
        { document (goodAttributes.replace ("0018", "018"), stateA), "MIDIDeviceID must have a size of 4 hexadecimal numbers.\n" + quit },
        { document (goodAttributes.replace ("0018", ""), stateA),
          "MIDIDeviceID argument is missing or empty.\nMIDIDeviceID must have a size of 4 hexadecimal numbers.\n" + quit },
        { document (goodAttributes.replace ("initialState=\"A\"", ""), stateA), "initinalState argument is missing or empty.\n" + quit },
        { document (goodAttributes.replace ("timeout=\"45\"", "timeout=\"-1\""), stateA), "timeout argument is missing or empty.\n" + quit },
        { document (goodAttributes.replace ("timeoutState=\"A\"", ""), stateA), "timeoutState argument is missing or empty.\n" + quit },
        { document (goodAttributes, R"(<State pollingMode="none"/>)"), "Missing or empty State name.\n" + quit },
        { document (goodAttributes, R"(<State name="A"/>)"), "State 'A' : pollingMode attribute is missing.\n" + quit },
        { document (goodAttributes, stateA + stateA), "State 'A' is duplicated.\n" + quit },
        { document (goodAttributes.replace ("initialState=\"A\"", "initialState=\"B\""), stateA), "initialState 'B' does not exist.\n" + quit },
        { document (goodAttributes.replace ("timeoutState=\"A\"", "timeoutState=\"C\""), stateA), "timeoutState 'C' does not exist.\n" + quit },
        { document (goodAttributes, R"(<State name="A" pollingMode="none"><PollingState value="no device" gotoState="Z"/></State>)"),
          "State 'A' gotoState 'Z' in PollingState 'no device' does not exist.\n" + quit },
        { document (goodAttributes, R"(<State name="A" pollingMode="none"><SendSysEx messageKind="x"><PollingState value="v" gotoState="Z"/></SendSysEx></State>)"),
          "State 'A' gotoState 'Z' in PollingState 'v'does not exist.\n" + quit },
    };

    for (auto& [text, message] : cases)
        EXPECT_EQ (loadError (text), message) << text;
}

// Definitions given from outside that a parser could loop on or recurse
// through until the stack ends are refused like any text that is not
// definitions. It runs in a process of its own, ended if reading hangs.
TEST (Definitions, DamagedOrHostileDefinitionsAreRefused)
{
    DULOX_IN_CHILD_PROCESS (120000);

    const String refused = "<FirmwareUpdaters> must be the root element.\n\nThe app will quit.";
    const String cases[] = {
        "<FirmwareUpdaters><??>></FirmwareUpdaters>",
        "<FirmwareUpdaters>" + String::repeatedString ("<a>", 50000) + String::repeatedString ("</a>", 50000) + "</FirmwareUpdaters>",
        "<!DOCTYPE FirmwareUpdaters [<!ENTITY a \"aaaaaaaaaa\">]><FirmwareUpdaters>&a;</FirmwareUpdaters>",
    };

    for (auto& text : cases)
        EXPECT_EQ (loadError (text), refused) << text.substring (0, 80);
}

TEST (Definitions, WhatLoadsWithoutError)
{
    // Another device's element with only a name, a stray element and a text
    // run between elements, a console-mode element for the device: all skipped.
    const auto text = "<FirmwareUpdaters>text<Other/><FirmwareUpdater deviceName=\"Brimsel\"/>"
                      "<FirmwareUpdater deviceName=\"Dulox\" consoleMode=\"true\"/>"
                      "<FirmwareUpdater deviceName=\"Dulox\" " + goodAttributes + ">" + stateA + "</FirmwareUpdater></FirmwareUpdaters>";
    auto updater = makeUpdater (text);
    ASSERT_NE (updater->getStatesMachine(), nullptr);
    EXPECT_EQ (updater->getStatesMachine()->_states.size(), 1u);

    EXPECT_EQ (makeUpdater ("<FirmwareUpdaters/>")->getStatesMachine(), nullptr);
    EXPECT_EQ (makeUpdater ("<FirmwareUpdaters><FirmwareUpdater deviceName=\"Tovric\"/></FirmwareUpdaters>")->getStatesMachine(), nullptr);
}

TEST (Definitions, NumericAttributes)
{
    struct Case { const char* timeout; int expectedTimeout; const char* packetSize; int expectedPacket;
                  const char* waitTime; float expectedWait; const char* time; float expectedTime; };

    const Case cases[] {
        { "abc",  0,  "16",  256, "0",     0.5f,   "-3",  0.0f },
        { " 45s", 45, "32",  32,  "-1",    0.5f,   "2.5", 2.5f },
        { "7",    7,  "300", 256, "0.082", 0.082f, "",    0.0f },
        { "0",    0,  "",    256, "",      0.5f,   "x",   0.0f },
    };

    for (auto& c : cases)
    {
        const auto body = String (R"(<State name="A" pollingMode="none"><SendSysEx messageKind="m" packetSize=")") + c.packetSize
                          + "\" waitTime=\"" + c.waitTime + "\"/><Wait time=\"" + c.time + "\"/></State>";
        auto updater = makeUpdater (document (goodAttributes.replace ("timeout=\"45\"", String ("timeout=\"") + c.timeout + "\""), body));
        auto& state = stateOf (*updater, "A");
        auto send = instructionsOf<State::SendSysExInstruction> (state);
        auto wait = instructionsOf<State::WaitInstruction> (state);
        ASSERT_EQ (send.size(), 1u);
        ASSERT_EQ (wait.size(), 1u);

        EXPECT_EQ (updater->getTimeout(), c.expectedTimeout) << c.timeout;
        EXPECT_EQ (send[0]->_packetSize, c.expectedPacket) << c.packetSize;
        EXPECT_FLOAT_EQ (send[0]->_waitTime, c.expectedWait) << c.waitTime;
        EXPECT_FLOAT_EQ (wait[0]->_time, c.expectedTime) << c.time;
    }
}

TEST (Definitions, InstructionsAndPollingEntries)
{
    const String inner = String::repeatedString ("x", 1500);
    const auto body = R"(<State name="A" pollingMode="MIDI Device inquiry">
          <TextField name="InstructionsField" text="A">B</TextField>
          <TextField name="Installing" visible="false">)" + inner + R"(</TextField>
          <Sleep time="1"/>
          <Button name="InstallCancel" text="Install" state="enabled" gotoState="Nowhere"/>
          <Check name="versionNumber" value="true"><PollingState value="Panel erased" gotoState="B"/><Print text="p"/></Check>
          <SendSysEx messageKind="k"><Wait time="1"/><PollingState value="device detected" gotoState="B"/></SendSysEx>
          <PollingState value="Device Detected" gotoState="B"/>
          <PollingState value="device detected" gotoState="A"/>
          <PollingState value="Devise detected" gotoState="B"/>
          <PollingState value="no device" gotoState="A"/>
        </State>
        <State name="B" pollingMode="none"/>)";

    UpdaterLog::create ("Dulox");
    auto updater = makeUpdater (document (goodAttributes, body));
    UpdaterLog::release();

    auto& state = stateOf (*updater, "A");
    ASSERT_EQ (state._instructions.size(), 5u);

    auto fields = instructionsOf<State::TextFieldInstruction> (state);
    EXPECT_EQ (fields[0]->_text, "AB");
    EXPECT_TRUE (fields[0]->_visible);
    EXPECT_EQ (fields[1]->_text.length(), 1024);
    EXPECT_FALSE (fields[1]->_visible);

    auto check = instructionsOf<State::CheckInstruction> (state);
    ASSERT_EQ (check.size(), 1u);
    EXPECT_TRUE (check[0]->_value);
    EXPECT_EQ (check[0]->_instructions.size(), 1u);

    auto send = instructionsOf<State::SendSysExInstruction> (state);
    EXPECT_EQ (send[0]->_pollingStates, (std::map<int, String> { { 2, "B" } }));

    // First entry per result wins; a misspelt value counts as "no device".
    EXPECT_EQ (state._pollingStates, (std::map<int, String> { { 1, "B" }, { 2, "B" }, { 6, "B" } }));

    const auto log = UpdaterLog::fileFor ("Dulox").loadFileAsString();
    EXPECT_TRUE (log.contains (" - Unknown instruction : Sleep")) << log;
}
