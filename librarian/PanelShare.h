// The share form of the library page: mails the chosen presets to another user.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class PluginAudioProcessor;

class PanelShare : public juce::Component
{
public:
    explicit PanelShare (PluginAudioProcessor* processor);
    ~PanelShare() override;

    void paint (juce::Graphics&) override;

    PluginAudioProcessor* processor = nullptr;
    juce::Array<juce::File> filesToShare;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PanelShare)
};
