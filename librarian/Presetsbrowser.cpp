/*
 * Shows the preset library's folders as a tree and keeps the librarian's presets table and the
 * stored folder preferences in step with the selection. The folders are listed by a
 * DirectoryContentsList that scans on a low-priority TimeSliceThread. A right-click arms a
 * one-shot timer, and the timer callback opens either the folder menu or the background menu
 * through getDialogs(). The chosen item creates, renames, reveals or deletes a folder; rename and
 * delete answer later through dialog callbacks, which refresh the listing. Every deferred callback
 * holds a SafePointer, so it does nothing once the browser is gone.
 */
#include "Presetsbrowser.h"
#include "PanelLibrarian.h"
#include "PresetsDisplay.h"
#include "DataPaths.h"
#include "DesktopTrash.h"
#include "OrvoConverters.h"
#include "PresetFileRules.h"

using namespace juce;

Presetsbrowser::Presetsbrowser (PanelLibrarian* l)
    : librarian (l)
{
    // The root is created up front so that the tree and the no-selection case have a folder to
    // show.
    libraryRoot = DataPaths::getPresetsLibraryFolder (DataPaths::getDataFolder ("Dulox"));
    libraryRoot.createDirectory();

    tree = std::make_unique<FileTreeBrowser> (folderList);
    addAndMakeVisible (*tree);
    // With directories included and files left out, the tree lists folders only, and folderFilter
    // narrows them further.
    folderList.setDirectory (libraryRoot, true, false);
    // The list fills only as this thread scans, so the tree starts empty and catches up.
    thread.startThread (Thread::Priority::low);
    setSize (600, 400);
    tree->addListener (this);
    tree->setDefaultOpenness (true);
    tree->getViewport()->setScrollBarsShown (true, false);
    tree->getViewport()->setScrollBarThickness (18);
    // Auto-hide is off, so the 18 px bar stays visible even when the tree fits.
    tree->getViewport()->getVerticalScrollBar().setAutoHide (false);
    tree->setColour (TreeView::linesColourId, Colours::whitesmoke);
    tree->setColour (TreeView::dragAndDropIndicatorColourId, Colours::lightcoral.withAlpha (0.2f));
    tree->getLookAndFeel().setColour (DirectoryContentsDisplayComponent::highlightColourId, Colours::lightyellow.withAlpha (0.15f));
    tree->getLookAndFeel().setColour (DirectoryContentsDisplayComponent::textColourId, Colours::whitesmoke);
}

Presetsbrowser::~Presetsbrowser()
{
    // The listener is removed before the tree is destroyed, so no selection or click callback
    // reaches a browser being torn down.
    tree->removeListener (this);
    tree.reset();
}

Dialogs& Presetsbrowser::getDialogs()
{
    // At least one of the two must be set; the dialogs field wins when both are.
    jassert (dialogs != nullptr || librarian != nullptr);
    return dialogs != nullptr ? *dialogs : librarian->getDialogs();
}

namespace
{
    MessageBoxOptions errorBox (const String& title, const String& text)
    {
        return MessageBoxOptions().withIconType (MessageBoxIconType::WarningIcon)
                                  .withTitle (title).withMessage (text).withButton ("OK");
    }
}

void Presetsbrowser::resized()
{
    // The tree is inset by one pixel on every side.
    tree->setBounds (getLocalBounds().reduced (1));
}

void Presetsbrowser::setPreference (const String& key, const File& folder)
{
    // With no librarian or no preferences, as in tests, nothing is stored.
    if (librarian != nullptr && librarian->preferences != nullptr)
        librarian->preferences->setValue (key, folder.getFullPathName());
}

//==============================================================================
void Presetsbrowser::selectionChanged()
{
    // Old row selections are cleared first, so they are not carried over onto the contents of
    // another folder.
    auto* table = librarian != nullptr ? librarian->presetsDisplay.get() : nullptr;

    if (table != nullptr)
        table->table.deselectAllRows();

    // With nothing selected, the table shows the whole library root and only the working directory
    // is stored; LibrarianBrowserFolder keeps its last value.
    if (tree->getNumSelectedFiles() == 0)
    {
        if (table != nullptr)
            table->loadData (libraryRoot);

        setPreference ("CurrentWorkingDirectory", libraryRoot);
        return;
    }

    // Only the first selected file counts.
    const auto selected = tree->getSelectedFile (0);

    if (table != nullptr)
        table->loadData (selected);

    // The table loads even a folder that has vanished, but only an existing folder is stored as a
    // preference.
    if (selected.exists())
    {
        setPreference ("LibrarianBrowserFolder", selected);
        setPreference ("CurrentWorkingDirectory", selected);
    }
}

void Presetsbrowser::fileClicked (const File& folder, const MouseEvent& e)
{
    // A right-click on a row saves the folder, and timer 0 opens its menu 181 ms later, outside
    // this mouse callback.
    if (e.mods.isPopupMenu())
    {
        menuFolder = folder;
        startTimer (0, 181);
    }
    else if (e.mods.isCommandDown())
    {
        // A command-click clears the tree selection and reloads the table.
        tree->deselectAllFiles();

        if (librarian != nullptr && librarian->presetsDisplay != nullptr)
            librarian->presetsDisplay->reload();
    }
}

void Presetsbrowser::mouseDown (const MouseEvent& e)
{
    if (e.mods.isPopupMenu())
    {
        // A right-click on the background opens the background menu through timer 1.
        startTimer (1, 181);
        return;
    }

    // A plain click on the background clears the selection and stores the root as the browser
    // folder.
    tree->deselectAllFiles();
    setPreference ("LibrarianBrowserFolder", libraryRoot);
}

//==============================================================================
PopupMenu Presetsbrowser::buildFolderMenu (const File& folder) const
{
    const auto path = folder.getFullPathName();
    // Only direct children of the root match. With root /L, "/L/User" gets the reduced menu, but
    // "/L/Sub/User" gets the full one.
    const bool isFactory = path == libraryRoot.getFullPathName() + File::getSeparatorString() + "Factory Presets";
    const bool isUser = path == libraryRoot.getFullPathName() + File::getSeparatorString() + "User";

    PopupMenu menu;
    // The item ids 1 (new), 2 (rename), 3 (open) and 4 (delete) must match the cases in
    // folderMenuItemChosen.
    menu.addItem (3, "Open Folder Location");

    if (! isFactory)
        menu.addItem (1, "New folder");

    if (! isFactory && ! isUser)
    {
        menu.addItem (4, "Delete");
        menu.addItem (2, "Rename");
    }

    return menu;
}

void Presetsbrowser::timerCallback (int timerId)
{
    // Stopping the timer first makes each timer fire only once per click.
    stopTimer (timerId);
    SafePointer<Presetsbrowser> safeThis (this);

    if (timerId == 0)
    {
        // The folder may have been deleted or renamed during the delay; in that case no menu
        // opens.
        if (! menuFolder.exists())
            return;

        // A copy is captured so that a later right-click, which changes menuFolder, cannot
        // retarget this open menu.
        const auto folder = menuFolder;
        getDialogs().showMenu (buildFolderMenu (folder), PopupMenu::Options(), [safeThis, folder] (int id)
        {
            if (safeThis != nullptr)
                safeThis->folderMenuItemChosen (folder, id);
        });
    }
    else if (timerId == 1)
    {
        PopupMenu menu;
        menu.addItem (1, "New Folder");
        // The background menu's single item fires the same librarian button as item 1 of the
        // folder menu.
        getDialogs().showMenu (menu, PopupMenu::Options(), [safeThis] (int id)
        {
            if (safeThis != nullptr && id == 1 && safeThis->librarian != nullptr && safeThis->librarian->newFolder_k != nullptr)
                safeThis->librarian->newFolder_k->triggerClick();
        });
    }
}

void Presetsbrowser::folderMenuItemChosen (const File& folder, int itemId)
{
    switch (itemId)
    {
        case 1:
            // New folders go through the librarian's newFolder_k button, not through createFolder
            // directly.
            if (librarian != nullptr && librarian->newFolder_k != nullptr)
                librarian->newFolder_k->triggerClick();
            break;

        case 2:
        {
            SafePointer<Presetsbrowser> safeThis (this);
            Dialogs::TextRequest request;
            request.title = "Rename Folder";
            request.message = "Please enter a new name :";
            request.initialText = folder.getFileName();
            request.associatedComponent = this;

            getDialogs().askForText (request, [safeThis, folder] (bool ok, const String& text)
            {
                if (safeThis == nullptr)
                    return;

                // When the dialog is cancelled, no rename is tried; the listing is refreshed
                // either way.
                if (ok)
                    if (auto result = safeThis->renameFolder (folder, text); result.failed())
                        safeThis->getDialogs().showMessage (errorBox ("Error", result.getErrorMessage()), nullptr);

                safeThis->folderList.refresh();
            });
            break;
        }

        case 3:
            folder.revealToUser();
            break;

        case 4:
            deleteFolder (folder);
            break;

        default:
            break;
    }
}

Result Presetsbrowser::renameFolder (const File& folder, const String& newText)
{
    // The typed text is first made legal; text that becomes empty is refused.
    const auto name = OrvoConverters::createLegalPresetName (newText);

    if (name.isEmpty())
        return Result::fail ("The name you entered is invalid.\nPlease choose a different name.");

    // The target is a sibling in the same parent, so a rename never moves a folder elsewhere.
    const auto target = folder.getParentDirectory().getChildFile (name);

    if (target.exists())
        return Result::fail ("The folder name you are using already exists.\nPlease choose a different name.");

    // The earlier existence check gives the user-facing message; the move itself also refuses to
    // overwrite.
    return PresetFileRules::moveWithoutOverwrite (folder, target);
}

Result Presetsbrowser::createFolder (const String& text)
{
    const auto name = OrvoConverters::createLegalPresetName (text);

    if (name.isEmpty())
        return Result::fail ("The name you entered is invalid.\nPlease choose a different name.");

    // With no selection, File() is not a directory, so the parent falls back to the root. The same
    // happens when the selected folder has been removed since it was chosen.
    auto parent = tree->getNumSelectedFiles() > 0 ? tree->getSelectedFile (0) : File();

    if (! parent.isDirectory())
        parent = libraryRoot;

    const auto target = parent.getChildFile (name);

    if (target.exists())
        return Result::fail ("The folder name you are using already exists.\nPlease choose a different name.");

    if (! target.createDirectory())
        return Result::fail ("The folder " + target.getFullPathName() + " could not be created.");

    return Result::ok();
}

void Presetsbrowser::deleteFolder (const File& folder)
{
    SafePointer<Presetsbrowser> safeThis (this);
    const auto question = MessageBoxOptions().withIconType (MessageBoxIconType::WarningIcon)
                                             .withTitle ("Warning :")
                                             .withMessage ("Folder is about to be deleted\nAre you sure you want to move it to the trash ?")
                                             .withButton ("OK").withButton ("Cancel");

    // Only a result of 1 moves the folder; any other result leaves it in place.
    getDialogs().showMessage (question, [safeThis, folder] (int button)
    {
        if (safeThis == nullptr || button != 1)
            return;

        // A failed trash move is reported; the listing is refreshed in both cases.
        if (auto result = DesktopTrash::moveToTrash (folder); result.failed())
            safeThis->getDialogs().showMessage (errorBox ("Error", result.getErrorMessage()), nullptr);

        safeThis->folderList.refresh();
    });
}

//==============================================================================
void Presetsbrowser::itemDragEnter (const SourceDetails&)
{
    // Entering the background clears the selection and lights the background, which marks a drop
    // beside the rows.
    tree->deselectAllFiles();
    tree->setIsDraggedOverBackground (true);
}

void Presetsbrowser::itemDragMove (const SourceDetails&)     { tree->setIsDraggedOverBackground (true); }
void Presetsbrowser::itemDragExit (const SourceDetails&)     { tree->setIsDraggedOverBackground (false); }

void Presetsbrowser::itemDropped (const SourceDetails& details)
{
    // Index -1 hands the drop to the tree as one beside the rows, and the highlight goes once the
    // tree has it.
    tree->dropDescription (details.description.toString(), -1);
    tree->setIsDraggedOverBackground (false);
}

void Presetsbrowser::fileDragEnter (const StringArray&, int, int)
{
    tree->deselectAllFiles();
    tree->setIsDraggedOverBackground (true);
}

void Presetsbrowser::fileDragMove (const StringArray&, int, int)  { tree->setIsDraggedOverBackground (true); }
void Presetsbrowser::fileDragExit (const StringArray&)            { tree->setIsDraggedOverBackground (false); }

void Presetsbrowser::filesDropped (const StringArray& files, int, int)
{
    // Files dragged from outside are handled the same way, with index -1.
    tree->dropFiles (files, -1);
    tree->setIsDraggedOverBackground (false);
}
