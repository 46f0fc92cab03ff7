// A host process for the tests of the instrument shared between hosts: it
// makes one plug-in processor linked through the port-handler program under
// test (the pipe of the test's own name), optionally with an editor, and
// sends a controller of its own every 100 ms for as long as it runs.
//
//   active_place_host <status file> <controller> <editor: 0|1> <pipe name> <program> [turn-while-taking]
//
// With "turn-while-taking" it sends no controller of its own every 100 ms;
// instead, while it takes the instrument over (on its first connection to
// the program's pipe, before the pipe opens: the instrument is this host's,
// the port not yet), its knobs are turned as a host's automation turns
// them: a 14-bit controller pair (24 and 56) and a plain one (75), 64 steps
// each, ending on 24 = 63, 56 = 64, 75 = 63. The pipe opens once the
// processor's sender thread has taken them all.
//
// Every 100 ms it writes "<active 0|1> <notice 0|1> <overlay>" into the
// status file (through a temporary file, so a reader never sees half of
// it). The notice is the one that another editor has the instrument; the
// overlay is the type of whichever notice covers the editor, "-" for none
// (on a busy machine it can be the one that the editor cannot connect yet,
// which the user dismisses). Each warning the user would be shown is added
// as a line to "<status>.warnings".
// It closes the processor and ends when "<status>.quit" exists.

#include <juce_audio_processors/juce_audio_processors.h>
#include "PluginProcessor.h"
#include "PluginAudioProcessorEditor.h"
#include "PortHandlerLinkStartup.h"
#include "WarningWindow.h"

using namespace juce;

int main (int argc, char** argv)
{
    if (argc != 6 && argc != 7)
        return 2;

    const bool turnWhileTaking = argc == 7 && String (argv[6]) == "turn-while-taking";

    const File status (argv[1]);
    const int controller = String (argv[2]).getIntValue();
    const bool withEditor = String (argv[3]) == "1";
    const String pipeName (argv[4]);
    const File program (argv[5]);

    ScopedJuceInitialiser_GUI gui;
    PluginAudioProcessorEditor::setPresencePipeName ("dulox-test-host-" + String (Random::getSystemRandom().nextInt64()));

    auto& settings = PortHandlerLinkStartup::settings();
    settings.enabled = true;
    settings.pipeName = pipeName;
    settings.programData = [program] (const char* name, int& size) -> const void*
    {
        static MemoryBlock bytes;

        if (bytes.isEmpty())
            program.loadFileAsData (bytes);

        size = String (name) == "Dulox_MidiPortHandlerx64_exe" ? (int) bytes.getSize() : 0;
        return size > 0 ? bytes.getData() : nullptr;
    };

    const auto warnings = status.getSiblingFile (status.getFileName() + ".warnings");
    settings.showWarning = [warnings] (const String& title, const String& text)
    {
        warnings.appendText (title + ": " + text.replace ("\n", " ") + "\n");
    };

    const auto quit = status.getSiblingFile (status.getFileName() + ".quit");
    auto processor = std::make_unique<PluginAudioProcessor>();
    std::unique_ptr<AudioProcessorEditor> editor;

    if (turnWhileTaking)
    {
        settings.beforeOpeningPipe = [&processor, turned = false]() mutable
        {
            if (turned || processor == nullptr)
                return;

            turned = true;

            for (int step = 0; step < 64; ++step)
            {
                processor->createCCPairMidiMessage (24, step, 56, 127 - step);
                processor->createCCMidiMessage (75, step);
            }

            // The turns leave the processor's queue before the pipe opens,
            // however slow its sender thread is on a busy machine.
            MidiOutputSender::waitUntilAllSent (30000);
        };
    }

    if (withEditor)
    {
        editor.reset (processor->createEditor());
        editor->setVisible (true);
    }

    for (int tick = 0; ! quit.exists(); ++tick)
    {
        if (! turnWhileTaking)
            processor->sendMidiMessage (MidiMessage::controllerEvent (1, controller, tick & 127));

        String overlay ("-");

        if (auto* e = dynamic_cast<PluginAudioProcessorEditor*> (editor.get()))
            if (auto* w = e->getWarningWindow(); w != nullptr && w->isVisible())
                overlay = String (w->warningType);

        const bool notice = overlay == String (WarningWindow::instanceDisabled);
        const auto temporary = status.getSiblingFile (status.getFileName() + ".new");
        temporary.replaceWithText (String (processor->instanceIsActive ? 1 : 0) + " " + String (notice ? 1 : 0) + " " + overlay);
        temporary.moveFileTo (status);

        MessageManager::getInstance()->runDispatchLoopUntil (100);
    }

    editor.reset();
    processor.reset();
    return 0;
}
