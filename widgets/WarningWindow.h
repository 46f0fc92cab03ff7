// A translucent notice over the whole editor that blocks it: no connection to
// the instrument (with "Continue"), editor and instrument out of step (with
// "OK", which fetches the instrument's bank), another instance active (no
// button) or saving in progress (no button). One notice per object; the
// editor makes a new overlay for each notice. Takes no keyboard focus.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "EditorLibraryAccess.h"
#include <memory>

class WarningWindow : public juce::Component,
                      public juce::Button::Listener
{
public:
    enum Type { noConnection = 0, needSync = 1, instanceDisabled = 2, saving = 3 };

    // The parent is the editor: the overlay takes its bounds and reaches its
    // library page through it. It does not add itself to the parent.
    WarningWindow (juce::Component* parent, int type);
    ~WarningWindow() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* button) override;

    void warnNoConnection();
    void warnNeedGetSync();
    void warnInstanceDisabled();
    void warnIsSaving();

    void setMessage (const juce::String& text);

    static const char* const noConnectionMessage;
    static const char* const needSyncMessage;
    static const char* const instanceDisabledMessage;
    static const char* const savingMessage;

    EditorLibraryAccess* editor = nullptr;
    std::unique_ptr<juce::TextButton> okButton;
    int warningType = noConnection;
    std::unique_ptr<juce::Label> messageLabel;
    std::unique_ptr<juce::TextButton> continueButton;

private:
    juce::Rectangle<int> proportional (double x, double y, double w, double h) const;
    void styleButton (juce::TextButton& button);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WarningWindow)
};
