// A host's plug-in scanner, as the tests run it: this program is copied under
// a scanner's file name, and the plug-in sees that name as it sees the real
// scanner's. Like the scanners it makes an instance (linked, as any instance,
// through the port-handler program under test on the pipe of the test's own
// name), opens its view without putting it on a desktop, plays a block, and
// keeps both until told to end:
//
//   <scanner name> <status file> <pipe name> <program> <presence pipe name>
//
// Once the instance and its view are made, and then every 100 ms, it writes
// "<linked 0|1> <scanner 0|1> <host path>" into the status file (through a
// temporary file, so a reader never sees half of it): whether the instance
// has ever been linked to the program, and whether it knows itself to be in
// a scanner. It closes the view and the instance and ends when
// "<status>.quit" exists.

#include <juce_audio_processors/juce_audio_processors.h>
#include "PluginProcessor.h"
#include "PluginAudioProcessorEditor.h"
#include "PortHandlerLinkStartup.h"
#include <cstdio>

using namespace juce;

int main (int argc, char** argv)
{
    if (argc != 5)
        return 2;

    const File status (argv[1]);
    const String pipeName (argv[2]);
    const File program (argv[3]);
    const String presencePipeName (argv[4]);

    ScopedJuceInitialiser_GUI gui;
    PluginAudioProcessorEditor::setPresencePipeName (presencePipeName);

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

    auto processor = std::make_unique<PluginAudioProcessor>();
    std::unique_ptr<AudioProcessorEditor> editor (processor->createEditor());
    editor->setVisible (true);

    processor->prepareToPlay (48000.0, 512);
    AudioBuffer<float> block (jmax (processor->getTotalNumInputChannels(), processor->getTotalNumOutputChannels()), 512);
    block.clear();
    MidiBuffer midi;
    processor->processBlock (block, midi);

    const auto quit = status.getSiblingFile (status.getFileName() + ".quit");
    bool everLinked = false;

    for (;;)
    {
        everLinked = everLinked || processor->portHandlerConnected;
        const auto temporary = status.getSiblingFile (status.getFileName() + ".new");
        temporary.replaceWithText (String (everLinked ? 1 : 0) + " " + String (processor->hostType.isPluginScanner() ? 1 : 0)
                                   + " " + processor->hostType.getHostPath());
        std::rename (temporary.getFullPathName().toRawUTF8(), status.getFullPathName().toRawUTF8());   // replaces it whole

        if (quit.exists())
            break;

        MessageManager::getInstance()->runDispatchLoopUntil (100);
    }

    processor->releaseResources();
    editor.reset();
    processor.reset();
    return 0;
}
