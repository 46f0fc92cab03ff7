// What a host sees of one row of the parameter table: a framework parameter
// object with the row's name, default, steps and texts. Values go through
// the processor's host operations (getParameterForHost, setParameterFromHost,
// which end in its index operations), so the host, the editor and the
// instrument share one path.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class OrvoPluginAudioProcessor;

class HostParameter : public juce::AudioProcessorParameter
{
public:
    HostParameter (OrvoPluginAudioProcessor& owner, int row);

    float getValue() const override;
    void setValue (float newValue) override;
    float getDefaultValue() const override;

    juce::String getName (int maximumStringLength) const override;
    juce::String getLabel() const override;
    juce::String getText (float value, int maximumStringLength) const override;
    float getValueForText (const juce::String& text) const override;

    int getNumSteps() const override;
    bool isDiscrete() const override;
    bool isBoolean() const override;

private:
    OrvoPluginAudioProcessor& processor;
    const int row;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HostParameter)
};
