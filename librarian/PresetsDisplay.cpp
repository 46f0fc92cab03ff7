/*
 * Lists the preset files of one folder, optionally with its subfolders, in a two-column table of
 * category and name, and carries out the page's file actions on them. loadData reads the folder,
 * clears up what interrupted saves and renames left, and builds for each preset a SysexReader, its
 * File, an ITEM element and its raw name, all at the same index, the fileId. workOutSortOrders
 * ranks the fileIds by name and by category once per load; rebuildRowsKeeping applies the search
 * text and the sort the page's buttons choose, and layOutRows turns that into shownRows, the rows
 * the table sees. Selections are carried across every rebuild by path, and selected presets that
 * the search hides are held in hiddenSelection. Renames, category changes, paste, delete to the
 * trash and drops of files or bank slots go through PresetFileRules and end in a reload.
 */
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
#include "NaturalOrder.h"
#include "PresetFileRules.h"
#include "SafeFile.h"
#include "StaleTemporaryFiles.h"
#include "DataPaths.h"
#include "BinaryData.h"
#include <filesystem>
#include <map>

using namespace juce;

// Text colour of rows whose preset is not the loaded one; the loaded row is drawn in gold instead.
const Colour PresetsDisplay::textColour (200, 150, 50);

namespace
{
    const char* const warningTitle = "Warning : Orvo Dulox";

    // The attributes of a row. Made once: an attribute named by a plain
    // string is looked up in the framework's shared string pool at every
    // use, which a load of thousands of rows pays for several times a row.
    const Identifier& nameAttribute()      { static const Identifier id ("name");     return id; }
    const Identifier& fileIdAttribute()    { static const Identifier id ("fileId");   return id; }
    const Identifier& pathAttribute()      { static const Identifier id ("path");     return id; }
    const Identifier& categoryAttribute()  { static const Identifier id ("category"); return id; }

    // The question before a delete: how many presets go, and which when
    // they are few enough to read.
    String deleteQuestion (const StringArray& names)
    {
        const auto sure = String ("\n\nAre you sure ?");

        // One name is quoted; two to five names are listed one per line (3 names: "These 3 presets
        // will be deleted:" and the names); six or more give only the count. deleteSelectedPresets
        // calls this only with at least one name.
        if (names.size() == 1)
            return "The preset \"" + names[0] + "\" will be deleted." + sure;

        if (names.size() <= 5)
            return "These " + String (names.size()) + " presets will be deleted:\n" + names.joinIntoString ("\n") + sure;

        return "These " + String (names.size()) + " presets will be deleted." + sure;
    }
}

//==============================================================================
PresetsDisplay::PresetsDisplay (PanelLibrarian* l)
    : librarian (l)
{
    categoryCellLook = std::make_unique<ComboboxFuturaFont>();
    tableFont = Font (Typeface::createSystemTypefaceFor (BinaryData::Futura_ttf, (size_t) BinaryData::Futura_ttfSize)).withHeight (13.0f);

    // The column layout is kept as XML in columnsElement: the header columns below are built from
    // it, and getAttributeNameForColumnId reads it back.
    tableXml = std::make_unique<XmlElement> ("TABLE");
    columnsElement = tableXml->createNewChildElement ("COLUMNS");

    // Column 1 holds the category and column 2 the name; the start widths here are replaced by
    // getColumnAutoSizeWidth once resized calls autoSizeAllColumns.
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

    // A header height of zero hides the header; the sort is chosen by the page's sort buttons,
    // read in rebuildRowsKeeping.
    table.setHeaderHeight (0);
    table.getHeader().setPopupMenuActive (false);
    table.setRowHeight (21);
    table.getViewport()->setScrollBarsShown (true, false);
    table.getViewport()->setScrollBarThickness (14);
    table.getVerticalScrollBar().setAutoHide (false);
    table.setMultipleSelectionEnabled (true);

    // The constructor lists nothing; rows appear at the first loadData or reload. A saved browser
    // folder replaces the user presets folder only when it is an absolute path.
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
    // A dialogs object set on the display takes precedence over the librarian's; one of the two
    // must exist.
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
    // The selection is taken by path before anything is cleared, so the same presets can be
    // selected again once the fileIds are renumbered.
    const auto selectedPaths = getSelectedPaths();
    categories.load (DataPaths::getPresetCategoriesFile (dataFolder));
    currentFolder = folder;

    // For a path that is not a folder, currentFolder still changes, but the previous rows, orders
    // and selection stay as they were.
    if (! folder.isDirectory())
        return;

    // The folder is listed without asking the file system about each entry
    // more than once: the listing tells files from folders, and reading at
    // most one byte more than a preset tells the size.
    struct Entry { String name; File file; };
    std::vector<Entry> entries;
    Array<File> temporaryFiles, unfinishedRenames;
    // The listing reports errors into this code instead of throwing: a folder that cannot be
    // opened lists nothing, and an entry whose type cannot be read is not taken.
    std::error_code error;
    const std::filesystem::path path (folder.getFullPathName().toStdString());

    auto take = [&entries, &temporaryFiles, &unfinishedRenames, &error] (const std::filesystem::directory_entry& entry)
    {
        if (entry.is_regular_file (error))
        {
            const auto name = String::fromUTF8 (entry.path().filename().string().c_str());

            // A temporary file of a save is no preset: one that a save cut
            // short left goes below.
            if (StaleTemporaryFiles::isTemporaryPresetFileName (name))
                temporaryFiles.add (File (String::fromUTF8 (entry.path().string().c_str())));

            // A preset that a rename cut short left under a hidden name is
            // put right below, and listed where it then is.
            else if (PresetFileRules::isUnfinishedRenameName (name))
                unfinishedRenames.add (File (String::fromUTF8 (entry.path().string().c_str())));

            // Only the names of presets are of interest; the rest is skipped
            // before it is read.
            else if (name.length() > 4 && name.endsWithIgnoreCase (".syx"))
                entries.push_back ({ name, File (String::fromUTF8 (entry.path().string().c_str())) });
        }
    };

    if (searchSubfolders)
    {
        // Folders that may not be entered are skipped, not treated as an error that ends the walk.
        for (std::filesystem::recursive_directory_iterator it (path, std::filesystem::directory_options::skip_permission_denied, error), end;
             it != end; it.increment (error))
        {
            // A move into the folder from another disk that is not whole yet.
            if (SafeFile::isUnfinishedMoveName (String::fromUTF8 (it->path().filename().string().c_str())))
                it.disable_recursion_pending();
            else
                take (*it);
        }
    }
    else
    {
        // Without subfolders only the folder's own entries are looked at.
        for (std::filesystem::directory_iterator it (path, error), end; it != end; it.increment (error))
            take (*it);
    }

    // Stale temporary files go only after the walk, so the folder is not changed while it is being
    // read.
    StaleTemporaryFiles::removeStale (temporaryFiles);

    // Each hidden rename file is settled after the listing, and the preset file it yields joins
    // the entries; an empty File means there is nothing to list for it.
    for (auto& aside : unfinishedRenames)
        if (const auto preset = PresetFileRules::finishRename (aside); preset != File())
            entries.push_back ({ preset.getFileName(), preset });

    // The fileIds follow this natural order of file names, which is the order shown when no sort
    // column is set.
    std::sort (entries.begin(), entries.end(), [] (const Entry& a, const Entry& b)
    {
        return NaturalOrder::compare (a.name, b.name) < 0;
    });

    // Every per-fileId container is cleared together: from here on presets, presetFiles, items and
    // presetNames grow in step, one entry per accepted file.
    shownRows.clearQuick();
    presets.clear();
    presetFiles.clear();
    items.clear();
    fileIdByPath.clear();
    presetNames.clear();
    presets.ensureStorageAllocated ((int) entries.size());
    presetFiles.ensureStorageAllocated ((int) entries.size());
    items.ensureStorageAllocated ((int) entries.size());

    // The few category names, looked up once per category number.
    std::map<int, String> categoryNames;
    Array<File> emptyFiles;

    for (auto& entry : entries)
    {
        // Reading one byte more than a preset tells the size: a file exactly one preset image long
        // reads presetImageSize bytes, a longer one reads presetImageSize + 1 and is skipped, as
        // are shorter ones and files that do not open.
        FileInputStream in (entry.file);
        MemoryBlock content ((size_t) SysexReader::presetImageSize + 1);

        if (! in.openedOk())
            continue;

        const auto bytesRead = in.read (content.getData(), (int) content.getSize());

        if (bytesRead != SysexReader::presetImageSize)
        {
            // An empty one may be the claim of a name that a write cut short
            // left: it goes below.
            if (bytesRead == 0)
                emptyFiles.add (entry.file);

            continue;
        }

        content.setSize ((size_t) bytesRead);
        auto* preset = presets.add (new SysexReader (entry.file, content));
        presetFiles.add (entry.file);

        // The fileId is the item's index, and equally the index into presets, presetFiles and
        // presetNames, since all four are added to only here.
        const int fileId = items.size();
        const auto name = preset->getPresetName();
        const auto fullPath = entry.file.getFullPathName();
        auto* item = items.add (new XmlElement ("ITEM"));
        // The table shows "(empty)" for a preset without a name, while presetNames keeps the empty
        // name, so a search never matches such a preset.
        item->setAttribute (nameAttribute(), name.isEmpty() ? String ("(empty)") : name);
        item->setAttribute (fileIdAttribute(), fileId);
        item->setAttribute (pathAttribute(), fullPath);

        // Without loaded categories the items get no category attribute; workOutSortOrders then
        // reads an empty name for all of them and they form one category.
        if (categories.isLoaded())
        {
            const int category = preset->getPresetCategory();
            auto known = categoryNames.find (category);

            if (known == categoryNames.end())
                known = categoryNames.emplace (category, categories.getNameForPreset (category)).first;

            item->setAttribute (categoryAttribute(), known->second);
        }

        // The key is the path as PathNormaliser::withoutMakerDot gives it, the same form
        // findRowForPath and selectPaths look up.
        fileIdByPath.set (PathNormaliser::withoutMakerDot (fullPath), fileId);
        presetNames.push_back (name);
    }

    StaleTemporaryFiles::removeEmptyPresetFiles (emptyFiles);

    // The orders and the per-fileId flags are sized to the new preset count here, before
    // rebuildRowsKeeping indexes them by fileId.
    workOutSortOrders();
    passesSearch.assign ((size_t) presets.size(), true);
    rowOfFileId.assign ((size_t) presets.size(), -1);
    rebuildRowsKeeping (selectedPaths);
}

void PresetsDisplay::workOutSortOrders()
{
    // nameOrder lists the fileIds ranked by the shown name, so a preset without a name sorts as
    // "(empty)".
    const int n = items.size();
    nameOrder.resize ((size_t) n);

    for (int i = 0; i < n; ++i)
        nameOrder[(size_t) i] = i;

    // Names compare naturally; equal names keep the listing order.
    std::vector<String> names ((size_t) n);

    for (int i = 0; i < n; ++i)
        names[(size_t) i] = items.getUnchecked (i)->getStringAttribute (nameAttribute());

    std::stable_sort (nameOrder.begin(), nameOrder.end(), [&names] (int a, int b)
    {
        return NaturalOrder::compare (names[(size_t) a], names[(size_t) b]) < 0;
    });

    // There are only a few category names: they are ranked once, and the
    // presets follow their category's rank, by name within a category.
    StringArray distinct;
    // Each distinct category name gets an index in order of first appearance.
    HashMap<String, int> indexOfName;
    std::vector<int> nameIndexOfFileId ((size_t) n);

    for (int i = 0; i < n; ++i)
    {
        const auto name = items.getUnchecked (i)->getStringAttribute (categoryAttribute());

        if (! indexOfName.contains (name))
        {
            indexOfName.set (name, distinct.size());
            distinct.add (name);
        }

        nameIndexOfFileId[(size_t) i] = indexOfName[name];
    }

    // Example: categories "Pad", "Bass", "Pad" give the indexes Pad 0 and Bass 1; byRank becomes
    // 1, 0, so rankOfName is Pad 1 and Bass 0, and the Bass presets come first.
    std::vector<int> byRank ((size_t) distinct.size());

    for (int i = 0; i < distinct.size(); ++i)
        byRank[(size_t) i] = i;

    std::stable_sort (byRank.begin(), byRank.end(), [&distinct] (int a, int b)
    {
        // Category names are compared naturally and without regard to letter case.
        return distinct[a].compareNatural (distinct[b], false) < 0;
    });

    std::vector<int> rankOfName ((size_t) distinct.size());

    for (size_t r = 0; r < byRank.size(); ++r)
        rankOfName[(size_t) byRank[r]] = (int) r;

    std::vector<int> rankOfFileId ((size_t) n);

    for (int i = 0; i < n; ++i)
        rankOfFileId[(size_t) i] = rankOfName[(size_t) nameIndexOfFileId[(size_t) i]];

    // Starting from the name order, the stable sort leaves presets of one category in name order.
    categoryOrder = nameOrder;
    std::stable_sort (categoryOrder.begin(), categoryOrder.end(), [&rankOfFileId] (int a, int b)
    {
        return rankOfFileId[(size_t) a] < rankOfFileId[(size_t) b];
    });
}

void PresetsDisplay::applySearch (const String& text)
{
    // The selection is taken before the text changes, so presets the new search hides pass into
    // hiddenSelection instead of being lost.
    const auto selectedPaths = getSelectedPaths();
    searchText = text;
    rebuildRowsKeeping (selectedPaths);
}

void PresetsDisplay::rebuildRows()
{
    rebuildRowsKeeping (getSelectedPaths());
}

void PresetsDisplay::rebuildRowsKeeping (const StringArray& selectedPaths)
{
    // An empty search passes every preset; otherwise a preset passes when its name contains the
    // text, in any letter case.
    for (int fileId = 0; fileId < presets.size(); ++fileId)
        passesSearch[(size_t) fileId] = searchText.isEmpty() || presetNames[(size_t) fileId].containsIgnoreCase (searchText);

    if (librarian != nullptr && librarian->sortCategory_k != nullptr && librarian->sortPreset_k != nullptr)
    {
        // The active sort button is drawn at full alpha (setSortOrder sets 1.0 and 0.4), so a
        // category button below 1.0 means the name sort; the toggle state of the active button
        // gives the direction.
        if (librarian->sortCategory_k->getAlpha() != 1.0f)
            setSortOrder (2, librarian->sortPreset_k->getToggleState());
        else
            setSortOrder (1, librarian->sortCategory_k->getToggleState());
    }
    else
    {
        // Without the page's sort buttons the rows keep the listing order.
        sortColumn = 0;
    }

    layOutRows (selectedPaths);
    // Raising refreshSelectors asks the librarian to refresh its selectors after every rebuild.
    presetNameHasChanged();
}

void PresetsDisplay::setSortOrder (int columnId, bool forwards)
{
    sortColumn = columnId;
    sortForwards = forwards;

    if (librarian != nullptr && librarian->sortCategory_k != nullptr && librarian->sortPreset_k != nullptr)
    {
        librarian->sortCategory_k->setAlpha (columnId == 1 ? 1.0f : 0.4f);
        librarian->sortPreset_k->setAlpha (columnId == 1 ? 0.4f : 1.0f);
    }
}

void PresetsDisplay::layOutRows (const StringArray& pathsToSelect)
{
    shownRows.clearQuick();
    shownRows.ensureStorageAllocated (items.size());
    // A fileId the search hides keeps -1 and so has no row.
    std::fill (rowOfFileId.begin(), rowOfFileId.end(), -1);

    auto take = [this] (int fileId)
    {
        if (passesSearch[(size_t) fileId])
        {
            rowOfFileId[(size_t) fileId] = shownRows.size();
            shownRows.add (items.getUnchecked (fileId));
        }
    };

    const int n = items.size();

    if (sortColumn == 0)
        for (int i = 0; i < n; ++i)
            take (i);
    else
    {
        const auto& order = sortColumn == 1 ? categoryOrder : nameOrder;

        // Backwards walks the chosen order from its end, so a category sort reversed also reverses
        // the names within each category.
        if (sortForwards)
            for (int i = 0; i < n; ++i)
                take (order[(size_t) i]);
        else
            for (int i = n; --i >= 0;)
                take (order[(size_t) i]);
    }

    // numRows is cached for getNumRows, and the selection is restored only after updateContent,
    // once the new rows exist.
    numRows = shownRows.size();
    table.updateContent();
    selectPaths (pathsToSelect);
}

StringArray PresetsDisplay::getSelectedPaths() const
{
    // Selected presets the search hides are included, so a later rebuild can select them again
    // once they are shown.
    auto paths = hiddenSelection;
    const auto selected = table.getSelectedRows();

    for (int r = 0; r < selected.getNumRanges(); ++r)
    {
        const auto range = selected.getRange (r);

        for (int row = range.getStart(); row < range.getEnd(); ++row)
            if (auto* item = getRow (row))
                paths.add (item->getStringAttribute (pathAttribute()));
    }

    return paths;
}

int PresetsDisplay::findRowForPath (const String& path) const
{
    if (path.isEmpty())
        return -1;

    const auto key = PathNormaliser::withoutMakerDot (path);

    // Returns -1 for an empty path, a path not listed, or a preset hidden by the search.
    if (! fileIdByPath.contains (key))
        return -1;

    const int fileId = fileIdByPath[key];
    return isPositiveAndBelow (fileId, (int) rowOfFileId.size()) ? rowOfFileId[(size_t) fileId] : -1;
}

void PresetsDisplay::selectPaths (const StringArray& paths)
{
    std::vector<int> found;
    found.reserve ((size_t) paths.size());
    int lastFound = -1;
    // Paths that are listed but hidden are kept for later; paths no longer listed, such as a
    // deleted file, are dropped.
    hiddenSelection.clearQuick();

    for (auto& path : paths)
    {
        const int row = findRowForPath (path);

        if (row >= 0)
        {
            found.push_back (row);
            lastFound = row;
        }
        else if (fileIdByPath.contains (PathNormaliser::withoutMakerDot (path)))
        {
            hiddenSelection.addIfNotAlreadyThere (path);
        }
    }

    std::sort (found.begin(), found.end());
    found.erase (std::unique (found.begin(), found.end()), found.end());

    // One range over all, then the gaps cut out from the lowest up: each cut
    // splits the last range, so the set is built in linear time (adding the
    // rows one by one would sort the whole set at every step).
    SparseSet<int> selection;

    if (! found.empty())
    {
        selection.addRange ({ found.front(), found.back() + 1 });

        for (size_t i = 1; i < found.size(); ++i)
            if (found[i] > found[i - 1] + 1)
                selection.removeRange ({ found[i - 1] + 1, found[i] });
    }

    // With nothing to select and nothing selected the table is left alone and sends no
    // notification.
    if (selection.isEmpty() && table.getNumSelectedRows() == 0)
        return;

    // restoringSelection stays set while the rows are selected, so the selectedRowsChanged this
    // triggers keeps hiddenSelection.
    const ScopedValueSetter<bool> restoring (restoringSelection, true);
    table.setSelectedRows (selection, sendNotification);

    // The view scrolls to the row of the last path in the given order that has a row, not to the
    // lowest or highest row.
    if (lastFound >= 0)
        table.scrollToEnsureRowIsOnscreen (lastFound);
}

void PresetsDisplay::resort()
{
    rebuildRows();
}

int PresetsDisplay::getNumRows()
{
    return numRows;
}

XmlElement* PresetsDisplay::getRow (int row) const
{
    // Indexes shownRows, the rows after search and sort, not the fileIds.
    return shownRows[row];
}

int PresetsDisplay::getFileId (int row) const
{
    if (auto* item = getRow (row))
        return item->getIntAttribute (fileIdAttribute(), -1);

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
    // Widths used by autoSizeAllColumns: 151 for the category column, whose row background has a
    // divider at x = 150, and 176 for the name.
    switch (columnId)
    {
        case 1:  return 151;
        case 2:  return 176;
        default: return 160;
    }
}

void PresetsDisplay::sortOrderChanged (int columnId, bool forwards)
{
    const auto selectedPaths = getSelectedPaths();

    // A column of 0 keeps the current sort; the search is not evaluated again, only the rows are
    // laid out.
    if (columnId != 0)
        setSortOrder (columnId, forwards);

    layOutRows (selectedPaths);
}

void PresetsDisplay::presetNameHasChanged()
{
    if (librarian != nullptr)
        librarian->refreshSelectors = true;
}

bool PresetsDisplay::rowMatchLoadedFile (int fileId)
{
    // False without a librarian or for a fileId out of range; otherwise the preset file is
    // compared with the librarian's current preset file.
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
    // Tinted while a drag of bank slots or isDraggingOver is on.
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
    // A divider between the columns at x = 150; the selection tint is at most 299 pixels wide.
    g.drawVerticalLine (150, 0.0f, (float) height);

    if (selected)
    {
        g.setColour (Colours::lightyellow.withAlpha (0.15f));
        g.fillRect (0, 0, jmin (299, width), height);
    }
}

Component* PresetsDisplay::refreshComponentForCell (int row, int columnId, bool selected, Component* existing)
{
    // A row with no item gets no cell, and any cell offered for it is deleted.
    if (getRow (row) == nullptr)
    {
        delete existing;
        return nullptr;
    }

    if (columnId == 1)
    {
        // An offered cell of the right type is reused with its new row; any other is deleted and
        // replaced.
        auto* cell = dynamic_cast<CategoryColumnCustomComponent*> (existing);

        if (cell == nullptr)
        {
            delete existing;
            cell = new CategoryColumnCustomComponent (*this);
        }

        cell->setRowAndColumn (row, columnId);
        // The combo box arrow is visible only on selected rows.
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
    // Double clicks with the right button are ignored.
    if (e.mods.isRightButtonDown())
        return;

    const int fileId = getFileId (row);

    if (! isPositiveAndBelow (fileId, presets.size()) || librarian == nullptr)
        return;

    const auto file = presetFiles[fileId];
    // The double-clicked row becomes the only selected row before the preset is loaded.
    table.selectRow (row, false, true);

    librarian->sendToPanelSound (file);

    if (librarian->processor != nullptr)
        librarian->processor->loadPreset (file, false);

    librarian->currentPresetFile = file;
    librarian->setRowActive (-1, row);

    // The panel is synchronised from the hardware except when the host is Logic; the preset's
    // folder is remembered for the preset selector.
    if (librarian->processor == nullptr || ! librarian->processor->hostType.isLogic())
        librarian->syncUiFromHardware();

    if (librarian->preferences != nullptr)
        librarian->preferences->setValue ("PresetSelectorFolder", file.getParentDirectory().getFullPathName());
}

void PresetsDisplay::returnKeyPressed (int lastRowSelected)
{
    // Loads the preset as a double click does, without changing the selection, synchronising from
    // the hardware or saving the folder.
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
    // A selection the user makes replaces the one the search hides.
    if (! restoringSelection)
        hiddenSelection.clear();

    exitEditing();
}

//==============================================================================
void PresetsDisplay::cellClicked (int row, int columnId, const MouseEvent& e)
{
    // Command-clicks are left to the table's multiple selection.
    if (e.mods.isCommandDown())
        return;

    if (! isPositiveAndBelow (getFileId (row), presets.size()))
        return;

    // Both menu cells are cleared first, so a cell from an earlier click never receives the menu.
    menuCategoryCell = nullptr;
    menuNameCell = nullptr;

    if (columnId == 1)
    {
        menuCategoryCell = dynamic_cast<CategoryColumnCustomComponent*> (table.getCellComponent (1, row));

        if (menuCategoryCell != nullptr)
        {
            const int x = e.getMouseDownX();

            // A menu click, an alt-click or a click between x 136 and 150 of the category cell
            // opens its menu after 181 ms through timerCallback; timer 1 means the category menu.
            if (e.mods.isPopupMenu() || e.mods.isAltDown() || (x > 136 && x < 150))
                startTimer (1, 181);
        }
    }
    else if (columnId == 2)
    {
        menuNameCell = dynamic_cast<ValueCustomComponent*> (table.getCellComponent (2, row));

        if (menuNameCell != nullptr)
        {
            // The name cell opens its menu on timer 0, while an alt-click starts editing at once.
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
    // The timer serves once: it is stopped and its id picks which cell's menu opens.
    stopTimer (timerId);
    showMenuForCell (timerId);
}

void PresetsDisplay::showMenuForCell (int timerId)
{
    Component* cell = timerId == 1 ? static_cast<Component*> (menuCategoryCell) : static_cast<Component*> (menuNameCell);

    if (cell == nullptr)
        return;

    const auto options = PopupMenu::Options().withTargetComponent (cell).withMinimumWidth (100).withMaximumNumColumns (3);
    // The menu answers later, so both the display and the cell are held by SafePointer and the
    // choice is dropped if either is gone.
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

    // Copy, Paste and Delete act on the table's selection or the display's clipboard, not only on
    // the clicked row.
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

    // Both menus use the same item ids: 2 copy, 3 paste, 4 reveal the file, 5 delete; 1 is Change
    // Category here and Rename in the name menu.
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
    // The clipboard holds the selected files' full paths; paste copies the files as they are at
    // that later moment.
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
    // The background menu offers only Paste, and only on a menu click while the clipboard holds
    // something.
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
    StringArray names;
    const auto selected = table.getSelectedRows();

    for (int i = 0; i < selected.size(); ++i)
    {
        const int fileId = getFileId (selected[i]);

        if (isPositiveAndBelow (fileId, presetFiles.size()))
        {
            files.add (presetFiles[fileId]);
            // The name shown in the question is the table's, so a preset without a name appears as
            // "(empty)".
            names.add (getRow (selected[i])->getStringAttribute ("name"));
        }
    }

    if (files.isEmpty())
        return;

    SafePointer<PresetsDisplay> safeThis (this);
    const auto question = MessageBoxOptions().withIconType (MessageBoxIconType::WarningIcon)
                                             .withTitle (warningTitle)
                                             .withMessage (deleteQuestion (names))
                                             .withButton ("OK").withButton ("Cancel");

    // The answer arrives later: the files are captured by value and the display is held by
    // SafePointer.
    getDialogs().showMessage (question, [safeThis, files] (int button)
    {
        if (safeThis == nullptr)
            return;

        // Only button 1 moves the files to the trash; any other answer still deselects and
        // reloads. Each failing file adds its message, and the others go on.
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
    // An empty base name becomes "Untitled"; copyToNewFile refuses a target that already exists.
    const auto base = baseName.isEmpty() ? String ("Untitled") : baseName;
    const auto target = CopyNaming::findFreeName (currentFolder, base + ".syx", source.getFileExtension());
    return PresetFileRules::copyToNewFile (source, target);
}

void PresetsDisplay::pastePresets()
{
    StringArray failures;

    for (auto& path : clipboard)
    {
        // Empty and missing paths are skipped without a message.
        if (path.isEmpty())
            continue;

        const File source (path);

        if (! source.existsAsFile())
            continue;

        // The copy keeps the source's file name made free in the current folder, so pasting into
        // the source's own folder puts the copy beside it.
        const auto target = CopyNaming::findFreeName (currentFolder, source.getFileName(), source.getFileExtension());

        if (auto result = PresetFileRules::copyToNewFile (source, target); result.failed())
            failures.add (result.getErrorMessage());
    }

    // The reload comes before the report, so the table already shows what was copied when the
    // message appears.
    reload();
    reportFailures (failures);
}

//==============================================================================
void PresetsDisplay::enterEditing (ValueCustomComponent* cell)
{
    // Any other cell's editing ends first.
    exitEditing();

    if (cell != nullptr)
    {
        cell->setInterceptsMouseClicks (true, false);
        cell->label.showEditor();
    }
}

void PresetsDisplay::exitEditing()
{
    // Only rows on screen have cells.
    const int first = jmax (0, table.getViewport()->getViewPositionY() / jmax (1, table.getRowHeight()) - 1);
    const int last = jmin (numRows, first + table.getViewport()->getHeight() / jmax (1, table.getRowHeight()) + 3);

    for (int row = first; row < last; ++row)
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
    // The name is made legal first; one that comes out empty changes nothing.
    const auto name = OrvoConverters::createLegalPresetName (newName);
    auto* preset = presets[fileId];

    if (preset == nullptr || ! presetFiles[fileId].existsAsFile() || name.isEmpty())
        return;

    const auto oldFile = presetFiles[fileId];
    const auto target = oldFile.getParentDirectory().getChildFile (name + ".syx");

    // The preset's own name is in use too; on a disk that ignores letter
    // case a name that differs from it only in case leads to the preset's
    // own file, and is taken.
    if (target.exists() && (target == oldFile || ! PresetFileRules::isSameFile (target, oldFile)))
    {
        showMessage (warningTitle, "This file name is already in use. Please use another name.");
        return;
    }

    const bool isLoaded = librarian != nullptr && librarian->currentPresetFile == oldFile;
    auto* processor = librarian != nullptr ? librarian->processor : nullptr;

    // The loaded preset's file receives the sound being edited under its new
    // name; any other file is read as it is now, so a save made elsewhere
    // since the listing is kept. The file takes its new name whole or not at
    // all.
    const bool takeLoadedSound = isLoaded && processor != nullptr && processor->panelSound != nullptr;
    // The panel sound is copied before the file changes, and it replaces the whole preset in the
    // lambda before the new name is set.
    const auto loadedSound = takeLoadedSound ? processor->copyPanelSound() : SysexReader();

    const auto result = PresetFileRules::changePresetInto (oldFile, target, [&] (SysexReader& p)
    {
        if (takeLoadedSound)
            p.preset = loadedSound.preset;

        p.setPresetName (name);
    });

    if (result.failed())
    {
        showMessage (warningTitle, result.getErrorMessage());
        return;
    }

    // Set only on success: renameAndSelect clears it beforehand and selects the row of this path
    // after its reload.
    renameTargetPath = target.getFullPathName();

    // The loaded preset is loaded again from its new file and the renamed panel sound goes to the
    // panel; the table itself is reloaded by the caller.
    if (isLoaded && librarian != nullptr)
    {
        if (processor != nullptr)
            processor->loadPreset (target, false);

        librarian->currentPresetFile = target;

        if (processor != nullptr)
            librarian->sendToPanelSound (processor->renamePanelSound (name));
    }
}

void PresetsDisplay::setCategoryId (int row, int categoryIndex)
{
    const int fileId = getFileId (row);
    // The row is turned into a fileId at once; a row without a preset changes nothing.
    auto* preset = presets[fileId];

    if (preset == nullptr)
        return;

    const auto file = presetFiles[fileId];
    SysexReader written;

    // The file is read as it is now, so a save made elsewhere since the
    // listing keeps its sound and name; only the category changes.
    const auto result = PresetFileRules::changePreset (file, [&] (SysexReader& p)
    {
        p.setPresetCategory (categoryIndex);
        // The preset as written is copied out, so the in-memory copy matches the file and not the
        // listing.
        written = p;
    });

    if (result.failed())
    {
        showMessage (warningTitle, result.getErrorMessage());
        return;
    }

    *preset = written;

    // The name is taken from the file too, since a save elsewhere may have changed it since the
    // listing.
    presetNames[(size_t) fileId] = written.getPresetName();

    if (auto* item = items[fileId])
    {
        item->setAttribute ("name", written.getPresetName().isEmpty() ? String ("(empty)") : written.getPresetName());
        item->setAttribute ("category", categories.getNameForPreset (categoryIndex));
    }

    if (librarian != nullptr && librarian->currentPresetFile == file)
        librarian->sendToPanelSound (file);

    // The orders are worked out again because the category rank of this preset changed; resort
    // keeps the selection by path.
    workOutSortOrders();
    resort();

    // rowMatchLoadedFile is false without a librarian, so librarian is not null here.
    if (rowMatchLoadedFile (fileId) && librarian->processor != nullptr)
        librarian->processor->setPanelSoundCategory (categoryIndex);
}

//==============================================================================
var PresetsDisplay::getDragSourceDescription (const SparseSet<int>& rows)
{
    // Example: two selected files give "PresetsDisplay:/a/x.syx" and "PresetsDisplay:/a/y.syx",
    // each in double quotes and separated by one space.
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
    // Only drags of bank slots tint the display.
    if (DragDescription::parse (details.description.toString()).kind == DragDescription::Kind::bankSlots)
    {
        bankDragHover = true;
        repaint();
    }
}

void PresetsDisplay::itemDragMove (const SourceDetails& details, int row)
{
    itemDragEnter (details, row);

    // Each move restarts the librarian's drag end timer at 1000 ms.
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
        clearSearchForDrop();

        for (auto& path : description.filePaths)
        {
            // Paths that are not absolute, files that are missing and files already in the current
            // folder are skipped.
            const auto source = File::isAbsolutePath (path) ? File (path) : File();

            if (! source.existsAsFile() || source.getParentDirectory() == currentFolder)
                continue;

            if (auto result = copyIntoCurrentFolder (source, File::createLegalFileName (source.getFileNameWithoutExtension())); result.failed())
                failures.add (result.getErrorMessage());
        }
    }
    else if (description.kind == DragDescription::Kind::bankSlots)
    {
        clearSearchForDrop();

        auto* bank = librarian != nullptr ? librarian->hardwareBank.get() : nullptr;

        for (int slot : description.slots)
        {
            // A number from a drag text is only used once it names a slot.
            if (bank == nullptr || ! isPositiveAndBelow (slot, DuloxSysex::numSlots) || slot >= bank->getNumSlotFiles())
                continue;

            const auto slotFile = bank->getSlotFile (slot);

            if (! slotFile.existsAsFile())
                continue;

            // The copy is named after the slot's preset name, made legal as a file name.
            const auto name = bank->getSlotPresetName (slot);

            if (auto result = copyIntoCurrentFolder (slotFile, File::createLegalFileName (name)); result.failed())
                failures.add (result.getErrorMessage());
        }
    }

    reload();
    repaint();
    reportFailures (failures);
}

void PresetsDisplay::clearSearchForDrop()
{
    // The page's search field is emptied quietly: the one reload that ends
    // the drop shows every preset, the dropped ones among them.
    searchText.clear();

    if (librarian != nullptr && librarian->search_k != nullptr)
        librarian->search_k->setText ({}, dontSendNotification);
}

void PresetsDisplay::filesDropped (const StringArray& files, int, int)
{
    if (librarian != nullptr)
        librarian->setRowActive (librarian->hardwareBank != nullptr ? librarian->hardwareBank->activeRow.load() : -1, -1);

    StringArray failures, refused;

    for (auto& path : files)
    {
        const File source (path);

        // Files already in the current folder are not copied onto themselves under another name.
        if (source.getParentDirectory() == currentFolder)
            continue;

        if (auto named = PresetFileRules::checkName (source); named.failed())
        {
            failures.add (named.getErrorMessage());
            continue;
        }

        // Only real presets come in: anything else would be given a preset
        // name and look like one.
        if (! PresetFileRules::isWellFormedPreset (source))
        {
            // Refused files are collected and reported together, placed first among the messages.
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
    // The combo box draws through the display's shared look and feel, which the destructor
    // detaches again.
    comboBox.setLookAndFeel (owner.categoryCellLook.get());
    comboBox.setJustificationType (Justification::centredLeft);
    comboBox.setWantsKeyboardFocus (false);

    for (auto id : { ComboBox::arrowColourId, ComboBox::buttonColourId, ComboBox::outlineColourId, ComboBox::backgroundColourId })
        comboBox.setColour (id, Colours::transparentBlack);

    comboBox.setColour (ComboBox::textColourId, textColour);
    addAndMakeVisible (comboBox);
    // The cell takes no clicks, so they reach the table; its combo box opens from the Change
    // Category menu item.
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

    // The menu is filled again only when the categories changed: a table
    // refresh reaches every cell on show.
    StringArray names;

    for (int i = 0; i < owner.categories.getNumCategories(); ++i)
        names.add (owner.categories.getName (i));

    // Item ids are the category index plus one, and categories with an empty name get no item.
    if (names != shownCategories || comboBox.getNumItems() == 0)
    {
        comboBox.clear (dontSendNotification);

        for (int i = 0; i < names.size(); ++i)
            if (names[i].isNotEmpty())
                comboBox.addItem (names[i], i + 1);

        shownCategories = names;
    }

    const int fileId = owner.getFileId (row);
    const bool loaded = owner.rowMatchLoadedFile (fileId);
    comboBox.setColour (ComboBox::textColourId, loaded ? Colours::gold : textColour);
    comboBox.setColour (ComboBox::backgroundColourId, loaded ? Colours::white.withAlpha (0.13f) : Colours::transparentBlack);
    comboBox.setColour (ComboBox::outlineColourId, Colours::transparentBlack);
    // Example: category 3 selects item 4; a category whose name is empty has no item and shows
    // nothing selected.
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
    // The row and category are taken now, as the cell may show another row by the time the call
    // runs.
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
    // Editing through a double click on the label itself; since the label takes no clicks, editing
    // is started by enterEditing.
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
}

PresetsDisplay::ValueCustomComponent::~ValueCustomComponent() = default;

void PresetsDisplay::ValueCustomComponent::setRowAndColumn (int newRow, int newColumn)
{
    row = newRow;
    columnId = newColumn;

    const int fileId = owner.getFileId (row);
    const auto name = owner.getPresetName (fileId);
    label.setText (name.isEmpty() ? String ("(no name)") : name, dontSendNotification);
    // The font follows the cell height: a 21-pixel row gives 21 * 13 / 20 = 13.65.
    label.setFont (owner.tableFont.withHeight ((float) getHeight() * 13.0f / 20.0f));

    const bool loaded = owner.rowMatchLoadedFile (fileId);
    label.setColour (Label::backgroundColourId, loaded ? Colours::white.withAlpha (0.13f) : Colours::transparentBlack);
    label.setColour (Label::outlineColourId, Colours::transparentBlack);
    label.setColour (Label::textColourId, loaded ? Colours::gold : textColour);
}

void PresetsDisplay::ValueCustomComponent::resized()
{
    // The label leaves 27 pixels free on the right.
    label.setBounds (0, 0, getWidth() - 27, getHeight() - 1);
    label.setFont (owner.tableFont.withHeight ((float) getHeight() * 13.0f / 20.0f));
}

void PresetsDisplay::ValueCustomComponent::editorShown (Label*, TextEditor&)
{
    setInterceptsMouseClicks (true, false);
}

void PresetsDisplay::ValueCustomComponent::editorHidden (Label*, TextEditor&)
{
    setInterceptsMouseClicks (false, false);
}

void PresetsDisplay::ValueCustomComponent::labelTextChanged (Label*)
{
    setInterceptsMouseClicks (false, false);
    label.setVisible (true);

    // The rename reloads the table, which may drop this very cell: it runs
    // once the label's callback has returned.
    SafePointer<PresetsDisplay> table (&owner);
    // The fileId is taken now: it is used before the reload renumbers the presets.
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
    // Cleared first, so a failed rename leaves no path and selects nothing.
    renameTargetPath.clear();
    setPresetName (fileId, newName);
    reload();

    const int row = findRowForPath (renameTargetPath);

    // A renamed preset that the search now hides has no row and stays unselected.
    if (row >= 0)
        table.selectRow (row, false, true);
}
