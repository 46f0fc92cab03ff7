// Message bytes as text for the editor's tests.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include "GuiTestUtils.h"
#include <vector>

struct GuiTestHelpers
{
    // "F0 04 18 ..." for each message, upper-case, one blank between bytes.
    static std::vector<juce::String> hex (const std::vector<juce::MidiMessage>& messages)
    {
        std::vector<juce::String> out;

        for (const auto& m : messages)
            out.push_back (juce::String::toHexString (m.getRawData(), m.getRawDataSize()).toUpperCase());

        return out;
    }

    static void pump (int milliseconds) { GuiTest::pumpFor (milliseconds); }
    static bool pumpUntil (std::function<bool()> done, int timeoutMs = 120000) { return GuiTest::pumpUntil (done, timeoutMs); }
};
