// A translucent panel over the whole editor while the library page moves a
// bank between the instrument and the computer: a message, a progress bar and
// "Cancel". The library page writes its text, progress and visibility. While
// shown it holds the keyboard and swallows the up and down arrows, so the
// preset cannot change during a transfer.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>

class PluginAudioProcessor;

class ProgressWindow : public juce::Component,
                       public juce::Button::Listener
{
public:
    explicit ProgressWindow (PluginAudioProcessor* processor);
    ~ProgressWindow() override;

    void visibilityChanged() override;
    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;

    // "Cancel": hides the overlay, tells the editor's library page (command 2)
    // and then cancels the transfer at the instrument.
    void buttonClicked (juce::Button* button) override;

    static constexpr int hideCommand = 2;

    PluginAudioProcessor* processor = nullptr;
    std::unique_ptr<juce::ProgressBar> progressBar;
    double progress = 1.0;        // 0..1 fills the bar; 1 and above, or below 0: busy
    juce::String progressText;
    std::unique_ptr<juce::TextButton> cancelButton;
    std::unique_ptr<juce::Label> label;

private:
    class Bar;

    juce::Rectangle<int> proportional (double x, double y, double w, double h) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProgressWindow)
};
