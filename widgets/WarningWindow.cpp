/*
 * Builds the notice overlay: the constructor creates the label and both buttons, takes the
 * parent's bounds and picks one warn method by type. Each warn method sets warningType, the
 * message text and which button shows. Layout is given as fractions of the overlay's own size, so
 * the same numbers fit any editor size. buttonClicked hides the overlay; for the out-of-step
 * notice it first clicks the library page's receive button, reached through the parent.
 */
#include "WarningWindow.h"

using namespace juce;

const char* const WarningWindow::noConnectionMessage =
    "The Editor cannot connect to the hardware.\nPlease connect your Dulox and set MIDI In and Out on Setup page.\n";
const char* const WarningWindow::needSyncMessage =
    "The Editor and Dulox are not synchronized.\nClick OK to get all presets from the hardware.";
const char* const WarningWindow::instanceDisabledMessage = "Dulox Editor is already running !\n";
const char* const WarningWindow::savingMessage = "Saving...\n";

namespace
{
    // The top byte is the alpha, 0xBD of 0xFF (about 74 %), so the editor stays faintly visible
    // behind the notice.
    const Colour background (0xBD000000);
    const Colour buttonColour (0xFFBABCFF);
    constexpr float messageHeight = 22.0f;
}

WarningWindow::WarningWindow (Component* parent, int type)
{
    jassert (parent != nullptr);

    // The label starts with the no-connection text, so a type outside the enum falls to the
    // default case and still shows that text with Continue.
    messageLabel = std::make_unique<Label> ("new label", noConnectionMessage);
    addAndMakeVisible (*messageLabel);
    messageLabel->setFont (Font (18.0f, Font::plain));
    messageLabel->setJustificationType (Justification::centred);
    messageLabel->setEditable (false, false, false);
    messageLabel->setColour (Label::textColourId, Colours::white);
    messageLabel->setColour (TextEditor::textColourId, Colours::black);
    messageLabel->setColour (TextEditor::backgroundColourId, Colours::transparentBlack);

    continueButton = std::make_unique<TextButton> ("new button");
    addAndMakeVisible (*continueButton);
    continueButton->setButtonText ("Continue");
    continueButton->addListener (this);
    styleButton (*continueButton);

    // With a null parent in a release build the bounds stay empty, and every proportional
    // rectangle then comes out as zero size.
    if (parent != nullptr)
        setBounds (parent->getBounds());

    setAlwaysOnTop (true);

    // Notices never take the keyboard: keys still reach the editor behind.
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);

    // Null when the parent does not implement EditorLibraryAccess; OK then only hides the overlay.
    editor = dynamic_cast<EditorLibraryAccess*> (parent);

    okButton = std::make_unique<TextButton> ("new button");
    addAndMakeVisible (*okButton);
    okButton->setButtonText ("OK");
    okButton->addListener (this);
    styleButton (*okButton);
    okButton->setVisible (false);

    // Set before the switch so the default case still leaves a defined type for buttonClicked.
    warningType = noConnection;

    switch (type)
    {
        case noConnection:     warnNoConnection(); break;
        case needSync:         warnNeedGetSync(); break;
        case instanceDisabled: warnInstanceDisabled(); break;
        case saving:           warnIsSaving(); break;
        default:               break;
    }
}

WarningWindow::~WarningWindow()
{
    okButton = nullptr;
    continueButton = nullptr;
    messageLabel = nullptr;
}

// The buttons refuse focus as well, matching the overlay, so a click on them does not pull keys
// away from the editor.
void WarningWindow::styleButton (TextButton& button)
{
    button.setColour (TextButton::buttonColourId, buttonColour);
    button.setColour (TextButton::textColourOffId, Colours::black);
    button.setColour (TextButton::textColourOnId, Colours::black);
    button.setWantsKeyboardFocus (false);
    button.setMouseClickGrabsKeyboardFocus (false);
}

// Each fraction is scaled by the current size and rounded: at 1000 x 800, (0.4722, 0.4695, 0.07,
// 0.04) gives x 472, y 376, w 70, h 32.
Rectangle<int> WarningWindow::proportional (double x, double y, double w, double h) const
{
    const auto width = (double) getWidth(), height = (double) getHeight();
    return { roundToInt (x * width), roundToInt (y * height), roundToInt (w * width), roundToInt (h * height) };
}

void WarningWindow::paint (Graphics& g)
{
    g.fillAll (background);
}

// The OK button is placed by warnNeedGetSync, at the same fractions Continue uses here.
void WarningWindow::resized()
{
    messageLabel->setBounds (proportional (0.1, 0.3735, 0.8, 0.1));
    messageLabel->setFont (Font (messageHeight, Font::plain));
    continueButton->setBounds (proportional (0.4722, 0.4695, 0.07, 0.04));
}

void WarningWindow::setMessage (const String& text)
{
    // dontSendNotification keeps label listeners from firing on a programmatic change.
    messageLabel->setText (text, dontSendNotification);
}

void WarningWindow::warnNoConnection()
{
    // Of the four warn methods only this one calls setVisible (true) itself.
    setVisible (true);
    warningType = noConnection;
    setMessage (noConnectionMessage);
    messageLabel->setBounds (proportional (0.1, 0.3735, 0.8, 0.1));
    continueButton->setBounds (proportional (0.4722, 0.4695, 0.07, 0.04));
    messageLabel->setFont (Font (messageHeight, Font::plain));
    okButton->setVisible (false);
}

void WarningWindow::warnNeedGetSync()
{
    warningType = needSync;
    setMessage (needSyncMessage);
    messageLabel->setBounds (proportional (0.1, 0.3735, 0.8, 0.1));
    okButton->setBounds (proportional (0.4722, 0.4695, 0.07, 0.04));
    okButton->setButtonText ("OK");
    okButton->setVisible (true);
    continueButton->setVisible (false);
}

void WarningWindow::warnInstanceDisabled()
{
    warningType = instanceDisabled;
    setMessage (instanceDisabledMessage);
    // With no button below, the label gets a taller box starting higher, so several lines of text
    // fit around the centre.
    messageLabel->setBounds (proportional (0.1, 0.23, 0.8, 0.4));
    continueButton->setVisible (false);
    okButton->setVisible (false);
}

void WarningWindow::warnIsSaving()
{
    warningType = saving;
    setMessage (savingMessage);
    // The label starts slightly further right (0.12) than in the other notices.
    messageLabel->setBounds (proportional (0.12, 0.3735, 0.8, 0.1));
    okButton->setButtonText ("OK");
    okButton->setVisible (false);
    continueButton->setVisible (false);
}

void WarningWindow::buttonClicked (Button* button)
{
    if (button == continueButton.get())
    {
        setVisible (false);
    }
    else if (button == okButton.get())
    {
        // OK acts only in the out-of-step state; in any other state the click does nothing and the
        // overlay stays.
        if (warningType != needSync)
            return;

        // The click reaches the library page later, on the message thread.
        if (editor != nullptr)
            if (auto* receive = editor->getReceiveBankButton())
                receive->triggerClick();

        setVisible (false);
    }
}
