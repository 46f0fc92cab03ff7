// Shared set-up of the fuzz targets: a temporary home, the framework, and a
// processor whose ports lead nowhere.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "PluginProcessor.h"
#include "MidiPortBackend.h"
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fuzzing
{
    struct NoPorts final : MidiPortBackend
    {
        juce::StringArray getInputNames() override  { return {}; }
        juce::StringArray getOutputNames() override { return {}; }
        std::unique_ptr<MidiInputPort> openInput (int, juce::MidiInputCallback*) override { return {}; }
        std::unique_ptr<MidiOutputPort> openOutput (int) override { return {}; }
    };

    inline void setUpEnvironment()
    {
        static bool done = false;

        if (done)
            return;

        done = true;
        // In memory where the machine has it: replies the instrument sends
        // save the preferences, and a run saves them thousands of times.
        char inMemory[] = "/dev/shm/dulox-fuzz-XXXXXX";
        char onDisk[] = "/tmp/dulox-fuzz-XXXXXX";
        auto* home = mkdtemp (inMemory);

        if (home == nullptr)
            home = mkdtemp (onDisk);

        if (home != nullptr)
        {
            setenv ("HOME", home, 1);
            setenv ("XDG_CONFIG_HOME", home, 1);

            // The run ends through exit(): the home goes with it.
            static std::string homeToRemove;
            homeToRemove = home;
            std::atexit ([] { std::error_code ignored; std::filesystem::remove_all (homeToRemove, ignored); });
        }

        // Kept to the end of the process on purpose: the framework's own
        // statics must outlive it.
        static auto* juceRunning = new juce::ScopedJuceInitialiser_GUI();
        juce::ignoreUnused (juceRunning);
        MidiPortBackend::setFactory ([] { return std::make_unique<NoPorts>(); });
    }

    inline PluginAudioProcessor& processor()
    {
        static auto* instance = new PluginAudioProcessor();
        return *instance;
    }

    // Whatever came in, every parameter stays within the host range.
    inline void checkParametersInRange (PluginAudioProcessor& p)
    {
        for (int i = 0; i < p.getNumParameters(); ++i)
        {
            const float v = p.getParameter (i);

            if (! (v >= 0.0f && v <= 1.0f))
                __builtin_trap();
        }
    }
}

// Each target that includes this file runs with one processor set up once.
extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzzing::setUpEnvironment();
    fuzzing::processor();
    return 0;
}
