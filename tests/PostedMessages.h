// Pumping the message loop until what was posted has been handled, however
// long that takes on a busy machine.
#pragma once

#include <juce_events/juce_events.h>
#include <atomic>
#include <memory>

namespace PostedMessages
{
    // Pumps until the messages posted so far have been handled, and those
    // they post in turn, to the given depth: each round posts a marker behind
    // what is queued and waits for it. The time-out only bounds a test that
    // has already failed.
    inline bool pumpUntilHandled (int rounds = 3, int timeoutMs = 60000)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        for (int round = 0; round < rounds; ++round)
        {
            auto handled = std::make_shared<std::atomic<bool>> (false);
            juce::MessageManager::callAsync ([handled] { *handled = true; });

            while (! handled->load())
            {
                if (juce::Time::getMillisecondCounter() > deadline)
                    return false;

                juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
            }
        }

        return true;
    }
}
