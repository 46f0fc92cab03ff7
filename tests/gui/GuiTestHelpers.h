// Small helpers the editor's tests share: message bytes as text, pumping the
// message loop, and writing a component's picture.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_audio_basics/juce_audio_basics.h>
#include <functional>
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

    static void pump (int milliseconds)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }

    static bool pumpUntil (std::function<bool()> done, int timeoutMs = 5000)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        while (! done())
        {
            if (juce::Time::getMillisecondCounter() > deadline)
                return false;

            pump (5);
        }

        return true;
    }

    // Writes the component's picture to <build dir>/pictures/<name>.png and
    // returns the picture.
    static juce::Image writePicture (juce::Component& c, const juce::String& name)
    {
        auto image = c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
        const auto folder = juce::File (DULOX_PICTURES_DIR);
        folder.createDirectory();
        const auto file = folder.getChildFile (name + ".png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
        return image;
    }
};
