// A processor in a fresh home plus what the page tests need: the message
// loop pumped for a while, and the pages' pictures rendered headless.
#pragma once

#include "../ProcessorFixture.h"
#include "../PostedMessages.h"
#include <juce_gui_basics/juce_gui_basics.h>

struct PageFixture : ProcessorFixture
{
    // Runs the message loop for about `ms` milliseconds and until what was
    // posted so far has been handled, so that asynchronous notifications are
    // delivered however long that takes on a busy machine.
    static void pump (int ms = 30)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
        EXPECT_TRUE (PostedMessages::pumpUntilHandled());
    }

    void setReleaseMode (const char* value)
    {
        if (value == nullptr)
            processor->preferences->removeValue ("RELEASE_MODE");
        else
            processor->preferences->setValue ("RELEASE_MODE", value);
    }

    // The named direct child of a page (the first one with that name).
    template <typename Type>
    static Type* child (juce::Component& page, const juce::String& name)
    {
        for (auto* c : page.getChildren())
            if (c->getName() == name)
                if (auto* typed = dynamic_cast<Type*> (c))
                    return typed;
        return nullptr;
    }
};

// Counts the change notifications that reach it, from sliders and menus.
struct NotificationCounter : juce::Slider::Listener, juce::ComboBox::Listener
{
    void sliderValueChanged (juce::Slider* s) override { ++counts[s]; }
    void comboBoxChanged (juce::ComboBox* c) override  { ++counts[c]; }
    int of (const void* control) const { auto it = counts.find (control); return it == counts.end() ? 0 : it->second; }
    int total() const { int n = 0; for (auto& c : counts) n += c.second; return n; }
    std::map<const void*, int> counts;
};
