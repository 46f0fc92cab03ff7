// The preferences file of the processor: the framework's properties file,
// telling its owner of every change on the thread that made it, so values
// read on the audio thread can be kept where that thread takes no lock.
#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <functional>

class PreferencesFile : public juce::PropertiesFile
{
public:
    PreferencesFile (const juce::File& fileToUse, const Options& optionsToUse, std::function<void()> changed)
        : juce::PropertiesFile (fileToUse, optionsToUse), onChange (std::move (changed)) {}

protected:
    void propertyChanged() override
    {
        juce::PropertiesFile::propertyChanged();

        if (onChange != nullptr)
            onChange();
    }

private:
    std::function<void()> onChange;
};
