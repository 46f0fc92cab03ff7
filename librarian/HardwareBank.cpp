/*
 * Shows the instrument's bank as a table of numSlots rows, each slot being a file in bankFolder
 * named by BankImage::slotFileName. loadData lists the folder once, builds one SysexReader and one
 * XML row per slot, then swaps them in under slotLock, which every slot accessor takes. Each cell
 * is a ValueCustomComponent label showing the padded slot number or the preset name. A rename,
 * started by alt-click or a delayed popup menu, writes the name into the slot's file and marks the
 * row modified. Double-click or Return loads a slot and sends its program change.
 */
#include "HardwareBank.h"
#include "PanelLibrarian.h"
#include "PluginProcessor.h"
#include "DataPaths.h"
#include "DragDescription.h"
#include "BankImage.h"
#include "OrvoConverters.h"
#include "BinaryData.h"
#include <cctype>
#include <filesystem>

using namespace juce;

namespace
{
    bool fileHoldsWellFormedPreset (const File& file)
    {
        MemoryBlock bytes;

        // The size is compared first, so a file of the wrong size is rejected without being read.
        if (! file.existsAsFile() || file.getSize() != SysexReader::presetImageSize || ! file.loadFileAsData (bytes))
            return false;

        return PluginAudioProcessor::isWellFormedPresetImage (static_cast<const uint8*> (bytes.getData()), bytes.getSize());
    }

    // Names looked up in the framework's string pool once, not at each row.
    const Identifier& itemTag()          { static const Identifier id ("ITEM");   return id; }
    const Identifier& bankFileIdAttribute()  { static const Identifier id ("fileId"); return id; }

    // Which slots have their file in the folder, from one listing of it
    // rather than a question to the file system per slot. A slot's file is
    // there when its name is in the folder and it is no folder itself.
    std::array<bool, HardwareBank::numSlots> listSlotFiles (const File& folder)
    {
        std::array<bool, HardwareBank::numSlots> present {};
        namespace fs = std::filesystem;
        std::error_code error;

        // The error_code overloads end the loop on a listing error instead of throwing, so an
        // unreadable folder leaves every slot marked absent.
        for (fs::directory_iterator it (fs::path (folder.getFullPathName().toStdString()), error), end;
             ! error && it != end; it.increment (error))
        {
            const auto name = it->path().filename().string();

            // "000.syx" .. "127.syx"
            if (name.size() != 7 || name.compare (3, 4, ".syx") != 0
                 || ! std::isdigit ((unsigned char) name[0]) || ! std::isdigit ((unsigned char) name[1]) || ! std::isdigit ((unsigned char) name[2]))
                continue;

            // Three digits were checked, so stoi gets 000 to 999: 007.syx gives 7, and a number
            // not below numSlots is dropped by the test that follows.
            const int slot = std::stoi (name.substr (0, 3));
            std::error_code statError;

            // The name must also equal the one BankImage gives that slot, so only that exact
            // spelling counts, and the entry must exist and not be a folder.
            if (slot < HardwareBank::numSlots && name == BankImage::slotFileName (slot).toStdString()
                 && it->exists (statError) && ! it->is_directory (statError))
                present[(size_t) slot] = true;
        }

        return present;
    }

    Font makeNameFont()
    {
        auto typeface = Typeface::createSystemTypefaceFor (BinaryData::Futura_ttf, BinaryData::Futura_ttfSize);
        return Font (typeface).withHeight (13.0f);
    }
}

//==============================================================================
HardwareBank::ValueCustomComponent::ValueCustomComponent (HardwareBank& o)
    : owner (o)
{
    addAndMakeVisible (label);
    label.setJustificationType (Justification::centredLeft);
    // Losing focus discards an edit rather than committing it.
    label.setEditable (false, true, true);
    label.setColour (Label::textColourId, Colour (0xFFFFB632));
    label.setColour (Label::backgroundColourId, Colour (0x00000000));
    label.setColour (Label::textWhenEditingColourId, Colour (0xFFFFB632));
    label.setColour (TextEditor::highlightColourId, Colour (0x509E9E9E));
    label.setColour (TextEditor::highlightedTextColourId, Colour (0xFFFFB632));
    label.setColour (CaretComponent::caretColourId, Colour (0xFFFFB632));
    label.addListener (this);
    label.setFont (owner.nameFont);
    // Clicks pass through to the table row, so selecting and dragging rows work. editorShown turns
    // clicks on only while the editor is open.
    setInterceptsMouseClicks (false, false);
}

HardwareBank::ValueCustomComponent::~ValueCustomComponent()
{
    // Clears the owner's pointer so the rename timer never reaches a deleted cell.
    if (owner.clickedCell == this)
        owner.clickedCell = nullptr;

    label.removeListener (this);
}

void HardwareBank::ValueCustomComponent::resized()
{
    label.setBounds (getLocalBounds());
    label.setFont (owner.nameFont);
}

void HardwareBank::ValueCustomComponent::editorShown (Label*, TextEditor&)
{
    setInterceptsMouseClicks (true, false);
}

void HardwareBank::ValueCustomComponent::editorHidden (Label*, TextEditor&)
{
    setInterceptsMouseClicks (false, false);
}

void HardwareBank::ValueCustomComponent::labelTextChanged (Label*)
{
    setInterceptsMouseClicks (false, false);
    // The name is written to the slot file first, then the sync runs, then reloadFolder re-reads
    // every slot, so the cell shows the name read back from the file.
    const int slot = row;
    owner.setPresetName (slot, label.getText());

    if (isPositiveAndBelow (slot, numSlots))
        owner.rowModified[(size_t) slot] = true;

    owner.panelLibrarianAutoSync();
    label.setVisible (true);
    owner.reloadFolder();
}

void HardwareBank::ValueCustomComponent::setRowAndColumn (int newRow, int newColumn)
{
    row = newRow;
    columnId = newColumn;

    auto* item = owner.dataList != nullptr ? owner.dataList->getChildElement (row) : nullptr;
    // Rows carry their slot in the fileId attribute; a missing row gives 0.
    const int position = item != nullptr ? item->getIntAttribute (bankFileIdAttribute(), 0) : 0;

    auto name = owner.getPresetName (row);

    if (owner.isSlotMissing (row))
        name = "(missing)";
    else if (name.isEmpty())
        name = "(no name)";

    label.setText (name, dontSendNotification);

    // Column 1 shows the slot padded to three digits, for example 7 as 007.
    if (columnId == 1)
        label.setText (String (position).paddedLeft ('0', 3), dontSendNotification);
    else
        label.setText (name, dontSendNotification);

    // Scales the owner's shared font with the row: a 27-pixel row gives 13-point text.
    owner.nameFont.setHeight ((float) ((double) getHeight() * 13.0 / 27.0));
    label.setFont (owner.nameFont);

    // Colours are reset on every call because the table reuses a cell for other rows.
    label.setColour (Label::backgroundColourId, Colour (0x00000000));
    label.setColour (Label::outlineColourId, Colour (0x00000000));
    label.setColour (Label::textColourId, Colour (0xFFC89632));

    // The slot whose file is the librarian's current preset is drawn lit.
    if (owner.rowMatchLoadedFile (position))
    {
        label.setColour (Label::backgroundColourId, Colour (0x21FFFFFF));
        label.setColour (Label::textColourId, Colour (0xFFFFD700));
    }

    // A modified slot: the same face at the same size, slanted.
    const bool modified = isPositiveAndBelow (row, numSlots) && owner.rowModified[(size_t) row];
    label.setLookAndFeel (modified ? &owner.modifiedLook : nullptr);
}

//==============================================================================
HardwareBank::HardwareBank (PanelLibrarian* owningPage)
    : librarian (owningPage),
      nameFont (makeNameFont())
{
    statusLabel = std::make_unique<Label> ("new label", TRANS ("HARDWARE DISCONNECTED"));
    addAndMakeVisible (*statusLabel);
    statusLabel->setFont (Font (15.0f, Font::plain).withTypefaceStyle ("Regular"));
    statusLabel->setJustificationType (Justification::centred);
    statusLabel->setEditable (false, false, false);
    statusLabel->setColour (Label::backgroundColourId, Colour (0xAD000000));
    statusLabel->setColour (Label::textColourId, Colour (0xFFDCDCDC));
    statusLabel->setAlwaysOnTop (true);

    draggedOverRow = -1;
    addAndMakeVisible (table);
    table.setModel (this);
    table.setColour (ListBox::backgroundColourId, Colour (0x00000000));
    table.setOutlineThickness (1);
    table.setColour (ListBox::outlineColourId, Colour (0x00000000));
    table.getHeader().addColumn ("ID", 1, 58, 50, 400, TableHeaderComponent::defaultFlags);
    table.getHeader().addColumn ("name", 2, 163, 50, 400, TableHeaderComponent::defaultFlags);
    table.getVerticalScrollBar().setAutoHide (true);
    table.getViewport()->setScrollBarThickness (14);
    table.getViewport()->setScrollBarsShown (true, false);
    table.setMultipleSelectionEnabled (true);

    createTableXml();

    // The folder comes from the processor when the page has one, otherwise from the data paths. It
    // is created so the first listing finds a folder.
    bankFolder = librarian != nullptr && librarian->processor != nullptr
                   ? librarian->processor->hardwareBankFolder
                   : DataPaths::getHardwareBankFolder (DataPaths::getDataFolder ("Dulox"));
    bankFolder.createDirectory();

    table.setHeaderHeight (0);
    setSize (600, 400);

    rowModified.attach (bankFolder);

    reloadFolder();

    activeRow = -1;
    progress = 1.0;
    progressText = {};
    progressBar = std::make_unique<ProgressBar> (progress);
    addAndMakeVisible (*progressBar);
    progressBar->setBounds (85, 150, 100, 20);
    progressBar->setTextToDisplay ({});
    progressBar->setPercentageDisplay (false);
}

HardwareBank::~HardwareBank()
{
    stopTimer (renameMenuTimer);
    table.setModel (nullptr);
    statusLabel.reset();
    progressBar.reset();
}

void HardwareBank::resized()
{
    statusLabel->setBounds (getLocalBounds());
    table.setBounds (getLocalBounds());
    // Sixteen rows fill the table's height; for example, 432 pixels give rows of 27.
    table.setRowHeight (jmax (1, table.getHeight() / 16));
}

void HardwareBank::createTableXml()
{
    tableXml = std::make_unique<XmlElement> ("TABLE");
    dataList = tableXml->createNewChildElement ("DATA");
    numRows = dataList->getNumChildElements();
}

//==============================================================================
void HardwareBank::reloadFolder()
{
    loadData (bankFolder);
}

void HardwareBank::loadData (const File& folder)
{
    // dataList is emptied first, so a path that is not a directory leaves the table with no rows.
    dataList->deleteAllChildElements();

    if (folder.isDirectory())
    {
        // Rows are the slots, each read from the file named for it. Until
        // any slot has its file (no bank received yet) there are no rows.
        if (folder != slotFilesFolder || slotFilesOfFolder.size() != numSlots)
        {
            // The slot File objects are rebuilt only when the folder changes, not at every reload.
            slotFilesOfFolder.clearQuick();

            for (int slot = 0; slot < numSlots; ++slot)
                slotFilesOfFolder.add (folder.getChildFile (BankImage::slotFileName (slot)));

            slotFilesFolder = folder;
        }

        const auto& files = slotFilesOfFolder;
        const auto present = listSlotFiles (folder);

        OwnedArray<SysexReader> presets;
        Array<File> slots;

        // Either every slot gets a row and a reader or none does. A slot whose file is absent
        // still gets both and shows as missing.
        if (std::find (present.begin(), present.end(), true) != present.end())
        {
            for (int slot = 0; slot < numSlots; ++slot)
            {
                const auto& file = files.getReference (slot);
                presets.add (new SysexReader (file));
                slots.add (file);
                auto* item = new XmlElement (itemTag());
                item->setAttribute (bankFileIdAttribute(), slot);
                dataList->addChildElement (item);
            }
        }

        // The new arrays are built outside the lock and swapped in under it, so readers never see
        // a half-built bank. The old readers are deleted as the locals go out of scope after the
        // lock is released.
        const ScopedLock sl (slotLock);
        slotPresets.swapWith (presets);
        slotFiles.swapWith (slots);
        slotPresent = present;
    }

    numRows = dataList->getNumChildElements();
    presetNameHasChanged();
    table.updateContent();
    exitEditing();
    table.repaint();
}

void HardwareBank::presetNameHasChanged()
{
    if (librarian != nullptr)
        librarian->refreshSelectors = true;
}

File HardwareBank::getSlotFile (int slot) const
{
    const ScopedLock sl (slotLock);
    // Out of range, the juce Array gives an empty File, so callers may pass any number.
    return slotFiles[slot];
}

String HardwareBank::getSlotPresetName (int slot) const
{
    const ScopedLock sl (slotLock);

    // The OwnedArray gives nullptr out of range, which yields an empty name.
    if (auto* preset = slotPresets[slot])
        return preset->getPresetName();

    return {};
}

int HardwareBank::getNumSlotFiles() const
{
    const ScopedLock sl (slotLock);
    return (int) std::count (slotPresent.begin(), slotPresent.end(), true);
}

bool HardwareBank::isSlotMissing (int row) const
{
    const ScopedLock sl (slotLock);
    // A row past the slot list is not missing. A listed slot is missing when the folder listing
    // did not find its file.
    return isPositiveAndBelow (row, slotFiles.size()) && ! slotPresent[(size_t) row];
}

bool HardwareBank::isSlotRow (int slot) const noexcept
{
    // With no rows loaded, no number is a slot row, so slot drops do nothing.
    return isPositiveAndBelow (slot, numSlots) && slot < numRows;
}

//==============================================================================
int HardwareBank::getNumRows()
{
    return numRows;
}

int HardwareBank::getColumnAutoSizeWidth (int columnId)
{
    return columnId == 1 ? 20 : 40;
}

void HardwareBank::paintRowBackground (Graphics& g, int row, int, int height, bool rowIsSelected)
{
    // Fills only the leftmost 220 pixels, clipped to the area being repainted. The drag tint is
    // laid over the selection tint.
    const auto band = Rectangle<int> (0, 0, 220, height).getIntersection (g.getClipBounds());

    if (rowIsSelected)
    {
        g.setColour (Colour (0x26FFFFE0));
        g.fillRect (band);
    }

    if (row == draggedOverRow)
    {
        g.setColour (Colour (0x33F08080));
        g.fillRect (band);
    }
}

Component* HardwareBank::refreshComponentForCell (int row, int columnId, bool, Component* existing)
{
    // Rows past the data, and columns other than 1 and 2, get no component. A reused component of
    // another type is deleted.
    if (dataList->getChildElement (row) == nullptr || (columnId != 1 && columnId != 2))
    {
        delete existing;
        return nullptr;
    }

    auto* cell = dynamic_cast<ValueCustomComponent*> (existing);

    if (cell == nullptr)
    {
        delete existing;
        cell = new ValueCustomComponent (*this);
    }

    cell->setRowAndColumn (row, columnId);
    return cell;
}

void HardwareBank::listWasScrolled()
{
    table.updateContent();
}

String HardwareBank::getPresetName (int row) const
{
    const ScopedLock sl (slotLock);

    if (auto* preset = slotPresets[row])
        return preset->getPresetName();

    return {};
}

bool HardwareBank::rowMatchLoadedFile (int row) const
{
    if (librarian == nullptr)
        return false;

    const File loaded = librarian->currentPresetFile;
    const ScopedLock sl (slotLock);
    return isPositiveAndBelow (row, slotFiles.size()) && slotFiles.getReference (row) == loaded;
}

//==============================================================================
void HardwareBank::cellClicked (int row, int columnId, const MouseEvent& e)
{
    // Command-clicks open neither an editor nor a menu.
    if (e.mods.isCommandDown())
        return;

    clickedCell = dynamic_cast<ValueCustomComponent*> (table.getCellComponent (columnId, row));

    if (clickedCell == nullptr || columnId != 2)
        return;

    // The rename menu opens 181 ms later through the timer, not inside the click handler.
    if (e.mods.isPopupMenu())
        startTimer (renameMenuTimer, 181);
    else if (e.mods.isAltDown())
        enterEditing (clickedCell);
}

void HardwareBank::timerCallback (int timerID)
{
    stopTimer (timerID);

    if (timerID != renameMenuTimer || clickedCell == nullptr)
        return;

    PopupMenu menu;
    menu.addItem (1, "Rename", true);

    // SafePointers are used because the menu's callback runs later, when the cell or the bank may
    // already have been deleted.
    Component::SafePointer<ValueCustomComponent> cell (clickedCell);
    Component::SafePointer<HardwareBank> self (this);

    menu.showMenuAsync (PopupMenu::Options().withMinimumWidth (clickedCell->getWidth())
                                            .withMaximumNumColumns (3)
                                            .withTargetComponent (clickedCell),
                        [self, cell] (int result)
                        {
                            if (result == 1 && self != nullptr && cell != nullptr)
                                self->enterEditing (cell.getComponent());
                        });
}

void HardwareBank::enterEditing (ValueCustomComponent* cell)
{
    // Takes every cell out of editing mode first, so only one editor is open at a time.
    exitEditing();

    if (cell != nullptr)
        cell->label.showEditor();
}

void HardwareBank::exitEditing()
{
    for (int row = 0; row < getNumRows(); ++row)
    {
        if (auto* cell = dynamic_cast<ValueCustomComponent*> (table.getCellComponent (2, row)))
        {
            cell->label.setVisible (true);
            cell->setInterceptsMouseClicks (false, false);
        }
    }
}

void HardwareBank::selectedRowsChanged (int)
{
    exitEditing();
}

void HardwareBank::cellDoubleClicked (int row, int, const MouseEvent&)
{
    loadHardwarePreset (row);
    sendProgramChange (activeRow);
}

void HardwareBank::returnKeyPressed (int lastRowSelected)
{
    loadHardwarePreset (lastRowSelected);
    sendProgramChange (activeRow);
}

//==============================================================================
void HardwareBank::loadHardwarePreset (int slot)
{
    // activeRow is set before the checks, so the program change that follows a double-click uses
    // this row even when nothing loads.
    activeRow = slot;

    const auto file = getSlotFile (slot);

    if (slot < 0 || ! file.existsAsFile())
        return;

    if (librarian == nullptr || librarian->processor == nullptr)
        return;

    librarian->processor->loadPreset (file, false);
    librarian->setRowActive (slot, -1);
}

void HardwareBank::sendProgramChange (int slot)
{
    activeRow = slot;

    if (librarian == nullptr || librarian->processor == nullptr)
        return;

    auto* processor = librarian->processor;

    // Program numbers are 7 bits: a row past the bank's 128 slots names no slot.
    if (isPositiveAndBelow (slot, numSlots))
        processor->sendMidiMessage (MidiMessage::programChange (processor->getInstrumentChannel(), slot));

    librarian->setRowActive (slot, -1);

    // The sync from the instrument is skipped for rows beyond the bank, for a modified slot, and
    // for one host type the processor reports. Only an unmodified slot in range reaches
    // syncUiFromHardware.
    if (slot >= numSlots)
        return;

    if (slot >= 0 && rowModified[(size_t) slot])
        return;

    if (processor->hostType.isLogic())
        return;

    librarian->syncUiFromHardware();
}

void HardwareBank::setPresetName (int slot, const String& newName)
{
    const auto name = OrvoConverters::createLegalPresetName (newName);

    // A name that legalises to nothing, or a slot outside the bank, changes nothing.
    if (name.isEmpty() || ! isPositiveAndBelow (slot, numSlots))
        return;

    const auto file = getSlotFile (slot);

    // Only a well-formed preset is renamed: rewriting anything else would
    // replace it with a preset made of whatever its bytes decode to.
    if (! fileHoldsWellFormedPreset (file))
        return;

    auto* processor = librarian != nullptr ? librarian->processor : nullptr;
    const File loaded = librarian != nullptr ? librarian->currentPresetFile : File();

    // When the slot is the loaded preset, the processor renames its live sound and writes that to
    // the file, so the loaded state and the file agree. Otherwise only the slot's reader is
    // renamed and written back.
    if (processor != nullptr && file == loaded)
    {
        processor->renamePanelSound (name).writePresetToFile (file);
    }
    else
    {
        const ScopedLock sl (slotLock);

        if (auto* preset = slotPresets[slot])
        {
            preset->setPresetName (name);
            preset->writePresetToFile();
        }
    }

    // Reached only after a write was attempted; a refused name or file leaves the flag untouched.
    rowModified[(size_t) slot] = true;
}

void HardwareBank::setRowModified (int slot, bool modified)
{
    rowModified.set (slot, modified);
}

void HardwareBank::panelLibrarianAutoSync()
{
    if (librarian != nullptr)
        librarian->autoSync();
}

//==============================================================================
var HardwareBank::getDragSourceDescription (const SparseSet<int>& rows)
{
    StringArray items;

    // SparseSet indexing gives the selected rows in ascending order: rows 3 and 4 give
    // HardwareBank3 HardwareBank4.
    for (int i = 0; i < rows.size(); ++i)
        items.add (DragDescription::bankSlotItem (rows[i]));

    return DragDescription::join (items);
}

void HardwareBank::itemDropped (const SourceDetails& details, int row)
{
    const auto description = DragDescription::parse (details.description.toString());

    if (description.kind == DragDescription::Kind::presetFiles)
    {
        if (librarian != nullptr && librarian->presetsDisplay != nullptr)
        {
            copyPresetsOnto (description.filePaths, row);
            panelLibrarianAutoSync();
        }
    }
    else if (description.kind == DragDescription::Kind::bankSlots)
    {
        swapSlots (description.slots, row);
    }

    // Both kinds of drop end with a full reload, so the table shows the files as written.
    reloadFolder();
    table.deselectAllRows();
}

void HardwareBank::copyPresetsOnto (const StringArray& paths, int row)
{
    // A drop below the rows has no slot to land on.
    if (row < 0)
    {
        // Each preset that cannot be copied shows its own error box.
        if (! paths.isEmpty())
            showCopyFailure();

        return;
    }

    for (int j = 0; j < paths.size(); ++j)
    {
        // Presets land on consecutive slots from the drop row: three presets dropped on slot 10
        // fill 10, 11 and 12.
        const int target = row + j;

        // Presets that fall past the last slot are left out.
        if (! isSlotRow (target))
            break;

        const auto source = File::isAbsolutePath (paths[j]) ? File (paths[j]) : File();
        MemoryBlock bytes;
        bool copied = false;

        if (source.existsAsFile() && source.loadFileAsData (bytes) && bytes.getSize() > 0)
            copied = BankImage::replaceFileContent (getSlotFile (target), bytes.getData(), bytes.getSize());

        if (copied)
            rowModified[(size_t) target] = true;
        else
            showCopyFailure();
    }
}

void HardwareBank::swapSlots (const std::vector<int>& sources, int row)
{
    for (size_t i = 0; i < sources.size(); ++i)
    {
        const int source = sources[i];
        // The i-th dragged slot swaps with the slot i rows below the drop row: slots 2 and 3
        // dropped on 10 swap 2 with 10 and 3 with 11.
        const int target = row + (int) i;

        // Both ends must be slots of the table.
        if (row < 0 || ! isSlotRow (source) || ! isSlotRow (target) || source == target)
            continue;

        const auto sourceFile = getSlotFile (source);
        const auto targetFile = getSlotFile (target);

        MemoryBlock sourceBytes, targetBytes;

        if (! sourceFile.loadFileAsData (sourceBytes) || sourceBytes.isEmpty())
            continue;

        // The target's old bytes are read before it is overwritten, so they can be written into
        // the source.
        targetFile.loadFileAsData (targetBytes);

        if (! BankImage::replaceFileContent (targetFile, sourceBytes.getData(), sourceBytes.getSize()))
            continue;

        if (! targetBytes.isEmpty())
            BankImage::replaceFileContent (sourceFile, targetBytes.getData(), targetBytes.getSize());

        rowModified[(size_t) source] = true;
        rowModified[(size_t) target] = true;
        // The sync runs once per swapped pair.
        panelLibrarianAutoSync();
    }
}

void HardwareBank::showCopyFailure()
{
    if (librarian != nullptr)
        librarian->showErrorBox ("Couldn't copy file.\nPlease try again");
}
