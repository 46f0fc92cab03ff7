#include "ProgressWindow.h"
#include "EditorLibraryAccess.h"
#include "PluginProcessor.h"

using namespace juce;

//==============================================================================
// The framework's bar animates on its own timer whenever its own flag says
// visible, also inside a hidden overlay: this one animates only while the
// overlay is shown, and stays a visible child all the time.
class ProgressWindow::Bar : public ProgressBar
{
public:
    using ProgressBar::ProgressBar;

    void animate (bool shouldAnimate)
    {
        if (shouldAnimate)
        {
            ProgressBar::visibilityChanged();   // visible: the framework starts its timer
            return;
        }

        // Hidden for a moment, the framework stops its timer.
        ignoreVisibility = false;
        setVisible (false);
        ignoreVisibility = true;
        setVisible (true);
    }

protected:
    void visibilityChanged() override
    {
        if (! ignoreVisibility)
            ProgressBar::visibilityChanged();
    }

private:
    bool ignoreVisibility = true;
};

//==============================================================================
ProgressWindow::ProgressWindow (PluginAudioProcessor* p)
    : processor (p)
{
    jassert (processor != nullptr);

    cancelButton = std::make_unique<TextButton> ("new button");
    addAndMakeVisible (*cancelButton);
    cancelButton->setButtonText (TRANS ("Cancel"));
    cancelButton->addListener (this);

    label = std::make_unique<Label> ("new label", String());
    addAndMakeVisible (*label);
    label->setFont (Font (22.0f).withTypefaceStyle ("Regular"));
    label->setJustificationType (Justification::centred);
    label->setEditable (false, false, false);
    label->setColour (Label::textColourId, Colours::white);
    label->setColour (TextEditor::textColourId, Colours::black);
    label->setColour (TextEditor::backgroundColourId, Colours::transparentBlack);

    progressBar = std::make_unique<Bar> (progress);
    addAndMakeVisible (*progressBar);

    setSize (600, 400);

    progress = 1.0;
    progressText = String();
    progressBar->setTextToDisplay (progressText);
    progressBar->setPercentageDisplay (false);
}

ProgressWindow::~ProgressWindow()
{
    cancelButton = nullptr;
    label = nullptr;
    progressBar = nullptr;
}

void ProgressWindow::visibilityChanged()
{
    static_cast<Bar&> (*progressBar).animate (isVisible());

    if (isVisible())
    {
        setWantsKeyboardFocus (true);

        // Focus can only go to a component on the screen.
        if (isShowing())
            grabKeyboardFocus();
    }
    else
    {
        setWantsKeyboardFocus (false);
    }
}

void ProgressWindow::paint (Graphics& g)
{
    g.fillAll (Colour (0xC0000000));
}

bool ProgressWindow::keyPressed (const KeyPress& key)
{
    if (! isVisible())
        return false;

    return key.isKeyCode (KeyPress::upKey) || key.isKeyCode (KeyPress::downKey);
}

Rectangle<int> ProgressWindow::proportional (double x, double y, double w, double h) const
{
    const auto width = (double) getWidth(), height = (double) getHeight();
    return { roundToInt (x * width), roundToInt (y * height), roundToInt (w * width), roundToInt (h * height) };
}

void ProgressWindow::resized()
{
    cancelButton->setBounds (proportional (0.4695, 0.5503, 0.062, 0.031));
    label->setBounds (proportional (0.25, 0.3499, 0.5006, 0.1321));
    progressBar->setBounds (proportional (0.3, 0.475, 0.4, 0.04));
}

void ProgressWindow::buttonClicked (Button* button)
{
    if (button != cancelButton.get())
        return;

    setVisible (false);

    // The overlay lies on the editor; without an editor or a library page
    // there is nobody to tell, and the instrument is still told to stop.
    if (auto* editor = dynamic_cast<EditorLibraryAccess*> (getParentComponent()))
        if (auto* library = editor->getLibraryPage())
            library->handleCommandMessage (hideCommand);

    if (processor != nullptr)
        processor->cancellGet();
}
