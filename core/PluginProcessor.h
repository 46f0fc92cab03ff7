// The Dulox processor: the instrument-specific layer on the maker-wide base.
// It owns the edit-buffer preset image and writes the instrument's data files.
#pragma once

#include "OrvoPluginProcessor.h"
#include "SysexReader.h"

class PluginAudioProcessorEditor;
class PanelLibrarian;

class PluginAudioProcessor : public juce::MultiTimer,
                             public OrvoPluginAudioProcessor
{
public:
    PluginAudioProcessor();
    ~PluginAudioProcessor() override;

    void timerCallback (int timerID) override;
    void setParameter (int index, float newValue) override;

    static constexpr int devicePollTimer = 4;
    static constexpr int followSlotDumpsTimer = 1;

    //==============================================================================
    PluginAudioProcessorEditor* editor = nullptr;
    PanelLibrarian* librarian = nullptr;
    juce::String cvMappingNames[3];
    juce::File presetCategoriesFile;
    juce::OwnedArray<SysexReader> selectorPresets;
    std::unique_ptr<SysexReader> panelSound;

private:
    void unpackFactoryPresetsIfNeeded();
    void pollMidiDevices();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginAudioProcessor)
};
