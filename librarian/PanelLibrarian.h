// The library page of the editor (its fifth page): the folder tree, the preset
// table, the category editor, the table of the instrument's 128 slots, the
// share form, the bank and library buttons and the search field. Its bank
// conversation with the instrument (BankConversation) receives the bank into
// the slot files, sends changed slots back and restores bank files; the page
// shows what the conversation reports, asks the user and saves bank files.
#pragma once

#include "PreferencesNotice.h"
#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_extra/juce_gui_extra.h>
#include "ScrollBarLookAndFeel.h"
#include "FileBrowserScrollBarLookAndFeel.h"
#include "SysexReader.h"
#include "DuloxSysex.h"
#include "Dialogs.h"
#include "ProcessorListener.h"
#include <atomic>
#include <functional>

#include "PresetsDisplay.h"
#include "CategoriesEditor.h"
#include "Presetsbrowser.h"
#include "HardwareBank.h"
#include "PanelShare.h"
#include "BankConversation.h"

class PluginAudioProcessor;
class ProgressWindow;
class WriteHardwareBankToDisk;

class PanelLibrarian : public juce::Component,
                       public juce::TextEditor::Listener,
                       public juce::DragAndDropContainer,
                       public juce::MidiInputCallback,
                       public juce::MultiTimer,
                       public juce::Button::Listener,
                       private ProcessorListener,
                       private BankConversation::Listener
{
public:
    // A file read and written from more than one thread.
    class SharedFile
    {
    public:
        SharedFile& operator= (const juce::File& f)    { const juce::SpinLock::ScopedLockType sl (lock); file = f; return *this; }
        operator juce::File() const                     { return get(); }
        juce::File get() const                          { const juce::SpinLock::ScopedLockType sl (lock); return file; }
        juce::String getFullPathName() const            { return get().getFullPathName(); }
        bool existsAsFile() const                       { return get().existsAsFile(); }
        bool exists() const                             { return get().exists(); }
        bool operator== (const juce::File& other) const { return get() == other; }
        bool operator!= (const juce::File& other) const { return get() != other; }

    private:
        mutable juce::SpinLock lock;
        juce::File file;
    };

    // Timers of the page (the bank conversation's have ids of their own).
    enum TimerIds
    {
        reselectFolderTimer = 7,
        dragEndTimer = 8,
        refreshTimer = 10      // a reread or redraw asked for too soon after the last one
    };

    // Slot dumps and program changes from the instrument reread the bank
    // folder and redraw the tables at most this often.
    static constexpr int minRefreshInterval = 100;

    // Command messages of the page.
    enum Commands
    {
        reloadBankCommand = 2,
        hideStatusCommand = 3,
        repaintActiveRowsCommand = 5,
        warnAboutSyncCommand = 6,
        // 200 + slot: a dump of that slot from the instrument was kept out of
        // its file because the slot holds a change not yet sent.
        unsentSlotDiffersCommand = 200
    };

    explicit PanelLibrarian (PluginAudioProcessor* processor);
    ~PanelLibrarian() override;

    //==============================================================================
    void mouseDown (const juce::MouseEvent&) override;
    void visibilityChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void handleCommandMessage (int commandId) override;
    void textEditorTextChanged (juce::TextEditor&) override;
    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override;
    void timerCallback (int timerID) override;
    void buttonClicked (juce::Button*) override;

    //==============================================================================
    void applyLookAndFeel();
    void updateSearch();
    void display();
    void fadeOutAndHide();
    void setRowActive (int slot, int presetRow);
    void repaintRowActive();

    // Posts a command that redraws or rereads from the latest state, unless
    // the same command is still waiting to be handled.
    void postCommandOnce (int commandId);

    // The bank conversation with the instrument (forwarded to it).
    void connectToHardware();
    void autoSync();
    void sendModifiedSlots();
    bool sendPresetToHardware (int slot);
    void sendToPanelSound (const juce::File& presetFile);
    void sendToPanelSound (SysexReader preset);
    void syncUiFromHardware();

    // The setup page found the instrument's input gone: the bank table says
    // so, unless it shows a failure, which stays until the user's next SEND
    // or GET.
    void showHardwareDisconnected();

    // Bank files.
    void importBankPresetsSysex();
    void exportBankPresetsSysex();
    void exportBankFromSlotFiles();

    // The menus and questions of the page and its parts.
    Dialogs& getDialogs();

    // The page's fixed-text error box ("Error : Orvo Dulox").
    void showErrorBox (const juce::String& text, std::function<void()> afterDismissed = {});

    //==============================================================================
    PluginAudioProcessor* processor = nullptr;
    PreferencesFile* preferences = nullptr;
    std::unique_ptr<PreferencesNotice> preferencesNotice;

    // The conversation about the bank, and its state as the editor, the
    // processor and the page read it.
    std::unique_ptr<BankConversation> bankConversation;
    std::atomic<bool>& exportAfterReceive;
    std::atomic<bool>& restoreRunning;
    std::atomic<bool>& hardwareAnswered;
    std::atomic<bool>& cancelRequested;
    std::atomic<bool>& bankCheckDone;
    std::atomic<bool>& bankReceived;
    std::atomic<int>& receivedBytes;
    juce::MidiMessage& bankDump;
    int& timerTicks;

    SharedFile currentPresetFile;
    std::atomic<bool> refreshSelectors { false };

    // Commands posted by postCommandOnce and not handled yet.
    std::atomic<bool> reloadBankPosted { false }, repaintActiveRowsPosted { false }, warnAboutSyncPosted { false };
    std::atomic<bool>* postedFlagOf (int commandId);

    // The rereads and redraws posted from other threads, paced (message thread only).
    bool refreshSoon (int commandId);
    juce::uint32 lastReload = 0, lastRepaint = 0;
    bool reloadDue = false, repaintDue = false;
    FileBrowserScrollBarLookAndFeel fileBrowserScrollBarLookAndFeel;
    ScrollBarLookAndFeel scrollBarLookAndFeel;
    std::unique_ptr<ProgressWindow> progressWindow;
    bool lookAndFeelApplied = false;

    std::unique_ptr<PresetsDisplay> presetsDisplay;
    std::unique_ptr<CategoriesEditor> categoriesEditor;
    std::unique_ptr<juce::ImageButton> autoSend_k;
    std::unique_ptr<Presetsbrowser> presetsBrowser;
    std::unique_ptr<HardwareBank> hardwareBank;
    std::unique_ptr<juce::TextEditor> search_k;
    std::unique_ptr<juce::ImageButton> searchSubfolders_k;
    std::unique_ptr<juce::ImageButton> clearSearch_k;
    std::unique_ptr<juce::ImageButton> closeLibrarian_k;
    std::unique_ptr<juce::ImageButton> sortCategory_k;
    std::unique_ptr<juce::ImageButton> sortPreset_k;
    std::unique_ptr<juce::ImageButton> importBank_k;
    std::unique_ptr<juce::ImageButton> exportBank_k;
    std::unique_ptr<juce::ImageButton> newFolder_k;
    std::unique_ptr<juce::ImageButton> editCategories_k;
    std::unique_ptr<juce::ImageButton> sharePresets_k;
    std::unique_ptr<juce::ImageButton> getBank_k;
    std::unique_ptr<juce::ImageButton> sendBank_k;
    std::unique_ptr<PanelShare> panelShare;
    std::unique_ptr<juce::ImageButton> categoryHeader_k;
    std::unique_ptr<juce::ImageButton> presetHeader_k;

    juce::Image backgroundImage;


    // Where the page's file choosers and message boxes go; null restores the
    // framework's own.
    void setDialogs (Dialogs* dialogs);

    // Where the warning that the editor and the instrument disagree goes;
    // empty: the editor's own warning.
    std::function<void()> onWarnAboutSync;

private:
    // What the processor tells the page from its threads: only stored
    // values and posted messages.
    void instrumentMessageArrived (const juce::MidiMessage&) override;
    void soundLoaded() override;
    void presetFileLoaded (const juce::File&) override;
    void slotDumpArrived (int slot, const juce::String& presetName) override;
    void slotDumpKeptAside (int slot) override;
    void slotDumpLoaded (int slot, const juce::File& slotFile) override;
    void programChanged (int program) override;
    void globalsReceived (int program, const juce::File& selectorFolder) override;
    void transferCancelled() override;
    void midiPortsReopened (bool inputOpened, bool outputOpened) override;

    void tellAboutUnsentSlot (int slot);
    void tellAboutLostMarks();
    void saveBankAs (const juce::MemoryBlock& image);
    void setBankDump (const juce::MemoryBlock& image);

    // What the bank conversation shows through the page.
    void showStatus (const juce::String& text) override;
    void setStatusText (const juce::String& text) override;
    void resetStatus (const juce::String& text) override;
    void hideStatus() override;
    void showFailure (const juce::String& text) override;
    void dismissFailure() override;
    void showOverlay (bool shouldBeVisible) override;
    void setOverlayMessage (const juce::String& text) override;
    void setOverlayBarText (const juce::String& text) override;
    void storeOverlayBarText (const juce::String& text) override;
    void setOverlayProgress (double value) override;
    void showOverlayPercentage() override;
    void bankRequested() override;
    void rereadBankFolder() override;
    void transferEnded() override;
    void bankInSyncChanged (bool inSync) override;
    void bankWritten() override;
    void bankReadyToSave() override;
    void incompleteBankFound() override;
    int getActiveSlot() override;

    void newFolderClicked();
    void sharePresetsClicked();
    void getBankClicked();
    void exportBankClicked();
    void importBankClicked();
    void chooseBankFile (bool forSaving, std::function<void (const juce::File&)> chosen);

    std::unique_ptr<juce::ImageButton> makeImageButton();

    // A failure shown on the status label stays until the user acts.
    bool failureShown = false;

    // Slots whose dump was kept out of their file, the user told.
    std::array<bool, DuloxSysex::numSlots> toldUnsent {};

    // The marks of unsent slots were lost and the user has been told; told
    // again on a later loss once this one is settled.
    bool toldLostMarks = false;

    std::unique_ptr<Dialogs> ownDialogs;
    Dialogs* dialogs = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PanelLibrarian)
};
