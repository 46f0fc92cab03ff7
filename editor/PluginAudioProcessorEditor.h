// The window of one plug-in instance: 880 x 620, a header with the category
// and preset selectors, the save buttons and five page tabs, and five pages
// stacked in the area below it. The editor binds every control of the three
// sound pages to its parameter by the control's name, follows the processor
// through a 50 ms poll of its refresh flag, rebuilds the selectors, saves
// presets, and opens the presence pipe the standalone app looks for.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include "ComboboxDigitalFont.h"
#include "EditorWindowHooks.h"
#include "HoverTooltips.h"
#include "EditorLibraryAccess.h"
#include "SysexReader.h"
#include "ProcessorListener.h"
#include <atomic>

class PluginAudioProcessor;
class PanelMain;
class PanelUnderTheWood;
class PanelExtended;
class PanelPreferences;
class PanelLibrarian;
class WarningWindow;
class PresetSelector;
class Dialogs;
class MidiLed;
class PresenceProbe;

class PluginAudioProcessorEditor : public juce::AudioProcessorEditor,
                                   public juce::MultiTimer,
                                   public juce::ChangeListener,
                                   public juce::Label::Listener,
                                   public juce::InterprocessConnection,
                                   public juce::ComboBox::Listener,
                                   public juce::Button::Listener,
                                   public juce::Slider::Listener,
                                   public EditorLibraryAccess,
                                   private ProcessorListener
{
public:
    explicit PluginAudioProcessorEditor (PluginAudioProcessor* processor);
    ~PluginAudioProcessorEditor() override;

    PluginAudioProcessor* getProcessor() const noexcept { return processor; }

    //==============================================================================
    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;

    void labelTextChanged (juce::Label* label) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void timerCallback (int timerID) override;
    void sliderDragStarted (juce::Slider* slider) override;
    void sliderDragEnded (juce::Slider* slider) override;
    void connectionMade() override {}
    void connectionLost() override {}
    void messageReceived (const juce::MemoryBlock&) override {}
    void comboBoxChanged (juce::ComboBox* comboBox) override;
    void buttonClicked (juce::Button* button) override;
    void sliderValueChanged (juce::Slider* slider) override;

    //==============================================================================
    // Shows page 0 main, 1 under the wood, 2 extended, 3 library, 4 setup.
    void switchEditorPanel (int page);

    // Inactive: the "already running" notice covers the window and the poll
    // stops. May be called from any thread; the window changes on the
    // message thread.
    void setUiActive (bool active);

    // The notice that the editor and the instrument are not synchronized.
    void warnAboutSync() override;

    void setTooltipsActive (bool active);

    // Pushes the processor's values into the visible sound page's controls.
    void updateParametersFromFilter();

    void updateCategoryAndPresetSelectors();

    //==============================================================================
    // The presence pipe every editor opens; tests give it a name of their own.
    static juce::String getPresencePipeName();
    static void setPresencePipeName (const juce::String& name);

    // Menus and dialogs go through a Dialogs object: the framework's unless
    // tests give editors built from now on one of their own (null: back to
    // the framework's).
    static void setDialogsForNewEditors (Dialogs* dialogs);
    Dialogs& getDialogs() const noexcept { return *dialogs; }

    juce::Component* getLibraryPage() override;
    juce::Button* getReceiveBankButton() override;

    // Timer ids.
    static constexpr int pollTimer = 1, setupRecallTimer = 2, presenceProbeTimer = 3, selectorTimer = 4,
                         saveTimer = 6, repaintTimer = 11, allNotesOffTimer = 12;

    //==============================================================================
    // The parts, for the processor, the pages and the tests.
    PanelMain* getMainPage() const noexcept               { return panelMain.get(); }
    PanelUnderTheWood* getUnderTheWoodPage() const noexcept { return panelUnderTheWood.get(); }
    PanelPreferences* getPreferencesPage() const noexcept { return panelPreferences.get(); }
    PanelLibrarian* getLibrarianPage() const noexcept     { return panelLibrarian.get(); }
    juce::Component* getPage (int page) const noexcept;
    WarningWindow* getWarningWindow() const noexcept      { return warningWindow.get(); }
    PresetSelector* getPresetSelector() const noexcept    { return presetSelector.get(); }
    juce::ComboBox* getCategorySelector() const noexcept  { return categorySelector_k.get(); }
    juce::Label* getPopValue() const noexcept             { return popValue.get(); }
    juce::Button* getTab (int page) const noexcept;
    juce::Button* getSaveButton() const noexcept          { return saveButton.get(); }
    juce::Button* getSaveAsButton() const noexcept        { return saveAsButton.get(); }
    juce::Button* getCategoryIncrement() const noexcept   { return categoryIncrement_k.get(); }
    juce::Button* getCategoryDecrement() const noexcept   { return categoryDecrement_k.get(); }
    int getTooltipDelay() const noexcept                  { return tooltipDelay; }
    HoverTooltips& getTooltips() noexcept                 { return tooltips; }
    int getCurrentPanel() const noexcept                  { return currentPanel; }
    bool isKnobDragged() const noexcept                   { return knobDrag; }
    PresenceProbe* getPresenceProbe() const noexcept      { return presenceProbe.get(); }
    juce::LookAndFeel& getDefaultLookAndFeelMember() noexcept { return defaultLookAndFeel; }

    static constexpr const char* pageNames[5] = { "Editor", "UnderTheWood", "Extended", "Librarian", "Setup" };

    // The header's height: the rows above the pages.
    static constexpr int headerHeight = 76;

private:
    static juce::String& presencePipeNameStorage();

    // What the processor tells the editor itself, from any thread: the lamps
    // of the page on show flash, the notice covers the window.
    void midiSentToInstrument() override;
    void midiReceivedFromInstrument() override;
    void midiPortsReopened (bool inputOpened, bool outputOpened) override;
    void instanceDeactivated() override;
    void instanceActivated() override;
    void activePlaceFreed() override;
    bool isShownToUser() override;
    MidiLed* getVisibleLamp (bool incoming) const;

    // The instance took the place back while this editor is open: the
    // window follows the processor and asks the instrument for what a new
    // editor would. Message thread.
    void becomeActive();

    // The host shows this editor again (it, or a window it lies in, was
    // hidden, or it moved to another window): the place is settled as for
    // a new editor.
    void lookIfShownAgain();
    void peerChanged();
    bool isShownNow() const;

    // An inactive editor that shows while the place is free, or held by an
    // instance none of whose editors shows, takes it. Every host paints a
    // window it shows again (an X expose of the embedded window when only
    // the host's own window was hidden), the place's holder tells the
    // others when it lets go, and the processor looks every second.
    bool placeIsFreeForThis() const;
    void takeFreePlaceIfShown();

    void showWarning (int type);
    void applyUiActive (bool active);
    int getParameterIndex (const juce::Component* control) const;
    void setParameterFromEditor (int index, float hostValue);
    void bindPage (juce::Component* page);
    void refreshMainPageProxies();
    void connectLibraryIfNotInSync();

    // Whether this instance can talk to the instrument: its own ports, or
    // a working port-handler link.
    bool reachesInstrument() const;
    void openProToolsPorts();
    bool isChangeInProgress() const;
    void pluginEditorReached();

    // Selectors and saving.
    void updateCategoryAndPresetSelectorsV1();
    juce::StringArray readCategoryNames() const;
    juce::String categoryName (const juce::StringArray& names, const SysexReader& preset) const;
    void categoryChosen();
    void stepCategory (int delta);
    void presetChosen();
    void saveToSlot();
    void saveAs();
    void saveAsConfirmed (const juce::File& chosen);
    void writeSaveAs (const juce::File& chosen, const juce::File& target);
    void renamePreset (const juce::String& name);
    void saveTick();
    void tellSaveFailed (const juce::String& text);   // a SAVE whose file was not written

    PluginAudioProcessor* processor;
    HoverTooltips tooltips { 700 };
    juce::Image backgroundImage;
    ComboboxDigitalFont digitalFont;
    juce::LookAndFeel_V3 defaultLookAndFeel;
    std::unique_ptr<WarningWindow> warningWindow;
    std::unique_ptr<PresetSelector> presetSelector;
    std::unique_ptr<Dialogs> ownDialogs;
    Dialogs* dialogs = nullptr;
    std::unique_ptr<PresenceProbe> presenceProbe;   // the standalone's only

    juce::String selectedCategoryText;
    int dragSensitivityNormal = 100, dragSensitivityFine = 400;
    int currentPanel = 0;
    std::atomic<int> lampPage { -1 };   // the sound page whose lamps flash, -1 none
    int timer1Ticks = 0;
    int tooltipDelay = 700;
    int saveTicks = 0;
    bool categoryChange = false;
    bool knobDrag = false;

    // Set when a deactivation arrives off the message thread.
    struct DeactivationForwarder : juce::AsyncUpdater
    {
        explicit DeactivationForwarder (PluginAudioProcessorEditor& e) : editor (e) {}
        void handleAsyncUpdate() override { editor.applyUiActive (false); }
        PluginAudioProcessorEditor& editor;
    };
    DeactivationForwarder deactivationForwarder { *this };

    // Set when an activation arrives off the message thread.
    struct ActivationForwarder : juce::AsyncUpdater
    {
        explicit ActivationForwarder (PluginAudioProcessorEditor& e) : editor (e) {}
        void handleAsyncUpdate() override { editor.becomeActive(); }
        PluginAudioProcessorEditor& editor;
    };
    ActivationForwarder activationForwarder { *this };

    // Watches the editor and the components it lies in for being hidden
    // and shown, and for a move to another window.
    struct ShownWatcher : juce::ComponentMovementWatcher
    {
        explicit ShownWatcher (PluginAudioProcessorEditor& e) : juce::ComponentMovementWatcher (&e), editor (e) {}
        using juce::ComponentMovementWatcher::componentMovedOrResized;
        void componentMovedOrResized (bool, bool) override {}
        void componentPeerChanged() override        { editor.peerChanged(); }
        void componentVisibilityChanged() override  { editor.lookIfShownAgain(); }

        // Every change of visibility of the editor or a component it lies
        // in, and every move to another parent: the framework's own
        // notification waits for the window on the desktop to change, which
        // a host's window need not be.
        using juce::ComponentMovementWatcher::componentVisibilityChanged;
        void componentVisibilityChanged (juce::Component& c) override
        {
            juce::ComponentMovementWatcher::componentVisibilityChanged (c);
            editor.lookIfShownAgain();
        }

        PluginAudioProcessorEditor& editor;
    };
    std::unique_ptr<ShownWatcher> shownWatcher;
    bool shownBefore = false;

    struct FreePlaceCheck : juce::AsyncUpdater
    {
        explicit FreePlaceCheck (PluginAudioProcessorEditor& e) : editor (e) {}
        void handleAsyncUpdate() override { editor.takeFreePlaceIfShown(); }
        PluginAudioProcessorEditor& editor;
    };
    FreePlaceCheck freePlaceCheck { *this };

    // Set when the instance gave the place up while this editor showed (a
    // restored state said so, or another editor took it): the window does
    // not take it straight back by being painted, only once it has been
    // hidden and shown again.
    std::atomic<bool> gaveUpWhileOpen { false };

    std::unique_ptr<juce::ComboBox> categorySelector_k;
    std::unique_ptr<juce::Label> categorySelectorLabel_l;
    std::unique_ptr<juce::ComboBox> presetSelector_k;
    std::unique_ptr<juce::Label> presetSelectorLabel_l;
    std::unique_ptr<PanelUnderTheWood> panelUnderTheWood;
    std::unique_ptr<PanelExtended> panelExtended;
    std::unique_ptr<PanelMain> panelMain;
    std::unique_ptr<PanelPreferences> panelPreferences;
    std::unique_ptr<PanelLibrarian> panelLibrarian;
    std::unique_ptr<juce::Label> popValue;
    std::unique_ptr<juce::ImageButton> showSetup_k, showLibrarian_k, showEditor_k, showUnderTheWood_k, showExtended_k;
    std::unique_ptr<juce::ImageButton> categoryIncrement_k, categoryDecrement_k;
    std::unique_ptr<juce::TextButton> saveButton, saveAsButton;
    std::unique_ptr<juce::ImageButton> presetIncrement_k, presetDecrement_k;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginAudioProcessorEditor)
};
