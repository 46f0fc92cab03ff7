#include "PresetsDisplay.h"
#include "PanelLibrarian.h"
#include "HardwareBank.h"
#include "PluginProcessor.h"
#include "CopyNaming.h"
#include "DesktopTrash.h"
#include "DragDescription.h"
#include "ComboboxFuturaFont.h"
#include "OrvoConverters.h"
#include "PathNormaliser.h"
#include "PresetFileRules.h"
#include "DataPaths.h"
#include "BinaryData.h"
#include <filesystem>

using namespace juce;

const Colour PresetsDisplay::textColour (200, 150, 50);

namespace
{
    const char* const warningTitle = "Warning : Orvo Dulox";

    struct DataSorter
    {
        DataSorter (const String& attribute, bool forwards) : attributeToSort (attribute), direction (forwards ? 1 : -1) {}

        int compareElements (XmlElement* a, XmlElement* b) const
        {
            return direction * a->getStringAttribute (attributeToSort).compareNatural (b->getStringAttribute (attributeToSort), false);
        }

        String attributeToSort;
        int direction;
    };
}

//==============================================================================
PresetsDisplay::PresetsDisplay (PanelLibrarian* l)
    : librarian (l)
{
    tableFont = Font (Typeface::createSystemTypefaceFor (BinaryData::Futura_ttf, (size_t) BinaryData::Futura_ttfSize)).withHeight (13.0f);

    tableXml = std::make_unique<XmlElement> ("TABLE");
    columnsElement = tableXml->createNewChildElement ("COLUMNS");
    dataElement = tableXml->createNewChildElement ("DATA");

    const std::tuple<int, const char*, int> columns[] = { { 1, "category", 60 }, { 2, "name", 100 } };

    for (auto& [id, name, width] : columns)
    {
        auto* column = columnsElement->createNewChildElement ("COLUMN");
        column->setAttribute ("columnId", id);
        column->setAttribute ("name", name);
        column->setAttribute ("width", width);
    }

    addAndMakeVisible (table);
    table.setModel (this);
    table.setColour (ListBox::backgroundColourId, Colours::transparentBlack);
    table.setColour (ListBox::outlineColourId, Colours::transparentBlack);
    table.setOutlineThickness (1);

    for (auto* column : columnsElement->getChildIterator())
        table.getHeader().addColumn (column->getStringAttribute ("name"), column->getIntAttribute ("columnId"),
                                     column->getIntAttribute ("width"), 50, 400);

    table.setHeaderHeight (0);
    table.getHeader().setPopupMenuActive (false);
    table.setRowHeight (21);
    table.getViewport()->setScrollBarsShown (true, false);
    table.getViewport()->setScrollBarThickness (14);
    table.getVerticalScrollBar().setAutoHide (false);
    table.setMultipleSelectionEnabled (true);

    dataFolder = DataPaths::getDataFolder ("Dulox");
    presetsLibraryFolder = DataPaths::getPresetsLibraryFolder (dataFolder);
    currentFolder = DataPaths::getUserPresetsFolder (dataFolder);

    if (librarian != nullptr && librarian->preferences != nullptr)
    {
        const auto saved = librarian->preferences->getValue ("LibrarianBrowserFolder");

        if (saved.isNotEmpty() && File::isAbsolutePath (saved))
            currentFolder = File (saved);
    }

    isDraggingOver = false;
    draggedOverRow = -1;

    setSize (230, 400);
}

PresetsDisplay::~PresetsDisplay()
{
    table.setModel (nullptr);
}

Dialogs& PresetsDisplay::getDialogs()
{
    jassert (dialogs != nullptr || librarian != nullptr);
    return dialogs != nullptr ? *dialogs : librarian->getDialogs();
}

void PresetsDisplay::showMessage (const String& title, const String& text)
{
    getDialogs().showMessage (MessageBoxOptions().withIconType (MessageBoxIconType::WarningIcon)
                                                 .withTitle (title).withMessage (text).withButton ("OK"),
                              nullptr);
}

//==============================================================================
void PresetsDisplay::reload()
{
    loadData (currentFolder);
}

void PresetsDisplay::loadData (const File& folder)
{
    categories.load (DataPaths::getPresetCategoriesFile (dataFolder));
    currentFolder = folder;

    if (! folder.isDirectory())
        return;

    // The folder is listed without asking the file system about each entry
    // more than once: the listing tells files from folders, and reading at
    // most one byte more than a preset tells the size.
    struct Entry { String name; File file; };
    std::vector<Entry> entries;
    std::error_code error;
    const std::filesystem::path path (folder.getFullPathName().toStdString());

    auto take = [&entries, &error] (const std::filesystem::directory_entry& entry)
    {
        if (entry.is_regular_file (error))
        {
            const auto name = String::fromUTF8 (entry.path().filename().string().c_str());

            // Only the names of presets are of interest; the rest is skipped
            // before it is read.
            if (name.length() > 4 && name.endsWithIgnoreCase (".syx"))
                entries.push_back ({ name, File (String::fromUTF8 (entry.path().string().c_str())) });
        }
    };

    if (searchSubfolders)
    {
        for (std::filesystem::recursive_directory_iterator it (path, std::filesystem::directory_options::skip_permission_denied, error), end;
             it != end; it.increment (error))
            take (*it);
    }
    else
    {
        for (std::filesystem::directory_iterator it (path, error), end; it != end; it.increment (error))
            take (*it);
    }

    std::sort (entries.begin(), entries.end(), [] (const Entry& a, const Entry& b)
    {
        return a.name.compareNatural (b.name, false) < 0;
    });

    presets.clear();
    presetFiles.clear();
    presets.ensureStorageAllocated ((int) entries.size());
    presetFiles.ensureStorageAllocated ((int) entries.size());

    for (auto& entry : entries)
    {
        FileInputStream in (entry.file);
        MemoryBlock content ((size_t) SysexReader::presetImageSize + 1);

        if (! in.openedOk())
            continue;

        const auto bytesRead = in.read (content.getData(), (int) content.getSize());

        if (bytesRead != SysexReader::presetImageSize)
            continue;

        content.setSize ((size_t) bytesRead);
        presets.add (new SysexReader (entry.file, content));
        presetFiles.add (entry.file);
    }

    rebuildRows();
}

void PresetsDisplay::applySearch (const String& text)
{
    searchText = text;
    rebuildRows();
}

void PresetsDisplay::rebuildRows()
{
    dataElement->deleteAllChildElements();

    // Appending walks the whole child list each time; prepending from the
    // last preset builds the same order in linear time.
    for (int fileId = presets.size(); --fileId >= 0;)
    {
        const auto name = presets.getUnchecked (fileId)->getPresetName();

        if (searchText.isNotEmpty() && ! name.containsIgnoreCase (searchText))
            continue;

        auto* item = new XmlElement ("ITEM");
        dataElement->prependChildElement (item);
        item->setAttribute ("name", name.isEmpty() ? String ("(empty)") : name);
        item->setAttribute ("fileId", fileId);
        item->setAttribute ("path", presetFiles.getReference (fileId).getFullPathName());

        if (categories.isLoaded())
            item->setAttribute ("category", categories.getNameForPreset (presets.getUnchecked (fileId)->getPresetCategory()));
    }

    numRows = dataElement->getNumChildElements();
    resort();
    presetNameHasChanged();
}

void PresetsDisplay::resort()
{
    if (librarian != nullptr && librarian->sortCategory_k != nullptr && librarian->sortPreset_k != nullptr)
    {
        if (librarian->sortCategory_k->getAlpha() != 1.0f)
            sortOrderChanged (2, librarian->sortPreset_k->getToggleState());
        else
            sortOrderChanged (1, librarian->sortCategory_k->getToggleState());
    }
    else
    {
        table.updateContent();
    }
}

int PresetsDisplay::getNumRows()
{
    return numRows;
}

XmlElement* PresetsDisplay::getRow (int row) const
{
    return dataElement->getChildElement (row);
}

int PresetsDisplay::getFileId (int row) const
{
    if (auto* item = getRow (row))
        return item->getIntAttribute ("fileId", -1);

    return -1;
}

String PresetsDisplay::getAttributeNameForColumnId (int columnId) const
{
    for (auto* column : columnsElement->getChildIterator())
        if (column->getIntAttribute ("columnId") == columnId)
            return column->getStringAttribute ("name");

    return {};
}

int PresetsDisplay::getColumnAutoSizeWidth (int columnId)
{
    switch (columnId)
    {
        case 1:  return 151;
        case 2:  return 176;
        default: return 160;
    }
}

void PresetsDisplay::sortOrderChanged (int columnId, bool forwards)
{
    StringArray selectedPaths;
    const auto selected = table.getSelectedRows();

    for (int i = 0; i < selected.size(); ++i)
        if (auto* item = getRow (selected[i]))
            selectedPaths.add (item->getStringAttribute ("path"));

    table.deselectAllRows();

    if (columnId != 0)
    {
        DataSorter sorter (getAttributeNameForColumnId (columnId), forwards);
        dataElement->sortChildElements (sorter);
        table.updateContent();

        if (librarian != nullptr && librarian->sortCategory_k != nullptr && librarian->sortPreset_k != nullptr)
        {
            librarian->sortCategory_k->setAlpha (columnId == 1 ? 1.0f : 0.4f);
            librarian->sortPreset_k->setAlpha (columnId == 1 ? 0.4f : 1.0f);
        }
    }

    for (auto& path : selectedPaths)
    {
        for (int row = 0; row < numRows; ++row)
        {
            if (getRow (row)->getStringAttribute ("path") == path)
            {
                table.selectRow (row, false, false);
                break;
            }
        }
    }
}

void PresetsDisplay::presetNameHasChanged()
{
    if (librarian != nullptr)
        librarian->refreshSelectors = true;
}

bool PresetsDisplay::rowMatchLoadedFile (int fileId)
{
    if (librarian == nullptr || ! isPositiveAndBelow (fileId, presetFiles.size()))
        return false;

    return PathNormaliser::samePath (presetFiles[fileId], librarian->currentPresetFile.get());
}

String PresetsDisplay::getPresetName (int fileId)
{
    if (auto* preset = presets[fileId])
        return preset->getPresetName();

    return {};
}

int PresetsDisplay::getCategoryId (int fileId)
{
    if (auto* preset = presets[fileId])
        return preset->getPresetCategory();

    return 0;
}

//==============================================================================
void PresetsDisplay::paint (Graphics& g)
{
    if (bankDragHover || isDraggingOver)
        g.fillAll (Colours::lightcoral.withAlpha (0.2f));
}

void PresetsDisplay::resized()
{
    table.setBounds (getLocalBounds());
    table.autoSizeAllColumns();
}

void PresetsDisplay::paintRowBackground (Graphics& g, int, int width, int height, bool selected)
{
    g.setColour (Colours::darkgrey.darker (0.4f));
    g.drawHorizontalLine (height - 1, 0.0f, (float) (width - 28));
    g.drawVerticalLine (150, 0.0f, (float) height);

    if (selected)
    {
        g.setColour (Colours::lightyellow.withAlpha (0.15f));
        g.fillRect (0, 0, jmin (299, width), height);
    }
}

Component* PresetsDisplay::refreshComponentForCell (int row, int columnId, bool selected, Component* existing)
{
    if (getRow (row) == nullptr)
    {
        delete existing;
        return nullptr;
    }

    if (columnId == 1)
    {
        auto* cell = dynamic_cast<CategoryColumnCustomComponent*> (existing);

        if (cell == nullptr)
        {
            delete existing;
            cell = new CategoryColumnCustomComponent (*this);
        }

        cell->setRowAndColumn (row, columnId);
        cell->comboBox.setColour (ComboBox::arrowColourId, selected ? textColour : Colours::transparentBlack);
        return cell;
    }

    if (columnId == 2)
    {
        auto* cell = dynamic_cast<ValueCustomComponent*> (existing);

        if (cell == nullptr)
        {
            delete existing;
            cell = new ValueCustomComponent (*this);
        }

        cell->setRowAndColumn (row, columnId);
        return cell;
    }

    delete existing;
    return nullptr;
}

//==============================================================================
void PresetsDisplay::cellDoubleClicked (int row, int, const MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
        return;

    const int fileId = getFileId (row);

    if (! isPositiveAndBelow (fileId, presets.size()) || librarian == nullptr)
        return;

    const auto file = presetFiles[fileId];
    table.selectRow (row, false, true);

    librarian->sendToPanelSound (file);

    if (librarian->processor != nullptr)
        librarian->processor->loadPreset (file, false);

    librarian->currentPresetFile = file;
    librarian->setRowActive (-1, row);

    if (librarian->processor == nullptr || ! librarian->processor->hostType.isLogic())
        librarian->syncUiFromHardware();

    if (librarian->preferences != nullptr)
        librarian->preferences->setValue ("PresetSelectorFolder", file.getParentDirectory().getFullPathName());
}

void PresetsDisplay::returnKeyPressed (int lastRowSelected)
{
    const int fileId = getFileId (lastRowSelected);

    if (! isPositiveAndBelow (fileId, presets.size()) || librarian == nullptr)
        return;

    const auto file = presetFiles[fileId];
    librarian->sendToPanelSound (file);

    if (librarian->processor != nullptr)
        librarian->processor->loadPreset (file, false);

    librarian->currentPresetFile = file;
    librarian->setRowActive (-1, lastRowSelected);
}

void PresetsDisplay::selectedRowsChanged (int)
{
    exitEditing();
}

//==============================================================================
void PresetsDisplay::cellClicked (int row, int columnId, const MouseEvent& e)
{
    if (e.mods.isCommandDown())
        return;

    if (! isPositiveAndBelow (getFileId (row), presets.size()))
        return;

    menuCategoryCell = nullptr;
    menuNameCell = nullptr;

    if (columnId == 1)
    {
        menuCategoryCell = dynamic_cast<CategoryColumnCustomComponent*> (table.getCellComponent (1, row));

        if (menuCategoryCell != nullptr)
        {
            const int x = e.getMouseDownX();

            if (e.mods.isPopupMenu() || e.mods.isAltDown() || (x > 136 && x < 150))
                startTimer (1, 181);
        }
    }
    else if (columnId == 2)
    {
        menuNameCell = dynamic_cast<ValueCustomComponent*> (table.getCellComponent (2, row));

        if (menuNameCell != nullptr)
        {
            if (e.mods.isPopupMenu())
                startTimer (0, 181);
            else if (e.mods.isAltDown())
                enterEditing (menuNameCell);
        }
    }
}

PopupMenu PresetsDisplay::buildCategoryCellMenu() const
{
    PopupMenu menu;
    menu.addItem (4, "Open File Location");
    menu.addItem (1, "Change Category");
    menu.addItem (2, "Copy");
    menu.addItem (3, "Paste");
    menu.addItem (5, "Delete");
    return menu;
}

PopupMenu PresetsDisplay::buildNameCellMenu() const
{
    PopupMenu menu;
    menu.addItem (4, "Open File Location");
    menu.addItem (2, "Copy");
    menu.addItem (3, "Paste");
    menu.addItem (5, "Delete");
    menu.addItem (1, "Rename");
    return menu;
}

void PresetsDisplay::timerCallback (int timerId)
{
    stopTimer (timerId);
    showMenuForCell (timerId);
}

void PresetsDisplay::showMenuForCell (int timerId)
{
    Component* cell = timerId == 1 ? static_cast<Component*> (menuCategoryCell) : static_cast<Component*> (menuNameCell);

    if (cell == nullptr)
        return;

    const auto options = PopupMenu::Options().withTargetComponent (cell).withMinimumWidth (100).withMaximumNumColumns (3);
    SafePointer<Component> safeCell (cell);
    SafePointer<PresetsDisplay> safeThis (this);

    if (timerId == 1)
        getDialogs().showMenu (buildCategoryCellMenu(), options, [safeThis, safeCell] (int id)
        {
            if (safeThis != nullptr && safeCell != nullptr)
                safeThis->categoryCellMenuItemChosen (dynamic_cast<CategoryColumnCustomComponent*> (safeCell.getComponent()), id);
        });
    else
        getDialogs().showMenu (buildNameCellMenu(), options, [safeThis, safeCell] (int id)
        {
            if (safeThis != nullptr && safeCell != nullptr)
                safeThis->nameCellMenuItemChosen (dynamic_cast<ValueCustomComponent*> (safeCell.getComponent()), id);
        });
}

void PresetsDisplay::categoryCellMenuItemChosen (CategoryColumnCustomComponent* cell, int itemId)
{
    if (cell == nullptr)
        return;

    switch (itemId)
    {
        case 1: cell->comboBox.showPopup(); break;
        case 2: copySelection(); break;
        case 3: pastePresets(); break;
        case 4: if (auto* item = getRow (cell->row)) File (item->getStringAttribute ("path")).revealToUser(); break;
        case 5: deleteKeyPressed (0); break;
        default: break;
    }
}

void PresetsDisplay::nameCellMenuItemChosen (ValueCustomComponent* cell, int itemId)
{
    if (cell == nullptr)
        return;

    switch (itemId)
    {
        case 1: enterEditing (cell); break;
        case 2: copySelection(); break;
        case 3: pastePresets(); break;
        case 4: if (auto* item = getRow (cell->row)) File (item->getStringAttribute ("path")).revealToUser(); break;
        case 5: deleteKeyPressed (0); break;
        default: break;
    }
}

void PresetsDisplay::copySelection()
{
    clipboard.clear();
    const auto selected = table.getSelectedRows();

    for (int i = 0; i < selected.size(); ++i)
    {
        const int fileId = getFileId (selected[i]);

        if (isPositiveAndBelow (fileId, presetFiles.size()))
            clipboard.add (presetFiles[fileId].getFullPathName());
    }
}

void PresetsDisplay::backgroundClicked (const MouseEvent& e)
{
    if (! e.mods.isPopupMenu() || clipboard.isEmpty())
        return;

    PopupMenu menu;
    menu.addItem (1, "Paste");
    SafePointer<PresetsDisplay> safeThis (this);
    getDialogs().showMenu (menu, PopupMenu::Options(), [safeThis] (int id)
    {
        if (safeThis != nullptr && id == 1)
            safeThis->pastePresets();
    });
}

//==============================================================================
void PresetsDisplay::deleteKeyPressed (int)
{
    deleteSelectedPresets();
}

void PresetsDisplay::deleteSelectedPresets()
{
    Array<File> files;
    const auto selected = table.getSelectedRows();

    for (int i = 0; i < selected.size(); ++i)
    {
        const int fileId = getFileId (selected[i]);

        if (isPositiveAndBelow (fileId, presetFiles.size()))
            files.add (presetFiles[fileId]);
    }

    SafePointer<PresetsDisplay> safeThis (this);
    const auto question = MessageBoxOptions().withIconType (MessageBoxIconType::WarningIcon)
                                             .withTitle (warningTitle)
                                             .withMessage ("The selected preset/s will be deleted.\n\nAre you sure ?")
                                             .withButton ("OK").withButton ("Cancel");

    getDialogs().showMessage (question, [safeThis, files] (int button)
    {
        if (safeThis == nullptr)
            return;

        const bool ok = button == 1;

        StringArray failures;

        if (ok)
            for (auto& file : files)
                if (auto result = DesktopTrash::moveToTrash (file); result.failed())
                    failures.add (result.getErrorMessage());

        safeThis->table.deselectAllRows();
        safeThis->reload();
        safeThis->reportFailures (failures);
    });
}

void PresetsDisplay::reportFailures (const StringArray& failures)
{
    if (! failures.isEmpty())
        showMessage (warningTitle, failures.joinIntoString ("\n"));
}

Result PresetsDisplay::copyIntoCurrentFolder (const File& source, const String& baseName)
{
    const auto base = baseName.isEmpty() ? String ("Untitled") : baseName;
    const auto target = CopyNaming::findFreeName (currentFolder, base + ".syx", source.getFileExtension());
    return PresetFileRules::copyToNewFile (source, target);
}

void PresetsDisplay::pastePresets()
{
    StringArray failures;

    for (auto& path : clipboard)
    {
        if (path.isEmpty())
            continue;

        const File source (path);

        if (! source.existsAsFile())
            continue;

        const auto target = CopyNaming::findFreeName (currentFolder, source.getFileName(), source.getFileExtension());

        if (auto result = PresetFileRules::copyToNewFile (source, target); result.failed())
            failures.add (result.getErrorMessage());
    }

    reload();
    reportFailures (failures);
}

//==============================================================================
void PresetsDisplay::enterEditing (ValueCustomComponent* cell)
{
    exitEditing();

    if (cell != nullptr)
    {
        cell->setInterceptsMouseClicks (true, false);
        cell->label.showEditor();
    }
}

void PresetsDisplay::exitEditing()
{
    for (int row = 0; row < numRows; ++row)
    {
        if (auto* cell = dynamic_cast<ValueCustomComponent*> (table.getCellComponent (2, row)))
        {
            cell->label.setVisible (true);
            cell->setInterceptsMouseClicks (false, false);
        }
    }
}

void PresetsDisplay::setPresetName (int fileId, const String& newName)
{
    const auto name = OrvoConverters::createLegalPresetName (newName);
    auto* preset = presets[fileId];

    if (preset == nullptr || ! presetFiles[fileId].existsAsFile() || name.isEmpty())
        return;

    const auto oldFile = presetFiles[fileId];
    const auto target = oldFile.getParentDirectory().getChildFile (name + ".syx");

    if (target.exists())
    {
        showMessage (warningTitle, "This file name is already in use. Please use another name.");
        return;
    }

    const bool isLoaded = librarian != nullptr && librarian->currentPresetFile == oldFile;
    auto* processor = librarian != nullptr ? librarian->processor : nullptr;

    // The new name goes into the file first, through a temporary file; only
    // then does the file take its new name, never over another file.
    bool written;

    if (isLoaded && processor != nullptr)
    {
        written = processor->renamePanelSound (name).writePresetToFile (oldFile);
    }
    else
    {
        preset->setPresetName (name);
        written = preset->writePresetToFile();
    }

    if (! written)
    {
        showMessage (warningTitle, "\"" + oldFile.getFileName() + "\" could not be written.");
        return;
    }

    if (auto moved = PresetFileRules::moveWithoutOverwrite (oldFile, target); moved.failed())
    {
        showMessage (warningTitle, moved.getErrorMessage());
        return;
    }

    renameTargetPath = target.getFullPathName();

    if (isLoaded && librarian != nullptr)
    {
        if (processor != nullptr)
            processor->loadPreset (target, false);

        librarian->currentPresetFile = target;

        if (processor != nullptr)
            librarian->sendToPanelSound (processor->copyPanelSound());
    }
}

void PresetsDisplay::setCategoryId (int row, int categoryIndex)
{
    const int fileId = getFileId (row);
    auto* preset = presets[fileId];

    if (preset == nullptr)
        return;

    preset->setPresetCategory (categoryIndex);

    if (! preset->writePresetToFile())
        showMessage (warningTitle, "\"" + presetFiles[fileId].getFileName() + "\" could not be written.");

    if (auto* item = getRow (row))
        item->setAttribute ("category", categories.getName (categoryIndex));

    if (librarian != nullptr && librarian->currentPresetFile == presetFiles[fileId])
        librarian->sendToPanelSound (SysexReader (*preset));

    resort();

    if (rowMatchLoadedFile (fileId) && librarian->processor != nullptr)
        librarian->processor->setPanelSoundCategory (categoryIndex);
}

//==============================================================================
var PresetsDisplay::getDragSourceDescription (const SparseSet<int>& rows)
{
    String description;

    for (int i = 0; i < rows.size(); ++i)
    {
        const int fileId = getFileId (rows[i]);

        if (isPositiveAndBelow (fileId, presetFiles.size()))
            description << "\"PresetsDisplay:" << presetFiles[fileId].getFullPathName() << "\" ";
    }

    return description.trim();
}

void PresetsDisplay::itemDragEnter (const SourceDetails& details, int)
{
    if (DragDescription::parse (details.description.toString()).kind == DragDescription::Kind::bankSlots)
    {
        bankDragHover = true;
        repaint();
    }
}

void PresetsDisplay::itemDragMove (const SourceDetails& details, int row)
{
    itemDragEnter (details, row);

    if (librarian != nullptr)
        librarian->startTimer (PanelLibrarian::dragEndTimer, 1000);
}

void PresetsDisplay::itemDragExit (const SourceDetails&, int)
{
    bankDragHover = false;
    repaint();
}

void PresetsDisplay::itemDropped (const SourceDetails& details, int)
{
    if (librarian != nullptr)
        librarian->setRowActive (librarian->hardwareBank != nullptr ? librarian->hardwareBank->activeRow.load() : -1, -1);

    bankDragHover = false;
    const auto description = DragDescription::parse (details.description.toString());
    StringArray failures;

    if (description.kind == DragDescription::Kind::presetFiles)
    {
        if (librarian != nullptr && librarian->clearSearch_k != nullptr)
            librarian->clearSearch_k->triggerClick();

        for (auto& path : description.filePaths)
        {
            const auto source = File::isAbsolutePath (path) ? File (path) : File();

            if (! source.existsAsFile() || source.getParentDirectory() == currentFolder)
                continue;

            if (auto result = copyIntoCurrentFolder (source, File::createLegalFileName (source.getFileNameWithoutExtension())); result.failed())
                failures.add (result.getErrorMessage());
        }
    }
    else if (description.kind == DragDescription::Kind::bankSlots)
    {
        if (librarian != nullptr && librarian->clearSearch_k != nullptr)
            librarian->clearSearch_k->triggerClick();

        auto* bank = librarian != nullptr ? librarian->hardwareBank.get() : nullptr;

        for (int slot : description.slots)
        {
            // A number from a drag text is only used once it names a slot.
            if (bank == nullptr || ! isPositiveAndBelow (slot, 128) || slot >= bank->getNumSlotFiles())
                continue;

            const auto slotFile = bank->getSlotFile (slot);

            if (! slotFile.existsAsFile())
                continue;

            const auto name = bank->getSlotPresetName (slot);

            if (auto result = copyIntoCurrentFolder (slotFile, File::createLegalFileName (name)); result.failed())
                failures.add (result.getErrorMessage());
        }
    }

    reload();
    repaint();
    reportFailures (failures);
}

void PresetsDisplay::filesDropped (const StringArray& files, int, int)
{
    if (librarian != nullptr)
        librarian->setRowActive (librarian->hardwareBank != nullptr ? librarian->hardwareBank->activeRow.load() : -1, -1);

    StringArray failures, refused;

    for (auto& path : files)
    {
        const File source (path);

        if (source.getParentDirectory() == currentFolder)
            continue;

        // Only real presets come in: anything else would be given a preset
        // name and look like one.
        if (! PresetFileRules::isWellFormedPreset (source))
        {
            refused.add (source.getFileName());
            continue;
        }

        if (auto result = copyIntoCurrentFolder (source, File::createLegalFileName (source.getFileNameWithoutExtension())); result.failed())
            failures.add (result.getErrorMessage());
    }

    reload();
    repaint();

    if (! refused.isEmpty())
        failures.insert (0, "These files are no Dulox presets and were not copied:\n" + refused.joinIntoString ("\n"));

    reportFailures (failures);
}

//==============================================================================
PresetsDisplay::CategoryColumnCustomComponent::CategoryColumnCustomComponent (PresetsDisplay& o)
    : owner (o)
{
    lookAndFeel = std::make_unique<ComboboxFuturaFont>();
    comboBox.setLookAndFeel (lookAndFeel.get());
    comboBox.setJustificationType (Justification::centredLeft);
    comboBox.setWantsKeyboardFocus (false);

    for (auto id : { ComboBox::arrowColourId, ComboBox::buttonColourId, ComboBox::outlineColourId, ComboBox::backgroundColourId })
        comboBox.setColour (id, Colours::transparentBlack);

    comboBox.setColour (ComboBox::textColourId, textColour);
    addAndMakeVisible (comboBox);
    setInterceptsMouseClicks (false, false);
    comboBox.addListener (this);
}

PresetsDisplay::CategoryColumnCustomComponent::~CategoryColumnCustomComponent()
{
    comboBox.setLookAndFeel (nullptr);
}

void PresetsDisplay::CategoryColumnCustomComponent::setRowAndColumn (int newRow, int newColumn)
{
    row = newRow;
    columnId = newColumn;
    comboBox.clear (dontSendNotification);

    for (int i = 0; i < owner.categories.getNumCategories(); ++i)
        if (owner.categories.getName (i).isNotEmpty())
            comboBox.addItem (owner.categories.getName (i), i + 1);

    const int fileId = owner.getFileId (row);
    const bool loaded = owner.rowMatchLoadedFile (fileId);
    comboBox.setColour (ComboBox::textColourId, loaded ? Colours::gold : textColour);
    comboBox.setColour (ComboBox::backgroundColourId, loaded ? Colours::white.withAlpha (0.13f) : Colours::transparentBlack);
    comboBox.setColour (ComboBox::outlineColourId, Colours::transparentBlack);
    comboBox.setSelectedId (owner.getCategoryId (fileId) + 1, dontSendNotification);
}

void PresetsDisplay::CategoryColumnCustomComponent::resized()
{
    comboBox.setBounds (0, 0, getWidth(), getHeight() - 1);
}

void PresetsDisplay::CategoryColumnCustomComponent::comboBoxChanged (ComboBox*)
{
    // The change re-sorts the table, which may reuse this cell for another
    // row: it runs once the combo box's callback has returned.
    SafePointer<PresetsDisplay> table (&owner);
    const int changedRow = row, category = comboBox.getSelectedId() - 1;

    MessageManager::callAsync ([table, changedRow, category]
    {
        if (table != nullptr)
        {
            table->setCategoryId (changedRow, category);
            table->presetNameHasChanged();
        }
    });
}

//==============================================================================
PresetsDisplay::ValueCustomComponent::ValueCustomComponent (PresetsDisplay& o)
    : owner (o)
{
    label.setEditable (false, true, true);
    label.setJustificationType (Justification::centredLeft);
    label.setColour (Label::textColourId, Colour (255, 182, 50));
    label.setColour (Label::backgroundColourId, Colours::transparentBlack);
    label.setColour (TextEditor::textColourId, Colour (255, 182, 50));
    label.setColour (TextEditor::highlightColourId, Colour (158, 158, 158).withAlpha ((uint8) 80));
    label.setColour (TextEditor::highlightedTextColourId, Colour (255, 182, 50));
    label.setColour (CaretComponent::caretColourId, Colour (255, 182, 50));
    label.setFont (owner.tableFont);
    label.addListener (this);
    label.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (label);
    setInterceptsMouseClicks (false, false);
    startTimer (250);
}

PresetsDisplay::ValueCustomComponent::~ValueCustomComponent()
{
    stopTimer();
}

void PresetsDisplay::ValueCustomComponent::setRowAndColumn (int newRow, int newColumn)
{
    row = newRow;
    columnId = newColumn;

    const int fileId = owner.getFileId (row);
    const auto name = owner.getPresetName (fileId);
    label.setText (name.isEmpty() ? String ("(no name)") : name, dontSendNotification);
    label.setFont (owner.tableFont.withHeight ((float) getHeight() * 13.0f / 20.0f));

    const bool loaded = owner.rowMatchLoadedFile (fileId);
    label.setColour (Label::backgroundColourId, loaded ? Colours::white.withAlpha (0.13f) : Colours::transparentBlack);
    label.setColour (Label::outlineColourId, Colours::transparentBlack);
    label.setColour (Label::textColourId, loaded ? Colours::gold : textColour);
}

void PresetsDisplay::ValueCustomComponent::resized()
{
    label.setBounds (0, 0, getWidth() - 27, getHeight() - 1);
    label.setFont (owner.tableFont.withHeight ((float) getHeight() * 13.0f / 20.0f));
}

void PresetsDisplay::ValueCustomComponent::timerCallback()
{
    setInterceptsMouseClicks (label.isBeingEdited(), false);
}

void PresetsDisplay::ValueCustomComponent::labelTextChanged (Label*)
{
    setInterceptsMouseClicks (false, false);
    label.setVisible (true);

    // The rename reloads the table, which may drop this very cell: it runs
    // once the label's callback has returned.
    SafePointer<PresetsDisplay> table (&owner);
    const int fileId = owner.getFileId (row);
    const auto text = label.getText();

    MessageManager::callAsync ([table, fileId, text]
    {
        if (table != nullptr)
            table->renameAndSelect (fileId, text);
    });
}

void PresetsDisplay::renameAndSelect (int fileId, const String& newName)
{
    renameTargetPath.clear();
    setPresetName (fileId, newName);
    reload();

    for (int r = 0; r < numRows; ++r)
    {
        if (getRow (r)->getStringAttribute ("path") == renameTargetPath)
        {
            table.selectRow (r, false, true);
            break;
        }
    }
}
