// The standalone app, its real application class and window, with the
// simulated instrument behind the MIDI port seam: a program the tests run as
// a process of its own and end as a user or a desktop would.
//
// The instrument's slots hold "New 000" to "New 127". Lines on standard
// output say where the app is:
//   window <id>   the main window is up (its X window id)
//   get again     (with --get) GET found no answer in time; clicked again
//   writing       (with --get) the instrument's bank, asked for as GET asks,
//                 is being written into the slot files, slowly: a pause
//                 after each slot, as a slow disk would take. With
//                 --change-folder <path>, a folder choice has just been
//                 stored the way the folder tree stores it, left to the
//                 preferences' own timer to save (3 s later).
#include "DuloxEditorApplication.h"
#include "MainComponent.h"
#include "PanelLibrarian.h"
#include "BankConversation.h"
#include "HardwareBank.h"
#include "PluginAudioProcessorEditor.h"
#include "SimulatedDulox.h"
#include "WriteHardwareBankToDisk.h"
#include <iostream>

using namespace juce;

namespace
{
    void say (const String& line)
    {
        std::cout << line << std::endl;
    }

    class AppOnInstrument : public DuloxEditorApplication,
                            private Timer,
                            private Button::Listener
    {
    public:
        void initialise (const String& commandLine) override
        {
            // The instrument is there before the processor looks for ports.
            dulox = std::make_unique<SimulatedDulox>();

            for (int slot = 0; slot < SimulatedDulox::numSlots; ++slot)
                dulox->setSlot (slot, SimulatedDulox::makePreset ("New " + String (slot).paddedLeft ('0', 3)));

            const auto args = StringArray::fromTokens (commandLine, true);
            getBank = args.contains ("--get");
            changedFolder = args[args.indexOf ("--change-folder") + 1].unquoted();

            // The app's presence pipe in the test's own home.
            PluginAudioProcessorEditor::setPresencePipeName (File::getSpecialLocation (File::userHomeDirectory)
                                                                 .getChildFile ("presence").getFullPathName());
            WriteHardwareBankToDisk::setPauseAfterEachSlot (15);

            DuloxEditorApplication::initialise (commandLine);

            auto* window = dynamic_cast<DocumentWindow*> (TopLevelWindow::getTopLevelWindow (0));
            auto* content = window != nullptr ? dynamic_cast<MainComponent*> (window->getContentComponent()) : nullptr;
            auto* editor = content != nullptr ? dynamic_cast<PluginAudioProcessorEditor*> (content->getEditor()) : nullptr;

            if (editor == nullptr || window->getPeer() == nullptr)
            {
                say ("no window");
                setApplicationReturnValue (2);
                quit();
                return;
            }

            library = editor->getLibrarianPage();
            bankFolder = content->getProcessor().hardwareBankFolder;
            say ("window " + String ((pointer_sized_uint) window->getPeer()->getNativeHandle()));

            preferences = content->getProcessor().preferences.get();

            if (getBank && library != nullptr)
            {
                library->getBank_k->addListener (this);
                library->getBank_k->triggerClick();
                startTimer (5);
            }
        }

        void shutdown() override
        {
            stopTimer();

            if (library != nullptr)
                library->getBank_k->removeListener (this);

            library = nullptr;
            DuloxEditorApplication::shutdown();
            dulox.reset();
        }

    private:
        // Says "writing" once the first slot file holds the instrument's preset.
        void timerCallback() override
        {
            // GET counts the instrument as gone when no answer came within a
            // second; on a busy machine the simulated instrument's thread may
            // not get its turn that soon. As a user would, the app clicks GET
            // again (and says so).
            if (getClicked && library != nullptr && library->hardwareBank != nullptr
                 && ! library->bankConversation->isTimerRunning (BankConversation::connectTimer)
                 && library->hardwareBank->statusLabel->isVisible()
                 && library->hardwareBank->statusLabel->getText() == "HARDWARE DISCONNECTED")
            {
                say ("get again");
                getClicked = false;
                library->getBank_k->triggerClick();
                return;
            }

            if (SysexReader (bankFolder.getChildFile ("000.syx")).getPresetName() == "New 000")
            {
                stopTimer();

                if (changedFolder.isNotEmpty() && preferences != nullptr)
                    preferences->setValue ("LibrarianBrowserFolder", changedFolder);

                say ("writing");
            }
        }

        void buttonClicked (Button*) override    { getClicked = true; }

        std::unique_ptr<SimulatedDulox> dulox;
        Component::SafePointer<PanelLibrarian> library;
        File bankFolder;
        PreferencesFile* preferences = nullptr;
        String changedFolder;
        bool getBank = false, getClicked = false;
    };
}

START_JUCE_APPLICATION (AppOnInstrument)
