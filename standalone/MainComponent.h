// The standalone app's content: one processor and the editor it makes. The
// editor is declared after the processor, so it is destroyed first and the
// processor never reaches a deleted editor.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "PluginProcessor.h"

class MainComponent : public juce::Component
{
public:
    MainComponent();
    ~MainComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    PluginAudioProcessor& getProcessor() noexcept            { return processor; }
    juce::AudioProcessorEditor* getEditor() const noexcept   { return editor.get(); }

private:
    PluginAudioProcessor processor { PluginAudioProcessor::Variant::standalone };
    std::unique_ptr<juce::AudioProcessorEditor> editor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
