/*
 * A FileTreeComponent over the shared DirectoryContentsList that also takes drops. While a drag is
 * over it, the row under the pointer is selected and the row highlight switches colour. On a drop,
 * getDropRow and getDropFolder pick the target folder, PresetFileRules and CopyNaming copy or move
 * under free names, and the preset table reloads once. Failures are gathered into one message
 * shown by the preset table. The owning PanelLibrarian is looked up the parent chain at each drop,
 * so a browser outside one ignores drops.
 */
#include "FileTreeBrowser.h"
#include "PanelLibrarian.h"
#include "PresetsDisplay.h"
#include "HardwareBank.h"
#include "CopyNaming.h"
#include "DragDescription.h"
#include "PresetFileRules.h"

using namespace juce;

FileTreeBrowser::FileTreeBrowser (DirectoryContentsList& list)
    : FileTreeComponent (list), directoryList (list)
{
    setColour (DirectoryContentsDisplayComponent::textColourId, Colour (0xffc89632));
    setColour (TreeView::linesColourId, Colour (0xffc89632));
    setSize (600, 400);

    rowLookAndFeel = std::make_unique<FileBrowserRowLookAndFeel>();
    // The look-and-feel is owned here. It supplies the highlight colour the row painter falls back
    // on, since this component sets only its text and line colours.
    setLookAndFeel (rowLookAndFeel.get());
    setInterceptsMouseClicks (false, true);
}

FileTreeBrowser::~FileTreeBrowser()
{
    // Detached before the look-and-feel is destroyed, so the component never refers to a deleted
    // one.
    setLookAndFeel (nullptr);
    rowLookAndFeel.reset();
}

void FileTreeBrowser::setItemUseSpecialHighlightColor (bool on)
{
    rowLookAndFeel->setColour (DirectoryContentsDisplayComponent::highlightColourId,
                               on ? Colour (0x33f08080) : Colour (0x33ffffe0));
    repaint();
}

void FileTreeBrowser::setIsDraggedOverBackground (bool on)
{
    draggedOverBackground = on;
    repaint();
}

void FileTreeBrowser::paint (Graphics& g)
{
    // Tints the whole background only while setIsDraggedOverBackground has turned it on; otherwise
    // nothing is painted beneath the rows.
    if (draggedOverBackground)
        g.fillAll (Colour (0x33f08080));
}

void FileTreeBrowser::mouseDown (const MouseEvent&)
{
    clearSelectedItems();
}

void FileTreeBrowser::setSelectedFile (const File& folder)
{
    // The framework's own search starts from the hidden root item, which has
    // no folder of its own, and so never finds anything. Each row's unique
    // name is its folder's full path.
    const auto target = folder.getFullPathName();

    // Walks down only through rows whose folder contains the target, opening each so its children
    // exist to be searched. The first match ends the walk.
    std::function<bool (TreeViewItem&)> search = [&] (TreeViewItem& parent)
    {
        for (int i = 0; i < parent.getNumSubItems(); ++i)
        {
            auto* item = parent.getSubItem (i);
            const File itemFolder (item->getUniqueName());

            if (item->getUniqueName() == target)
            {
                item->setSelected (true, true, sendNotification);
                scrollToKeepItemVisible (item);
                return true;
            }

            if (folder.isAChildOf (itemFolder))
            {
                item->setOpen (true);

                if (search (*item))
                    return true;
            }
        }

        return false;
    };

    if (auto* root = getRootItem())
        search (*root);
}

//==============================================================================
int FileTreeBrowser::getDropRow (int y) const
{
    // The tree gives the item at a height; its row number is found by scanning rows from the top
    // until that item comes up.
    if (auto* item = getItemAt (y))
        for (int row = 0; row < getNumRowsInTree(); ++row)
            if (getItemOnRow (row) == item)
                return row;

    return -1;
}

void FileTreeBrowser::selectRowUnder (int y)
{
    // Skips re-selecting when the row is already the only selection, so moving within one row
    // sends no repeated notification.
    if (auto* item = getItemAt (y))
        if (! item->isSelected() || getNumSelectedItems() != 1)
            item->setSelected (true, true, sendNotification);
}

File FileTreeBrowser::getDropFolder (bool bankSlots, int dropRow) const
{
    const auto root = directoryList.getDirectory();
    const auto selected = getNumSelectedFiles() > 0 ? getSelectedFile (0) : File();

    // Only folders of the library take presets.
    const bool selectedIsUsable = selected.isDirectory() && selected.isAChildOf (root);

    // During a drag, selectRowUnder keeps the row under the pointer selected, so the selection is
    // normally the hovered folder. A selected file, or a folder outside the library, sends the
    // drop to the root.
    if (bankSlots)
        return selectedIsUsable ? selected : root;

    return dropRow >= 0 && selectedIsUsable ? selected : root;
}

PanelLibrarian* FileTreeBrowser::findLibrarian() const
{
    return findParentComponentOfClass<PanelLibrarian>();
}

void FileTreeBrowser::report (const StringArray& failures)
{
    // An empty list shows nothing, so a fully successful drop stays silent.
    if (failures.isEmpty())
        return;

    if (auto* librarian = findLibrarian())
        if (librarian->presetsDisplay != nullptr)
            librarian->presetsDisplay->showMessage ("Warning : Orvo Dulox", failures.joinIntoString ("\n"));
}

//==============================================================================
void FileTreeBrowser::fileDragEnter (const StringArray&, int, int)    { setItemUseSpecialHighlightColor (true); }
void FileTreeBrowser::fileDragMove (const StringArray&, int, int y)   { selectRowUnder (y); }
void FileTreeBrowser::fileDragExit (const StringArray&)               { setItemUseSpecialHighlightColor (false); }
void FileTreeBrowser::itemDragEnter (const SourceDetails&)            { setItemUseSpecialHighlightColor (true); }
void FileTreeBrowser::itemDragMove (const SourceDetails& details)     { selectRowUnder (details.localPosition.y); }
void FileTreeBrowser::itemDragExit (const SourceDetails&)             { setItemUseSpecialHighlightColor (false); }

void FileTreeBrowser::filesDropped (const StringArray& files, int, int y)
{
    dropFiles (files, getDropRow (y));
}

void FileTreeBrowser::itemDropped (const SourceDetails& details)
{
    dropDescription (details.description.toString(), getDropRow (getMouseXYRelative().y));
}

void FileTreeBrowser::dropFiles (const StringArray& files, int dropRow)
{
    auto* librarian = findLibrarian();

    if (librarian == nullptr || librarian->presetsDisplay == nullptr)
        return;

    const auto folder = getDropFolder (false, dropRow);
    // failures holds error texts. refused holds the names of files that are not well-formed
    // presets, which are listed together at the head of the message.
    StringArray failures, refused;

    for (auto& path : files)
    {
        const File source (path);

        if (auto named = PresetFileRules::checkName (source); named.failed())
        {
            failures.add (named.getErrorMessage());
            continue;
        }

        if (! PresetFileRules::isWellFormedPreset (source))
        {
            refused.add (source.getFileName());
            continue;
        }

        // A file dropped onto the folder it already sits in is skipped without a message.
        if (source.getParentDirectory() == folder)
            continue;

        const auto target = CopyNaming::findFreeName (folder, source.getFileName(), source.getFileExtension());

        if (auto result = PresetFileRules::copyToNewFile (source, target); result.failed())
            failures.add (result.getErrorMessage());
    }

    // Reloads once after the whole loop, even when every file was skipped.
    librarian->presetsDisplay->reload();
    directoryList.refresh();
    setItemUseSpecialHighlightColor (false);

    if (! refused.isEmpty())
        failures.insert (0, "These files are no Dulox presets and were not copied:\n" + refused.joinIntoString ("\n"));

    report (failures);
}

void FileTreeBrowser::dropDescription (const String& text, int dropRow)
{
    auto* librarian = findLibrarian();

    if (librarian == nullptr || librarian->presetsDisplay == nullptr || librarian->hardwareBank == nullptr)
        return;

    const auto description = DragDescription::parse (text);
    auto& table = *librarian->presetsDisplay;
    auto& bank = *librarian->hardwareBank;
    StringArray failures;

    if (description.kind == DragDescription::Kind::presetFiles)
    {
        const auto folder = getDropFolder (false, dropRow);

        for (auto& path : description.filePaths)
        {
            // A relative or empty path gives a File that does not exist, so the existsAsFile test
            // drops it.
            const auto source = File::isAbsolutePath (path) ? File (path) : File();

            if (source.existsAsFile() && source.getParentDirectory() != folder)
            {
                // A file of that name in the folder is kept: the moved preset
                // takes a free name beside it.
                const auto target = CopyNaming::findFreeName (folder, source.getFileName(), source.getFileExtension());

                if (auto result = PresetFileRules::moveWithoutOverwrite (source, target); result.failed())
                    failures.add (result.getErrorMessage());
            }
        }

        setMouseCursor (MouseCursor::NormalCursor);
    }
    else if (description.kind == DragDescription::Kind::bankSlots)
    {
        // For bank slots the drop row is not consulted: the selected library folder, or the root,
        // takes them.
        const auto folder = getDropFolder (true, dropRow);

        for (int slot : description.slots)
        {
            // A number from a drag text is only used once it names a slot.
            if (isPositiveAndBelow (slot, DuloxSysex::numSlots) && slot < bank.getNumSlotFiles() && bank.getSlotFile (slot).existsAsFile())
            {
                const auto source = bank.getSlotFile (slot);

                // The name comes from inside the preset: it must not lead the
                // copy out of the folder.
                auto name = File::createLegalFileName (bank.getSlotPresetName (slot));

                if (name.isEmpty())
                    name = "Untitled";

                // The name gets .syx appended while the extension passed is the slot file's. For
                // example, a slot preset named Pad asks CopyNaming for a free name starting from
                // Pad.syx.
                const auto target = CopyNaming::findFreeName (folder, name + ".syx", source.getFileExtension());

                if (auto result = PresetFileRules::copyToNewFile (source, target); result.failed())
                    failures.add (result.getErrorMessage());
            }
        }
    }

    // One reload shows the whole drop.
    table.reload();
    setItemUseSpecialHighlightColor (false);
    report (failures);
}
