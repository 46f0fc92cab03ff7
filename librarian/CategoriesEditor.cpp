/*
 * Shows the preset categories as a one-column table whose rows are LabelCustomComponent cells. A
 * cell's label opens its editor on double click, Alt-click or the Rename menu item. A finished
 * edit reaches labelTextChanged, which defers changeName: this renames through PresetCategories,
 * reports any failure and reloads the file, then refreshes the presets display and selectors of
 * the PanelLibrarian. Loading happens in the constructor and on every reload. A damaged file is
 * reported once, later, with an offer to replace it by the built-in default list. Callbacks that
 * may outlive the editor hold a SafePointer.
 */
#include "CategoriesEditor.h"
#include "PanelLibrarian.h"
#include "PresetsDisplay.h"
#include "DataPaths.h"
#include "BinaryData.h"

using namespace juce;

CategoriesEditor::CategoriesEditor (PanelLibrarian* l)
    : librarian (l)
{
    // Loaded before the table is set up; numRows stays 0 when the file cannot be read, so the
    // table starts empty.
    loadData (DataPaths::getPresetCategoriesFile (DataPaths::getDataFolder ("Dulox")));

    addAndMakeVisible (table);
    table.setModel (this);
    table.setColour (ListBox::backgroundColourId, Colours::transparentBlack);
    table.setColour (ListBox::outlineColourId, Colours::transparentBlack);
    table.setOutlineThickness (1);
    table.getHeader().addColumn ("Edit categories", 1, 327, 30, -1);
    table.setHeaderHeight (0);
    table.getHeader().setPopupMenuActive (false);
    table.setRowHeight (20);
    table.getViewport()->setScrollBarsShown (true, false);
    table.getViewport()->setScrollBarThickness (14);
    table.getVerticalScrollBar().setAutoHide (false);
    table.setMultipleSelectionEnabled (true);

    setSize (230, 400);
}

CategoriesEditor::~CategoriesEditor()
{
    // Detaches the model so the table, destroyed after this body, does not call back into this
    // editor.
    table.setModel (nullptr);
}

Dialogs& CategoriesEditor::getDialogs()
{
    jassert (dialogs != nullptr || librarian != nullptr);
    // A given dialogs takes precedence over the librarian's.
    return dialogs != nullptr ? *dialogs : librarian->getDialogs();
}

void CategoriesEditor::paint (Graphics& g)
{
    g.fillAll (Colour (0x26f5f5f5));
}

void CategoriesEditor::resized()
{
    table.setBounds (getLocalBounds());
}

int CategoriesEditor::getNumRows()
{
    // numRows changes only when a load succeeds; a failed reload keeps the previous count.
    return numRows;
}

Component* CategoriesEditor::refreshComponentForCell (int row, int columnId, bool, Component* existing)
{
    if (columnId != 1)
    {
        delete existing;
        return nullptr;
    }

    // Cells are reused: an existing LabelCustomComponent only gets its new row, and anything else
    // is deleted and replaced.
    auto* cell = dynamic_cast<LabelCustomComponent*> (existing);

    if (cell == nullptr)
    {
        delete existing;
        cell = new LabelCustomComponent (*this);
    }

    cell->setRowAndColumn (row, columnId);
    return cell;
}

var CategoriesEditor::getDragSourceDescription (const SparseSet<int>& rows)
{
    String description;

    for (int i = 0; i < rows.size(); ++i)
        description << "CategoriesEditor:" << (rows[i] + 1) << " ";

    return description.trim();
}

void CategoriesEditor::editRow (int row)
{
    if (auto* cell = dynamic_cast<LabelCustomComponent*> (table.getCellComponent (1, row)))
        cell->label.showEditor();
}

void CategoriesEditor::cellClicked (int row, int columnId, const MouseEvent& e)
{
    // A click on a row with no cell component does nothing.
    if (table.getCellComponent (columnId, row) == nullptr)
        return;

    if (e.mods.isPopupMenu())
    {
        PopupMenu menu;
        menu.addItem (1, "Rename");
        SafePointer<CategoriesEditor> safeThis (this);
        // The menu answers later, when the editor may have been deleted, so the SafePointer is
        // tested before editRow.
        getDialogs().showMenu (menu, PopupMenu::Options(), [safeThis, row] (int id)
        {
            if (safeThis != nullptr && id == 1)
                safeThis->editRow (row);
        });
    }
    else if (e.mods.isAltDown())
    {
        editRow (row);
    }
}

void CategoriesEditor::cellDoubleClicked (int row, int, const MouseEvent&)
{
    editRow (row);
}

void CategoriesEditor::changeName (int n, const String& name)
{
    // On failure the error is shown; the reload after it runs either way, so the table shows what
    // the file holds.
    if (auto result = categories.rename (n, name); result.failed())
        getDialogs().showMessage (MessageBoxOptions().withIconType (MessageBoxIconType::WarningIcon)
                                                     .withTitle ("Error").withMessage (result.getErrorMessage()).withButton ("OK"),
                                  nullptr);

    reload();
}

void CategoriesEditor::reload()
{
    loadData (categoriesFile);
}

void CategoriesEditor::reloadPresetsDisplay()
{
    if (librarian != nullptr)
    {
        // The presets display may not exist yet; the selectors flag is set regardless.
        if (librarian->presetsDisplay != nullptr)
            librarian->presetsDisplay->reload();

        librarian->refreshSelectors = true;
    }
}

void CategoriesEditor::loadData (const File& file)
{
    categoriesFile = file;

    if (categories.load (file))
    {
        numRows = categories.getNumCategories();
        table.updateContent();
        return;
    }

    // A failed load that categories does not mark as damaged is not reported. Damage is reported
    // at most once per editor, however many reloads follow.
    if (categories.isDamaged() && ! damageReported)
    {
        // Told once the page is up and its dialogs are there.
        damageReported = true;
        SafePointer<CategoriesEditor> safeThis (this);
        MessageManager::callAsync ([safeThis] { if (safeThis != nullptr) safeThis->offerDefaultList(); });
    }
}

void CategoriesEditor::offerDefaultList()
{
    const auto question = MessageBoxOptions().withIconType (MessageBoxIconType::WarningIcon)
                              .withTitle ("Error")
                              .withMessage ("The category file \"" + categoriesFile.getFullPathName() + "\" is damaged and "
                                            "could not be read. It was left as it is.\n\n"
                                            "Use the default list of categories instead? The damaged file is then kept "
                                            "beside it under the name \"" + categoriesFile.getFileNameWithoutExtension()
                                            + " (damaged)" + categoriesFile.getFileExtension() + "\".")
                              .withButton ("Use the default list").withButton ("Keep the file");

    SafePointer<CategoriesEditor> safeThis (this);
    getDialogs().showMessage (question, [safeThis] (int button)
    {
        // Any answer but 1, or an editor deleted while the question was open, leaves the file as
        // it is.
        if (safeThis == nullptr || button != 1)
            return;

        // The default list is the XML built into the binary. On failure the error is shown and
        // nothing is reloaded.
        if (auto result = safeThis->categories.replaceDamagedWithDefault (BinaryData::PresetCategories_xml,
                                                                          (size_t) BinaryData::PresetCategories_xmlSize);
            result.failed())
        {
            safeThis->getDialogs().showMessage (MessageBoxOptions().withIconType (MessageBoxIconType::WarningIcon)
                                                    .withTitle ("Error").withMessage (result.getErrorMessage()).withButton ("OK"),
                                                nullptr);
            return;
        }

        // categoriesFile is read again, now holding the default list, before the presets display
        // picks up the names.
        safeThis->reload();
        safeThis->reloadPresetsDisplay();
    });
}

//==============================================================================
CategoriesEditor::LabelCustomComponent::LabelCustomComponent (CategoriesEditor& o)
    : owner (o)
{
    label.setFont (Font (15.0f, Font::plain));
    label.setJustificationType (Justification::centredLeft);
    // Not editable by single click, editable by double click, and losing focus discards the edit.
    label.setEditable (false, true, true);
    label.setColour (Label::textColourId, Colour (0xfff5f5f5));
    label.setColour (TextEditor::textColourId, Colour (0xfff8f8f8));
    label.setColour (TextEditor::backgroundColourId, Colour (0x00000000));
    label.setColour (TextEditor::highlightColourId, Colour (0xd2e8f3c1));
    label.setColour (CaretComponent::caretColourId, Colour (0xfff8f8f8));
    label.addListener (this);
    addAndMakeVisible (label);
    // Clicks pass through to the table, so rows get selected and cellClicked runs; the editor is
    // opened by editRow.
    setInterceptsMouseClicks (false, false);
}

void CategoriesEditor::LabelCustomComponent::resized()
{
    label.setBounds (getLocalBounds());
}

void CategoriesEditor::LabelCustomComponent::setRowAndColumn (int newRow, int newColumn)
{
    row = newRow;
    columnId = newColumn;

    // Without loaded categories the label keeps its previous text.
    if (owner.categories.isLoaded())
        label.setText (owner.categories.getName (row), dontSendNotification);
}

void CategoriesEditor::LabelCustomComponent::labelTextChanged (Label*)
{
    // Writing and reloading refresh this cell; both run once the label's
    // callback has returned.
    SafePointer<CategoriesEditor> editor (&owner);
    // The tag number and text are taken now, since the cell may be given another row before the
    // deferred call runs.
    const int n = owner.categories.getTagNumber (row);
    const auto text = label.getText();

    MessageManager::callAsync ([editor, n, text]
    {
        if (editor != nullptr)
        {
            editor->changeName (n, text);
            // Runs after changeName, so the presets display sees the renamed category.
            editor->reloadPresetsDisplay();
        }
    });
}
