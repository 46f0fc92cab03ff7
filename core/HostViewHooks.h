// What a plug-in format's wrapper does once a sound the processor loaded has
// changed its parameters: the host's own copy of every parameter value (the
// VST3 edit controller's, which a host reads and saves beside the state) is
// brought up to date without an edit that a host would record, and, for a
// sound the host did not restore itself, the host is told that the project
// changed; the wrapper also hears of the host setting and saving the state.
// The VST3 wrapper of the plug-ins installs the call; elsewhere (the
// standalone app, processors made by the tests) nothing is installed and a
// changed project is told through the framework's own change notice.
// Message thread.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class HostViewHooks
{
public:
    using Call = void (*) (juce::AudioProcessor&, bool projectChanged);

    static void install (Call soundLoaded) noexcept   { call() = soundLoaded; }

    // The host sets or saves the processor's state (the host's thread).
    enum class HostCall { setsState, savesState };
    using HostCallHook = void (*) (juce::AudioProcessor&, HostCall);

    static void installHostCallHook (HostCallHook hook) noexcept  { hostCallHook() = hook; }

    static void hostCalledIn (juce::AudioProcessor& processor, HostCall what)
    {
        if (auto installed = hostCallHook())
            installed (processor, what);
    }

    static void soundLoaded (juce::AudioProcessor& processor, bool projectChanged)
    {
        if (auto installed = call())
            installed (processor, projectChanged);
        else if (projectChanged)
            processor.updateHostDisplay (juce::AudioProcessor::ChangeDetails().withNonParameterStateChanged (true));
    }

private:
    static HostCallHook& hostCallHook() noexcept
    {
        static HostCallHook installed = nullptr;
        return installed;
    }

    static Call& call() noexcept
    {
        static Call installed = nullptr;
        return installed;
    }
};
