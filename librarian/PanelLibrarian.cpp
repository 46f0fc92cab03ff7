/*
 * The librarian page builds the preset browser, preset table, categories editor, hardware bank
 * table, search box and image buttons, and sends every button click through buttonClicked to the
 * matching handler. Traffic with the instrument is left to the BankConversation the page owns: the
 * page hands it MIDI and user requests, and it reports back through the listener calls at the end
 * of the file. Calls from the processor's threads mostly store a value and post a command message;
 * handleCommandMessage then does the work on the message thread. Reloads, repaints and sync
 * warnings are posted at most once while one waits, and reloads and repaints are also spaced by
 * refreshTimer. A failure shown on the bank table's status label stays until it is clicked or an
 * action dismisses it.
 */
#include "PanelLibrarian.h"
#include "PictureCache.h"
#include "PluginProcessor.h"
#include "PresetsDisplay.h"
#include "CategoriesEditor.h"
#include "Presetsbrowser.h"
#include "HardwareBank.h"
#include "PanelShare.h"
#include "ProgressWindow.h"
#include "FrameworkDialogs.h"
#include "SafeFile.h"
#include "PreferencesFile.h"
#include "EditorLibraryAccess.h"
#include "WriteHardwareBankToDisk.h"
#include "BankImage.h"
#include "PathNormaliser.h"
#include "DataPaths.h"
#include "BinaryData.h"

using namespace juce;

namespace
{
    // Embedded pictures are fetched through PictureCache::get, not decoded here.
    Image picture (const char* data, int size)
    {
        return PictureCache::get (data, size);
    }

    // A fully transparent overlay colour, so no state of a button tints its picture.
    const Colour noOverlay (0x00000000);

    // The hover state gets no picture of its own, so the framework draws the normal picture at
    // overOpacity; a pressed or toggled button shows the down picture. For example, autoSend_k
    // gets x at opacity 0 normally and at 1.0 when down, so its cross shows only while it is
    // toggled on. The alpha threshold of 0 makes the whole bounds clickable, transparent pixels
    // included.
    void setPictures (ImageButton& b, const Image& normal, float normalOpacity, float overOpacity,
                      const Image& down, float downOpacity)
    {
        b.setImages (false, true, true,
                     normal, normalOpacity, noOverlay,
                     Image(), overOpacity, noOverlay,
                     down, downOpacity, noOverlay,
                     0.0f);
    }

    // The preference key holding the folder of the last bank file loaded or saved; chooseBankFile
    // opens its dialogs there.
    const char* const bankFolderKey = "CurrentWorkingDirectoryBank";

    // With a processor the page uses the processor's bank folder, so both work on the same slot
    // files. Without one, the folder comes from the app's data folder.
    File bankFolderFor (PluginAudioProcessor* processor)
    {
        return processor != nullptr ? processor->hardwareBankFolder
                                    : DataPaths::getHardwareBankFolder (DataPaths::getDataFolder ("Dulox"));
    }
}

//==============================================================================
PanelLibrarian::PanelLibrarian (PluginAudioProcessor* p)
    : processor (p),
      preferences (p != nullptr ? p->preferences.get() : nullptr),
      bankConversation (std::make_unique<BankConversation> (p, bankFolderFor (p), static_cast<BankConversation::Listener&> (*this))),
      exportAfterReceive (bankConversation->exportAfterReceive),
      restoreRunning (bankConversation->restoreRunning),
      hardwareAnswered (bankConversation->hardwareAnswered),
      cancelRequested (bankConversation->cancelRequested),
      bankCheckDone (bankConversation->bankCheckDone),
      bankReceived (bankConversation->bankReceived),
      receivedBytes (bankConversation->receivedBytes),
      bankDump (bankConversation->bankDump),
      timerTicks (bankConversation->timerTicks),
      ownDialogs (std::make_unique<FrameworkDialogs>())
{
    // dialogs starts as the page's own implementation, and setDialogs can replace it later.
    // preferencesNotice gets a lambda rather than a pointer, so it always uses the dialogs that
    // are current when it shows something.
    dialogs = ownDialogs.get();
    // dynamic_cast gives null when preferences is null or is not a PreferencesFile.
    preferencesNotice = std::make_unique<PreferencesNotice> (dynamic_cast<PreferencesFile*> (preferences),
                                                             [this]() -> Dialogs& { return getDialogs(); });

    // Each picture is fetched once and shared by every button that shows it below.
    const auto x = picture (BinaryData::PanelLibrarian_x_png, BinaryData::PanelLibrarian_x_pngSize);
    const auto switchOff = picture (BinaryData::PanelLibrarian_switchrectangleOff_png, BinaryData::PanelLibrarian_switchrectangleOff_pngSize);
    const auto switchOn = picture (BinaryData::PanelLibrarian_switchrectangleOn_png, BinaryData::PanelLibrarian_switchrectangleOn_pngSize);
    const auto arrowDown = picture (BinaryData::PanelLibrarian_arrowdownOff_png, BinaryData::PanelLibrarian_arrowdownOff_pngSize);
    const auto arrowUp = picture (BinaryData::PanelLibrarian_arrowupOff_png, BinaryData::PanelLibrarian_arrowupOff_pngSize);

    // presetsDisplay and categoriesEditor share the same bounds. Only one is visible at a time:
    // the editor is hidden below and switched by editCategories_k.
    presetsDisplay = std::make_unique<PresetsDisplay> (this);
    addAndMakeVisible (*presetsDisplay);
    presetsDisplay->setBounds (290, 89, 320, 444);

    categoriesEditor = std::make_unique<CategoriesEditor> (this);
    addAndMakeVisible (*categoriesEditor);
    categoriesEditor->setBounds (290, 89, 320, 444);

    autoSend_k = makeImageButton();
    autoSend_k->addListener (this);
    setPictures (*autoSend_k, x, 0.0f, 0.0f, x, 1.0f);
    autoSend_k->setBounds (815, 37, 15, 15);

    presetsBrowser = std::make_unique<Presetsbrowser> (this);
    addAndMakeVisible (*presetsBrowser);
    presetsBrowser->setBounds (23, 88, 264, 446);

    hardwareBank = std::make_unique<HardwareBank> (this);
    addAndMakeVisible (*hardwareBank);
    hardwareBank->setBounds (621, 89, 241, 444);
    // The page listens to clicks on the bank table's status label so mouseDown can dismiss a
    // failure shown there. The destructor removes this listener.
    hardwareBank->statusLabel->addMouseListener (this, false);

    // A single-line search field with a transparent background and outline, so the page's
    // background image shows through.
    search_k = std::make_unique<TextEditor> ("new text editor");
    addAndMakeVisible (*search_k);
    search_k->setMultiLine (false, true);
    search_k->setReturnKeyStartsNewLine (false);
    search_k->setReadOnly (false);
    search_k->setScrollbarsShown (true);
    search_k->setCaretVisible (true);
    search_k->setPopupMenuEnabled (true);
    search_k->setColour (TextEditor::textColourId, Colour (0xffdddddd));
    search_k->setColour (TextEditor::backgroundColourId, Colour (0x00000000));
    search_k->setColour (TextEditor::highlightColourId, Colour (0x616b6b6b));
    search_k->setColour (CaretComponent::caretColourId, Colour (0xffdddddd));
    search_k->setColour (TextEditor::outlineColourId, Colour (0x00000000));
    search_k->setText ({}, false);
    search_k->setBounds (441, 35, 151, 19);

    // button refers to the page's own unique_ptr member, so the loop below creates each button
    // straight into its member. Bounds are in page pixels; the page is 880 by 544.
    struct ButtonLook { std::unique_ptr<ImageButton>& button; Image normal; float normalOpacity, overOpacity; Image down; float downOpacity; Rectangle<int> bounds; };

    // The sort arrows show arrowDown normally and arrowUp when toggled, so the picture shows the
    // sort direction. The switches show switchOn while pressed.
    const ButtonLook buttonLooks[] =
    {
        { searchSubfolders_k, x, 0.434f, 1.0f, x, 1.0f, { 336, 568, 11, 11 } },
        { clearSearch_k,      x, 0.6f,   0.7f, x, 1.0f, { 596, 39, 11, 11 } },
        { closeLibrarian_k,   x, 1.0f,   1.0f, x, 1.0f, { 240, 568, 11, 11 } },
        { sortCategory_k,     arrowDown, 1.0f, 1.0f, arrowUp, 1.0f, { 424, 78, 10, 8 } },
        { sortPreset_k,       arrowDown, 1.0f, 1.0f, arrowUp, 1.0f, { 576, 78, 10, 8 } },
        { importBank_k,       switchOff, 1.0f, 1.0f, switchOn, 1.0f, { 33, 28, 62, 32 } },
        { exportBank_k,       switchOff, 1.0f, 1.0f, switchOn, 1.0f, { 116, 28, 62, 32 } },
        { newFolder_k,        switchOff, 1.0f, 1.0f, switchOn, 1.0f, { 199, 28, 62, 32 } },
        { editCategories_k,   switchOff, 1.0f, 1.0f, switchOn, 1.0f, { 283, 28, 62, 32 } },
        { sharePresets_k,     switchOff, 1.0f, 1.0f, switchOn, 1.0f, { 366, 28, 62, 32 } },
        { getBank_k,          switchOff, 1.0f, 1.0f, switchOn, 1.0f, { 632, 28, 62, 32 } },
        { sendBank_k,         switchOff, 1.0f, 1.0f, switchOn, 1.0f, { 704, 28, 62, 32 } },
    };

    // Each button is created as a visible child, reports to this page, and gets its pictures and
    // bounds.
    for (auto& s : buttonLooks)
    {
        s.button = makeImageButton();
        s.button->addListener (this);
        setPictures (*s.button, s.normal, s.normalOpacity, s.overOpacity, s.down, s.downOpacity);
        s.button->setBounds (s.bounds);
    }

    // Hidden until SHARE PRESETS is pressed (never shown meanwhile: showing
    // the form lays out its texts).
    panelShare = std::make_unique<PanelShare> (processor);
    // addChildComponent adds the form without making it visible.
    addChildComponent (*panelShare);

    // The two header buttons have no pictures: they are invisible click areas over the column
    // headers, placed in resized(). A click on one is forwarded to its sort arrow.
    for (auto* header : { &categoryHeader_k, &presetHeader_k })
    {
        *header = makeImageButton();
        (*header)->addListener (this);
        setPictures (**header, Image(), 1.0f, 1.0f, Image(), 1.0f);
    }

    // setSize runs resized(), which uses panelShare and both header buttons, so they must exist
    // before this line.
    setSize (880, 544);

    search_k->addListener (this);
    // Selected text keeps the normal text colour instead of a highlight colour.
    search_k->setColour (TextEditor::highlightedTextColourId, search_k->findColour (TextEditor::textColourId));

    // The search-subfolders toggle starts off whatever is stored.
    if (preferences != nullptr)
        preferences->getValue ("SearchSubfolders");

    // An empty value means nothing was stored, and the toggle keeps its default. Otherwise the
    // value is read as an integer: 0 means off and any other number means on; text that is not a
    // number reads as 0.
    const auto autoSend = preferences != nullptr ? preferences->getValue ("AutoSend") : String();

    if (autoSend.isNotEmpty())
        autoSend_k->setToggleState (autoSend.getIntValue() != 0, dontSendNotification);

    // Only these five buttons keep a toggle state; the others act once per click.
    for (auto* toggle : { searchSubfolders_k.get(), autoSend_k.get(), editCategories_k.get(), sortCategory_k.get(), sortPreset_k.get() })
        toggle->setClickingTogglesState (true);

    categoriesEditor->setVisible (false);
    hardwareBank->progressBar->setVisible (false);

    // A mark of an unsent slot that cannot be saved would let the next dump
    // of the instrument replace the change: the user is told.
    const auto reportMarkFailure = [this] (const String& reason)
    {
        Logger::writeToLog ("Couldn't save which slots hold unsent changes: " + reason);
        showFailure ("COULDN'T SAVE THE UNSENT-SLOT MARKS");
    };

    // The table's marks and the conversation's marks report failed writes through the same
    // handler.
    hardwareBank->rowModified.onWriteFailed = reportMarkFailure;
    bankConversation->unsentSlots.onWriteFailed = reportMarkFailure;

    // Marks that could not be read are told once the page is set up.
    SafePointer<PanelLibrarian> safeThis (this);
    // The call runs only after the constructor has returned. The SafePointer drops it if the page
    // is deleted before then.
    MessageManager::callAsync ([safeThis] { if (safeThis != nullptr) safeThis->tellAboutLostMarks(); });

    // With sendNotificationSync, buttonClicked runs at once. It calls sortOrderChanged (2, true),
    // then draws the preset arrow at full opacity and the category arrow at 0.4.
    sortPreset_k->setToggleState (true, sendNotificationSync);

    // The tree's viewport gets its look at once; applyLookAndFeel later sets the other tables'
    // scroll bars as well.
    if (presetsBrowser->tree != nullptr)
        presetsBrowser->tree->getViewport()->setLookAndFeel (&fileBrowserScrollBarLookAndFeel);

    presetsDisplay->table.getVerticalScrollBar().setCurrentRange (200.0, 400.0, sendNotificationAsync);

    // The page is posted to from the MIDI thread: make its weak reference
    // here, on the message thread.
    const Component::SafePointer<Component> pageTarget (this);
    ignoreUnused (pageTarget);

    // A bank write cut short (the process killed, the power gone) left slot
    // files of two banks: the page says so until a whole bank is read.
    if (WriteHardwareBankToDisk::wasCutShort (hardwareBank->bankFolder))
    {
        hardwareBank->bankInSync = false;
        const auto oldSlots = WriteHardwareBankToDisk::describeOldSlots (hardwareBank->bankFolder);

        // When describeOldSlots can name the slots left over from the older bank, they are listed.
        // An empty description falls back to the general message.
        if (oldSlots.isNotEmpty())
            showFailure ("A BANK WRITE WAS NOT FINISHED:\n" + oldSlots + ".\nGET READS IT AGAIN.");
        else
            showFailure ("A BANK WRITE WAS CUT SHORT:\nTHESE SLOTS ARE NOT THE DULOX'S BANK.\nGET READS IT AGAIN.");
    }

    // From here on the processor reaches the page from its threads.
    if (processor != nullptr)
        processor->addProcessorListener (this);
}

// The order matters. The processor listener goes first, so no thread calls in. The conversation is
// reset while the child components it reports into still exist.
PanelLibrarian::~PanelLibrarian()
{
    // No other thread reaches the page from here on.
    if (processor != nullptr)
        processor->removeProcessorListener (this);

    search_k->removeListener (this);

    // The conversation stops its timers and lets a bank being written finish.
    bankConversation.reset();

    // The mouse listener is removed before the status label is destroyed with the bank table
    // below.
    if (hardwareBank != nullptr)
        hardwareBank->statusLabel->removeMouseListener (this);

    if (presetsBrowser != nullptr && presetsBrowser->tree != nullptr)
        presetsBrowser->tree->getViewport()->setLookAndFeel (nullptr);

    // The children are destroyed explicitly in the body. Each one is gone before the page's
    // look-and-feel members, which are destroyed only after the body.
    presetsDisplay.reset();
    categoriesEditor.reset();
    autoSend_k.reset();
    presetsBrowser.reset();
    hardwareBank.reset();
    search_k.reset();
    searchSubfolders_k.reset();
    clearSearch_k.reset();
    closeLibrarian_k.reset();
    sortCategory_k.reset();
    sortPreset_k.reset();
    importBank_k.reset();
    exportBank_k.reset();
    newFolder_k.reset();
    editCategories_k.reset();
    sharePresets_k.reset();
    getBank_k.reset();
    sendBank_k.reset();
    panelShare.reset();
    categoryHeader_k.reset();
    presetHeader_k.reset();

    progressWindow.reset();
}

// The new button is a visible child, but the page owns it through the returned unique_ptr.
std::unique_ptr<ImageButton> PanelLibrarian::makeImageButton()
{
    auto b = std::make_unique<ImageButton> ("new button");
    addAndMakeVisible (*b);
    return b;
}

//==============================================================================
void PanelLibrarian::mouseDown (const MouseEvent& e)
{
    // A click on a failure shown over the bank table puts it away.
    if (hardwareBank != nullptr && e.eventComponent == hardwareBank->statusLabel.get())
        dismissFailure();
}

void PanelLibrarian::visibilityChanged()
{
    if (hardwareBank == nullptr)
        return;

    // Shown, the bank table reads its folder again; hidden, nothing of it is
    // on screen, so only an edit in progress ends and the selectors refresh.
    if (isVisible())
    {
        hardwareBank->reloadFolder();
    }
    else
    {
        hardwareBank->exitEditing();
        hardwareBank->presetNameHasChanged();
    }
}

// The background is scaled to 880 by 620 and drawn 76 px above the top, so its upper strip is cut
// off.
void PanelLibrarian::paint (Graphics& g)
{
    // Decoded at the first paint: an editor opened on another page never waits for it.
    if (! backgroundImage.isValid())
        backgroundImage = picture (BinaryData::PanelLibrarian_preset_manager_page_backmin_png,
                                   BinaryData::PanelLibrarian_preset_manager_page_backmin_pngSize);

    g.setColour (Colours::black);
    g.drawImage (backgroundImage, 0, -76, 880, 620, 0, 0, backgroundImage.getWidth(), backgroundImage.getHeight());
}

// The header click areas follow the page size. At 880 by 544 the category header comes to (294,
// 76, 146, 12): 0.3341 × 880 = 294, and 0.1397 × 544 rounds to 76.
void PanelLibrarian::resized()
{
    panelShare->setBounds (0, 0, getWidth(), getHeight());
    categoryHeader_k->setBounds (proportionOfWidth (0.3341f), proportionOfHeight (0.1397f),
                                 proportionOfWidth (0.1659f), proportionOfHeight (0.0221f));
    presetHeader_k->setBounds (proportionOfWidth (0.5034f), proportionOfHeight (0.1415f),
                               proportionOfWidth (0.1693f), proportionOfHeight (0.0221f));
}

// The flag makes this run once; any later call returns at once.
void PanelLibrarian::applyLookAndFeel()
{
    if (lookAndFeelApplied)
        return;

    presetsBrowser->tree->getViewport()->setLookAndFeel (&fileBrowserScrollBarLookAndFeel);
    presetsDisplay->table.getViewport()->setLookAndFeel (&scrollBarLookAndFeel);
    hardwareBank->table.getViewport()->setLookAndFeel (&scrollBarLookAndFeel);
    categoriesEditor->table.getViewport()->setLookAndFeel (&scrollBarLookAndFeel);
    lookAndFeelApplied = true;
}

//==============================================================================
void PanelLibrarian::buttonClicked (Button* b)
{
    if (b == getBank_k.get())
        getBankClicked();
    else if (b == sendBank_k.get())
    {
        // A failure still flagged would keep hideStatus and resetStatus from clearing the label,
        // so it is dismissed before the send starts.
        dismissFailure();
        sendModifiedSlots();
    }
    else if (b == autoSend_k.get())
    {
        if (preferences != nullptr)
        {
            preferences->setValue ("AutoSend", autoSend_k->getToggleState());
            preferences->saveIfNeeded();
        }

        // Turning auto-send on sends the pending changed slots right away. Turning it off sends
        // nothing, because autoSync checks the toggle.
        autoSync();
    }
    else if (b == importBank_k.get())
        importBankClicked();
    else if (b == exportBank_k.get())
        exportBankClicked();
    else if (b == sortCategory_k.get() || b == sortPreset_k.get())
    {
        // sortOrderChanged takes 1 for the category column and 2 for the preset column, plus the
        // arrow's toggle state as the direction. The chosen arrow is drawn at full opacity and the
        // other is dimmed to 0.4.
        const bool byCategory = (b == sortCategory_k.get());
        presetsDisplay->sortOrderChanged (byCategory ? 1 : 2, b->getToggleState());
        sortCategory_k->setAlpha (byCategory ? 1.0f : 0.4f);
        sortPreset_k->setAlpha (byCategory ? 0.4f : 1.0f);
    }
    else if (b == categoryHeader_k.get())
        sortCategory_k->triggerClick();
    else if (b == presetHeader_k.get())
        sortPreset_k->triggerClick();
    else if (b == clearSearch_k.get())
        search_k->setText ({}, true);
    else if (b == searchSubfolders_k.get())
    {
        // The table is read again with the new setting, and the setting is then stored.
        presetsDisplay->searchSubfolders = searchSubfolders_k->getToggleState();
        presetsDisplay->reload();

        if (preferences != nullptr)
        {
            preferences->setValue ("SearchSubfolders", searchSubfolders_k->getToggleState());
            preferences->saveIfNeeded();
        }
    }
    else if (b == editCategories_k.get())
    {
        // The categories editor and the preset table take turns in the same place. Sharing is
        // disabled while the editor is shown.
        const bool showEditor = ! categoriesEditor->isVisible();
        categoriesEditor->setVisible (showEditor);
        presetsDisplay->setVisible (! showEditor);
        sharePresets_k->setEnabled (! showEditor);
    }
    else if (b == closeLibrarian_k.get())
        fadeOutAndHide();
    else if (b == newFolder_k.get())
        newFolderClicked();
    else if (b == sharePresets_k.get())
        sharePresetsClicked();
}

void PanelLibrarian::newFolderClicked()
{
    Dialogs::TextRequest request;
    request.title = "New Folder";
    request.message = "Please enter a name for the folder:";
    request.associatedComponent = this;

    SafePointer<PanelLibrarian> safeThis (this);
    getDialogs().askForText (request, [safeThis] (bool confirmed, const String& text)
    {
        // The dialog answers later, after the page may already be gone; a cancelled request does
        // nothing.
        if (safeThis == nullptr || ! confirmed)
            return;

        if (auto result = safeThis->presetsBrowser->createFolder (text); result.failed())
            safeThis->getDialogs().showMessage (MessageBoxOptions().withIconType (MessageBoxIconType::WarningIcon)
                                                                   .withTitle ("Error")
                                                                   .withMessage (result.getErrorMessage())
                                                                   .withButton ("OK"),
                                                nullptr);

        // The list is refreshed even after a failure. The timer then reselects the stored folder
        // once the list has loaded; its callback waits for as long as loading goes on.
        safeThis->presetsBrowser->folderList.refresh();
        safeThis->startTimer (reselectFolderTimer, 200);
    });
}

void PanelLibrarian::sharePresetsClicked()
{
    const auto selected = presetsDisplay->table.getSelectedRows();
    panelShare->filesToShare.clear();

    if (selected.isEmpty())
    {
        getDialogs().showMessage (MessageBoxOptions().withIconType (MessageBoxIconType::WarningIcon)
                                                     .withTitle ("Error")
                                                     .withMessage ("Please select some presets first !")
                                                     .withButton ("OK"),
                                  nullptr);
        return;
    }

    for (int i = 0; i < selected.size(); ++i)
    {
        // getFileId's result is clamped to 0 when negative. OwnedArray::operator[] gives null for
        // an index out of range, so such a row adds no file.
        const int fileId = jmax (0, presetsDisplay->getFileId (selected[i]));

        if (auto* preset = presetsDisplay->presets[fileId])
            panelShare->filesToShare.add (preset->getFile());
    }

    panelShare->setVisible (true);
    panelShare->toFront (true);
}

// Never null: dialogs starts as ownDialogs, and setDialogs falls back to it when given null.
Dialogs& PanelLibrarian::getDialogs()
{
    return *dialogs;
}

void PanelLibrarian::textEditorTextChanged (TextEditor&)
{
    updateSearch();
}

void PanelLibrarian::updateSearch()
{
    // Only the filter changes: the presets read at the last load are
    // filtered again without reading the folder.
    presetsDisplay->applySearch (search_k->getText());
}

// A hidden page refreshes nothing. The stored folder is selected again 600 ms later.
void PanelLibrarian::display()
{
    if (! isVisible())
        return;

    presetsDisplay->reload();
    presetsBrowser->folderList.refresh();
    presetsBrowser->tree->refresh();
    startTimer (reselectFolderTimer, 600);

    // The status label stays up until the instrument has answered.
    if (hardwareAnswered)
        hideStatus();
    else
        hardwareBank->statusLabel->setVisible (true);

    if (hardwareBank->activeRow >= 0)
        hardwareBank->table.scrollToEnsureRowIsOnscreen (hardwareBank->activeRow);
}

void PanelLibrarian::fadeOutAndHide()
{
    // Hiding runs visibilityChanged, which ends any edit first; the folder is then read again.
    setVisible (false);
    hardwareBank->reloadFolder();
}

void PanelLibrarian::setRowActive (int slot, int presetRow)
{
    // Called from the MIDI thread too: store and let the message thread repaint.
    if (hardwareBank != nullptr)
        hardwareBank->activeRow = slot;

    if (presetsDisplay != nullptr)
        presetsDisplay->activeRow = presetRow;

    postCommandOnce (repaintActiveRowsCommand);
}

// Only these three commands are coalesced. Any other id gets null and is posted every time, such
// as one unsentSlotDiffersCommand message per slot.
std::atomic<bool>* PanelLibrarian::postedFlagOf (int commandId)
{
    switch (commandId)
    {
        case reloadBankCommand:         return &reloadBankPosted;
        case repaintActiveRowsCommand:  return &repaintActiveRowsPosted;
        case warnAboutSyncCommand:      return &warnAboutSyncPosted;
        default:                        return nullptr;
    }
}

bool PanelLibrarian::refreshSoon (int commandId)
{
    // A reread or redraw asked for within minRefreshInterval of the last one
    // waits for the refresh timer, so however fast dumps arrive the message
    // thread spends most of its time elsewhere. True when it was put off.
    const bool reload = commandId == reloadBankCommand;

    if (reload || commandId == repaintActiveRowsCommand)
    {
        // The millisecond counter is unsigned, so the difference is still right when the counter
        // wraps. For example, 30 ms after the last reload the timer is set to minRefreshInterval
        // minus 30.
        const auto sinceLast = Time::getMillisecondCounter() - (reload ? lastReload : lastRepaint);

        // While the timer runs, later requests only mark themselves due. The timer is not
        // restarted, so the wait never gets longer.
        if (sinceLast < (uint32) minRefreshInterval || isTimerRunning (refreshTimer))
        {
            (reload ? reloadDue : repaintDue) = true;

            if (! isTimerRunning (refreshTimer))
                startTimer (refreshTimer, minRefreshInterval - (int) sinceLast);

            return true;
        }
    }

    return false;
}

void PanelLibrarian::postCommandOnce (int commandId)
{
    // The instrument may send slot dumps faster than the page rereads its
    // folder and redraws its tables; one waiting command covers them all.
    // Posting one per dump would keep the message thread busy for as long
    // as dumps arrive.
    if (auto* posted = postedFlagOf (commandId))
        if (posted->exchange (true))
            return;

    postCommandMessage (commandId);
}

void PanelLibrarian::repaintRowActive()
{
    // The rows are drawn once with no active row, so that the active one is
    // drawn afresh. The MIDI thread may make another row active meanwhile:
    // the row put back is the one taken only while nobody has set a newer one
    // (that one has posted a repaint of its own).
    auto redrawWithoutActiveRow = [] (std::atomic<int>& activeRow, TableListBox& table)
    {
        const int taken = activeRow.exchange (-1);
        table.updateContent();
        int none = -1;

        // The row taken is put back only if the slot is still -1. Say 5 was taken and the MIDI
        // thread set 7 meanwhile: the exchange fails, none becomes 7, 7 is returned, and 7 stays
        // active.
        if (activeRow.compare_exchange_strong (none, taken))
            return taken;

        return none;
    };

    const int slot = redrawWithoutActiveRow (hardwareBank->activeRow, hardwareBank->table);
    const int row = redrawWithoutActiveRow (presetsDisplay->activeRow, presetsDisplay->table);

    // This second update draws the restored active row.
    hardwareBank->table.updateContent();
    hardwareBank->table.repaint();

    if (slot != -1)
        hardwareBank->table.scrollToEnsureRowIsOnscreen (slot);

    presetsDisplay->table.updateContent();

    if (row != -1)
    {
        // The preset row is found again from the current preset's path, not from the stored index.
        // Not found (-1) scrolls to row 0.
        const int found = presetsDisplay->findRowForPath (currentPresetFile.getFullPathName());
        presetsDisplay->table.scrollToEnsureRowIsOnscreen (jmax (0, found));
    }
}

//==============================================================================
// The bank conversation.

void PanelLibrarian::handleIncomingMidiMessage (MidiInput*, const MidiMessage& message)
{
    // MIDI goes to the conversation as it is; the page does not read it.
    bankConversation->handleIncomingMidiMessage (message);
}

//==============================================================================
void PanelLibrarian::instrumentMessageArrived (const MidiMessage& message)
{
    handleIncomingMidiMessage (nullptr, message);
}

void PanelLibrarian::soundLoaded()
{
    // Only a flag is raised here; the refresh is done where the flag is read.
    refreshSelectors = true;
}

void PanelLibrarian::presetFileLoaded (const File& file)
{
    currentPresetFile = file;
}

void PanelLibrarian::slotDumpArrived (int slot, const String& presetName)
{
    // A slot that differs from the bank table's copy means the editor and
    // the instrument disagree, until a whole bank has been read.
    if (auto* bank = hardwareBank.get())
        if (slot >= 1 && bank->getSlotFile (slot).existsAsFile() && ! bankReceived
             && presetName != bank->getSlotPresetName (slot))
            postCommandOnce (warnAboutSyncCommand);
}

void PanelLibrarian::slotDumpKeptAside (int slot)
{
    // Not coalesced: the id carries the slot. Slot 12 posts unsentSlotDiffersCommand + 12, which
    // the default case below turns back into 12.
    postCommandMessage (unsentSlotDiffersCommand + slot);
}

void PanelLibrarian::slotDumpLoaded (int slot, const File& slotFile)
{
    currentPresetFile = slotFile;
    // The reload is posted once; setRowActive then posts the repaint separately.
    postCommandOnce (reloadBankCommand);
    setRowActive (slot, -1);
}

void PanelLibrarian::programChanged (int program)
{
    setRowActive (program, -1);
}

void PanelLibrarian::globalsReceived (int program, const File& selectorFolder)
{
    if (auto* bank = hardwareBank.get())
    {
        // The active row is stored in any case. The current preset file and the repaint follow
        // only when the instrument's selector folder is the bank folder.
        bank->activeRow = program;

        if (selectorFolder == bank->bankFolder)
        {
            currentPresetFile = bank->bankFolder.getChildFile (BankImage::slotFileName (program));
            setRowActive (program, -1);
        }
    }
}

void PanelLibrarian::transferCancelled()
{
    bankConversation->transferCancelled();
}

void PanelLibrarian::midiPortsReopened (bool inputOpened, bool outputOpened)
{
    // Reconnects only when at least one port opened and the bank table is not in sync.
    if ((inputOpened || outputOpened) && hardwareBank != nullptr && ! hardwareBank->bankInSync)
        connectToHardware();
}

void PanelLibrarian::handleCommandMessage (int commandId)
{
    // Cleared before the work, so a change after this point posts again.
    if (auto* posted = postedFlagOf (commandId))
        if (posted->exchange (false) && refreshSoon (commandId))
            return;

    switch (commandId)
    {
        case reloadBankCommand:
            // The time is taken before the work, so the interval counts from when the reload
            // starts.
            lastReload = Time::getMillisecondCounter();
            hideStatus();
            showOverlay (false);

            if (hardwareBank != nullptr)
                hardwareBank->reloadFolder();

            // A reread may be the first point at which the marks turn out to be lost.
            tellAboutLostMarks();
            break;

        case hideStatusCommand:
            hideStatus();
            break;

        case repaintActiveRowsCommand:
            lastRepaint = Time::getMillisecondCounter();
            repaintRowActive();
            break;

        case warnAboutSyncCommand:
            // A handler set on the page comes first; otherwise the warning goes to the editor the
            // page sits in, if any.
            if (onWarnAboutSync)
                onWarnAboutSync();
            else if (auto* editor = findParentComponentOfClass<EditorLibraryAccess>())
                editor->warnAboutSync();
            break;

        default:
            // Ids outside the range of slot ids are ignored.
            if (commandId >= unsentSlotDiffersCommand && commandId < unsentSlotDiffersCommand + BankImage::numSlots)
                tellAboutUnsentSlot (commandId - unsentSlotDiffersCommand);
            break;
    }
}

void PanelLibrarian::connectToHardware()
{
    bankConversation->connectToHardware();
}

void PanelLibrarian::getBankClicked()
{
    dismissFailure();

    const auto marks = hardwareBank != nullptr ? hardwareBank->rowModified.getState() : UnsentSlots::State();
    // Counts the slots marked unsent; lost marks ask before a GET even when that count is 0.
    const int unsent = (int) std::count (marks.marks.begin(), marks.marks.end(), true);

    if (unsent == 0 && ! marks.lost)
    {
        bankConversation->startBankReceive();
        return;
    }

    // The bank that arrives replaces every slot file, the changed ones too.
    const auto question = marks.lost ? String ("The marks of the slots with unsent changes were lost: any slot may hold a change "
                                               "that has not been sent to the Dulox. GET replaces every slot with the "
                                               "instrument's bank. Continue?")
                                     : String (unsent) + " changed slots have not been sent to the Dulox. "
                                         "GET replaces them with the instrument's bank. Continue?";
    SafePointer<PanelLibrarian> self (this);
    getDialogs().showMessage (MessageBoxOptions().withIconType (MessageBoxIconType::WarningIcon)
                                                 .withTitle ("Warning : Orvo Dulox")
                                                 .withMessage (question)
                                                 .withButton ("Continue")
                                                 .withButton ("Cancel")
                                                 .withAssociatedComponent (this),
                              [self] (int result)
                              {
                                  // As the framework numbers message-box buttons, "Continue" gives
                                  // 1 and "Cancel" gives 0.
                                  if (self != nullptr && result == 1)
                                      self->bankConversation->startBankReceive();
                              });
}

void PanelLibrarian::timerCallback (int timerID)
{
    switch (timerID)
    {
        case refreshTimer:
            // The refresh timer fires once per start: it is stopped first, and both due flags are
            // then handled.
            stopTimer (refreshTimer);

            if (std::exchange (reloadDue, false))
                handleCommandMessage (reloadBankCommand);

            if (std::exchange (repaintDue, false))
                handleCommandMessage (repaintActiveRowsCommand);
            break;

        case reselectFolderTimer:
        {
            // The timer keeps firing until the folder list has finished loading.
            if (presetsBrowser->folderList.isStillLoading())
                break;

            const auto stored = preferences != nullptr ? preferences->getValue ("LibrarianBrowserFolder") : String();
            // The table's selection is saved before the tree selection changes and put back
            // afterwards.
            presetsDisplay->savedSelection = presetsDisplay->table.getSelectedRows();

            if (File::isAbsolutePath (stored))
                presetsBrowser->tree->setSelectedFile (File (stored));

            presetsDisplay->table.setSelectedRows (presetsDisplay->savedSelection, sendNotification);
            stopTimer (reselectFolderTimer);
            break;
        }

        case dragEndTimer:
            // Polled until the left button is up. Only then are both drag-hover marks cleared and
            // the timer stopped.
            if (ModifierKeys::getCurrentModifiersRealtime().isLeftButtonDown())
                break;

            presetsDisplay->bankDragHover = false;
            presetsDisplay->repaint();
            presetsBrowser->tree->draggedOverBackground = false;
            presetsBrowser->tree->repaint();
            stopTimer (dragEndTimer);
            break;

        default:
            break;
    }
}

//==============================================================================
// Writing slots and the edit buffer.

bool PanelLibrarian::sendPresetToHardware (int slot)
{
    // Returns whatever the conversation reports for the send.
    return bankConversation->sendPresetToHardware (slot);
}

void PanelLibrarian::sendModifiedSlots()
{
    bankConversation->sendModifiedSlots();
}

void PanelLibrarian::autoSync()
{
    if (autoSend_k != nullptr && autoSend_k->getToggleState())
        sendModifiedSlots();
}

void PanelLibrarian::sendToPanelSound (const File& presetFile)
{
    sendToPanelSound (SysexReader (presetFile));
}

void PanelLibrarian::sendToPanelSound (SysexReader preset)
{
    bankConversation->sendToPanelSound (std::move (preset));
}

void PanelLibrarian::syncUiFromHardware()
{
    bankConversation->syncUiFromHardware();
}

//==============================================================================
// Bank files.

void PanelLibrarian::importBankClicked()
{
    // The overlay texts are prepared here, but the file dialog opens only if the instrument has
    // answered; otherwise nothing more happens.
    dismissFailure();
    exportAfterReceive = false;
    setOverlayMessage ("Preparing the Dulox bank to be restored\nPlease wait");
    // The bar text is stored but not yet drawn; setOverlayBarText draws it.
    storeOverlayBarText ("Restoring bank");

    if (hardwareAnswered)
        importBankPresetsSysex();
}

void PanelLibrarian::importBankPresetsSysex()
{
    Component::SafePointer<PanelLibrarian> self (this);

    chooseBankFile (false, [self] (const File& file)
    {
        if (self == nullptr || ! file.existsAsFile())
            return;

        auto& page = *self;

        if (page.preferences != nullptr)
        {
            // The folder is remembered before the file is checked, so even a rejected file sets
            // where the next dialog opens.
            page.preferences->setValue (bankFolderKey, file.getParentDirectory().getFullPathName());
            page.preferences->saveIfNeeded();
        }

        MemoryBlock image;

        // Checked in order: exact bank size, then loading, then the bank frame. A file of the
        // wrong size is never loaded.
        if (file.getSize() != BankImage::size || ! file.loadFileAsData (image)
             || ! BankImage::hasBankFrame (image.getData(), image.getSize()))
        {
            page.showErrorBox ("This is not a valid Dulox bank file.");
            return;
        }

        // Every slot is checked before the instrument gets any of them.
        const auto damaged = BankImage::damagedSlots (image.getData(), image.getSize());

        if (! damaged.isEmpty())
        {
            page.showErrorBox ("This is not a valid Dulox bank file.\nDamaged slots: " + BankImage::describeSlots (damaged) + ".");
            return;
        }

        page.bankConversation->startRestore (image);
    });
}

void PanelLibrarian::exportBankClicked()
{
    dismissFailure();

    if (hardwareAnswered)
    {
        // The conversation first receives a fresh bank, then calls bankReadyToSave, which saves
        // it.
        bankConversation->startReceiveForExport();
    }
    else
    {
        exportBankFromSlotFiles();
    }
}

void PanelLibrarian::exportBankFromSlotFiles()
{
    Array<int> unusable;
    const auto image = BankImage::buildFromSlotFiles (hardwareBank->bankFolder, &unusable);

    // A bank file with empty slots could not be restored: nothing is saved.
    if (! unusable.isEmpty())
    {
        showErrorBox ("The bank cannot be saved: the bank folder has no intact preset for slot"
                      + String (unusable.size() == 1 ? " " : "s ") + BankImage::describeSlots (unusable) + ".\n"
                      "GET the bank from the Dulox and try again.");
        return;
    }

    // The built image becomes the bank dump that exportBankPresetsSysex checks and saves.
    setBankDump (image);

    const bool wasInSync = hardwareBank->bankInSync;
    // In sync only for the check in exportBankPresetsSysex, which reads the flag before the file
    // dialog opens; the old value is then restored.
    hardwareBank->bankInSync = true;
    exportBankPresetsSysex();
    hardwareBank->bankInSync = wasInSync;
}

void PanelLibrarian::setBankDump (const MemoryBlock& image)
{
    bankConversation->setBankDump (image);
}

void PanelLibrarian::exportBankPresetsSysex()
{
    // With the bank not in sync, a dump under 1000 bytes, or an empty one, counts as never
    // received.
    if (! hardwareBank->bankInSync && bankDump.getRawDataSize() < 1000)
    {
        showErrorBox ("Couldn't get hardware content.\nPlease try check your MIDI connection and try again.");
        return;
    }

    const auto damaged = BankImage::damagedSlots (bankDump.getRawData(), (size_t) bankDump.getRawDataSize());

    if (! damaged.isEmpty())
    {
        showErrorBox ("The bank from the Dulox is damaged and was not saved.\nDamaged slots: " + BankImage::describeSlots (damaged) + ".");
        return;
    }

    // The dump is copied, so the dialog's callback owns its own image.
    saveBankAs (MemoryBlock (bankDump.getRawData(), (size_t) bankDump.getRawDataSize()));
}

void PanelLibrarian::saveBankAs (const MemoryBlock& image)
{
    Component::SafePointer<PanelLibrarian> self (this);

    chooseBankFile (true, [self, image] (const File& file)
    {
        // A cancelled dialog gives File(), and nothing is written.
        if (self == nullptr || file == File())
            return;

        if (image.isEmpty())
            return;

        const auto written = SafeFile::write (file, image, SafeFile::Existing::replace);

        if (written.wasOk())
        {
            if (self->preferences != nullptr)
            {
                self->preferences->setValue (bankFolderKey, file.getParentDirectory().getFullPathName());
                self->preferences->saveIfNeeded();
            }

            return;
        }

        // After a failed write, the error is shown and the save dialog opens again with the same
        // image. This repeats until a write succeeds or the user cancels.
        self->showErrorBox ("The bank could not be saved as \"" + file.getFullPathName() + "\": " + written.getErrorMessage()
                              + ".\nPlease select another destination.", [self, image]
        {
            if (self != nullptr)
                self->saveBankAs (image);
        });
    });
}

//==============================================================================
// The status label over the bank table and the progress overlay.

void PanelLibrarian::showStatus (const String& text)
{
    if (hardwareBank == nullptr)
        return;

    hardwareBank->statusLabel->setText (text, dontSendNotification);
    hardwareBank->statusLabel->setVisible (true);
}

void PanelLibrarian::showHardwareDisconnected()
{
    // A disconnect message never covers a failure that is still shown.
    if (! failureShown)
        showStatus ("HARDWARE DISCONNECTED");
}

void PanelLibrarian::hideStatus()
{
    if (hardwareBank != nullptr && ! failureShown)
        hardwareBank->statusLabel->setVisible (false);
}

void PanelLibrarian::showFailure (const String& text)
{
    showStatus (text);
    // failureShown is set only when a bank table exists to show the failure.
    failureShown = hardwareBank != nullptr;
}

void PanelLibrarian::dismissFailure()
{
    if (! failureShown)
        return;

    failureShown = false;
    hideStatus();
}

void PanelLibrarian::tellAboutLostMarks()
{
    if (hardwareBank == nullptr)
        return;

    const auto state = hardwareBank->rowModified.getState();

    if (! state.lost)
    {
        // Marks that are fine again clear the flag, so a later loss is told again.
        toldLostMarks = false;
        return;
    }

    // Each loss is told once: the flag is set here and the second call returns.
    if (std::exchange (toldLostMarks, true))
        return;

    const auto markFile = hardwareBank->rowModified.getMarkFile().getFullPathName();
    String text ("The marks of the slots with changes not yet sent to the Dulox, \"" + markFile + "\", could not be read ("
                 + state.damage + "). ");

    // An empty keptAs means the damaged file could not be moved aside.
    if (state.keptAs != File())
        text << "The file was kept as \"" << state.keptAs.getFullPathName() << "\".";
    else
        text << "The file could not be moved aside: no mark can be saved until it is removed.";

    text << "\n\nAny slot may hold a change that has not been sent. Until you decide, presets the Dulox sends for single "
            "slots leave the slot files alone, and GET asks before it replaces them.\n\n"
            "Mark every slot as unsent (SEND then writes the whole bank to the Dulox), or forget the lost marks?";

    SafePointer<PanelLibrarian> self (this);
    getDialogs().showMessage (MessageBoxOptions().withIconType (MessageBoxIconType::WarningIcon)
                                                 .withTitle ("Warning : Orvo Dulox")
                                                 .withMessage (text)
                                                 .withButton ("Mark every slot unsent")
                                                 .withButton ("Forget the lost marks")
                                                 .withButton ("Decide later")
                                                 .withAssociatedComponent (this),
                              [self] (int result)
                              {
                                  if (self == nullptr || self->hardwareBank == nullptr || result == 0)
                                      return;

                                  // Result 1, mark every slot, calls settleLostMarks (true).
                                  // Result 2, forget, calls settleLostMarks (false). Result 0,
                                  // decide later, has already returned. The table is read again
                                  // only if the marks were settled.
                                  if (self->hardwareBank->rowModified.settleLostMarks (result == 1))
                                      self->hardwareBank->reloadFolder();
                              });
}

void PanelLibrarian::tellAboutUnsentSlot (int slot)
{
    // While the marks are lost every slot keeps its file: that is told once,
    // not slot by slot.
    if (hardwareBank != nullptr && hardwareBank->rowModified.marksLost())
    {
        tellAboutLostMarks();
        return;
    }

    // Out-of-range slots are ignored, and a slot's flag stays set, so this warning is not repeated
    // for that slot.
    if (! isPositiveAndBelow (slot, (int) toldUnsent.size()) || toldUnsent[(size_t) slot])
        return;

    toldUnsent[(size_t) slot] = true;

    // Slot 7 reads "007".
    const auto number = String (slot).paddedLeft ('0', 3);
    getDialogs().showMessage (MessageBoxOptions().withIconType (MessageBoxIconType::WarningIcon)
                                                 .withTitle ("Warning : Orvo Dulox")
                                                 .withMessage ("Slot " + number + " of the Dulox differs from the change made to it here, "
                                                               "which has not been sent yet.\nThe change is kept: SEND writes it to the Dulox, "
                                                               "GET replaces it with the Dulox's preset.")
                                                 .withButton ("OK")
                                                 .withAssociatedComponent (this),
                              nullptr);
}

// Every overlay setter below does nothing when there is no progress window.
void PanelLibrarian::setOverlayMessage (const String& text)
{
    if (progressWindow != nullptr)
        progressWindow->label->setText (text, dontSendNotification);
}

void PanelLibrarian::storeOverlayBarText (const String& text)
{
    // Only stores the text; the bar shows it once setOverlayBarText or the window uses it.
    if (progressWindow != nullptr)
        progressWindow->progressText = text;
}

void PanelLibrarian::setOverlayBarText (const String& text)
{
    if (progressWindow != nullptr)
    {
        progressWindow->progressText = text;
        progressWindow->progressBar->setTextToDisplay (text);
    }
}

void PanelLibrarian::setOverlayProgress (double value)
{
    if (progressWindow != nullptr)
        progressWindow->progress = value;
}

void PanelLibrarian::showOverlay (bool shouldBeVisible)
{
    if (progressWindow != nullptr)
        progressWindow->setVisible (shouldBeVisible);
}

//==============================================================================
// Dialogs.

void PanelLibrarian::setDialogs (Dialogs* newDialogs)
{
    // Passing null goes back to the page's own dialogs.
    dialogs = newDialogs != nullptr ? newDialogs : ownDialogs.get();
}

void PanelLibrarian::chooseBankFile (bool forSaving, std::function<void (const File&)> chosen)
{
    const auto stored = preferences != nullptr ? preferences->getValue (bankFolderKey) : String();
    // A stored path that is empty or not absolute leaves the location to the dialog's default.
    const auto folder = File::isAbsolutePath (stored) ? File (stored) : File();

    Dialogs::FileRequest request;
    request.title = forSaving ? "Save Bank as " : "Load Bank ";
    // When saving, a default file name is proposed inside the stored folder.
    request.initialLocation = forSaving && folder != File() ? folder.getChildFile ("Dulox Bank") : folder;
    request.patterns = "*.syx";
    request.flags = forSaving ? FileBrowserComponent::saveMode | FileBrowserComponent::canSelectFiles
                                  | FileBrowserComponent::warnAboutOverwriting
                              : FileBrowserComponent::openMode | FileBrowserComponent::canSelectFiles;

    dialogs->chooseFile (request, [chosen] (const Array<File>& results)
    {
        // A cancelled dialog reaches the caller as File().
        chosen (results.isEmpty() ? File() : results.getFirst());
    });
}

void PanelLibrarian::showErrorBox (const String& text, std::function<void()> afterDismissed)
{
    dialogs->showMessage (MessageBoxOptions().withIconType (MessageBoxIconType::WarningIcon)
                                             .withTitle ("Error : Orvo Dulox")
                                             .withMessage (text)
                                             .withButton ("OK"),
                          [afterDismissed] (int)
                          {
                              // afterDismissed is optional; saveBankAs uses it to reopen its
                              // dialog.
                              if (afterDismissed)
                                  afterDismissed();
                          });
}

//==============================================================================
// What the bank conversation shows through the page.

void PanelLibrarian::setStatusText (const String& text)
{
    // Sets only the text; whether the label shows is left as it is.
    if (hardwareBank != nullptr)
        hardwareBank->statusLabel->setText (text, dontSendNotification);
}

void PanelLibrarian::resetStatus (const String& text)
{
    // Sets the text but hides the label, unless a failure is shown, in which case the failure
    // stays.
    if (hardwareBank != nullptr && ! failureShown)
    {
        hardwareBank->statusLabel->setText (text, dontSendNotification);
        hardwareBank->statusLabel->setVisible (false);
    }
}

void PanelLibrarian::showOverlayPercentage()
{
    if (progressWindow != nullptr)
        progressWindow->progressBar->setPercentageDisplay (true);
}

void PanelLibrarian::bankRequested()
{
    // The table shows no rows while the bank comes.
    if (hardwareBank != nullptr)
    {
        // Zero rows empties the table until the next reread.
        hardwareBank->numRows = 0;
        hardwareBank->table.updateContent();
    }
}

void PanelLibrarian::rereadBankFolder()
{
    if (hardwareBank != nullptr)
        hardwareBank->reloadFolder();
}

void PanelLibrarian::transferEnded()
{
    // Calls the handler directly. Unless a reload is already posted, the throttle is skipped and
    // the folder is read now.
    handleCommandMessage (reloadBankCommand);
}

void PanelLibrarian::bankInSyncChanged (bool inSync)
{
    if (hardwareBank != nullptr)
        hardwareBank->bankInSync = inSync;
}

void PanelLibrarian::bankWritten()
{
    refreshSelectors = true;
}

void PanelLibrarian::bankReadyToSave()
{
    // Runs once the conversation has a fresh dump for an export started from the export button.
    exportBankPresetsSysex();
}

void PanelLibrarian::incompleteBankFound()
{
    // Posted directly, so this warning is not merged with a waiting one.
    postCommandMessage (warnAboutSyncCommand);
}

int PanelLibrarian::getActiveSlot()
{
    // -1 when there is no bank table.
    return hardwareBank != nullptr ? hardwareBank->activeRow.load() : -1;
}
