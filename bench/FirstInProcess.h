// Figures for the first time something happens in a process (the pictures
// not yet decoded, the fonts not yet parsed): each repetition runs this
// benchmark program once more, with "--measure-first=<name>"; that process
// does the one measurement, prints the milliseconds and ends, and the
// benchmark reports that time. Register such a benchmark with
// UseManualTime() and repetitions; the "max" statistic gives the worst run.
#pragma once

#include <benchmark/benchmark.h>
#include <juce_core/juce_core.h>
#include <algorithm>
#include <functional>
#include <map>
#include <string>

namespace FirstInProcess
{
    using Measurements = std::map<std::string, std::function<double()>>;

    // In main, before anything else: when the arguments ask for one of the
    // measurements, runs it, prints its milliseconds and returns true.
    inline bool runIfAsked (int argc, char** argv, const Measurements& measurements)
    {
        const std::string prefix = "--measure-first=";

        for (int i = 1; i < argc; ++i)
        {
            const std::string arg (argv[i]);

            if (arg.rfind (prefix, 0) == 0)
            {
                const auto found = measurements.find (arg.substr (prefix.size()));

                if (found == measurements.end())
                {
                    printf ("unknown measurement %s\n", arg.c_str());
                    return true;
                }

                printf ("%.3f\n", found->second());
                fflush (stdout);
                return true;
            }
        }

        return false;
    }

    // The benchmark's body: one fresh process per iteration.
    inline void measure (benchmark::State& state, const char* name)
    {
        const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();

        for (auto _ : state)
        {
            juce::ChildProcess child;

            if (! child.start (juce::StringArray { self, juce::String ("--measure-first=") + name },
                               juce::ChildProcess::wantStdOut))
            {
                state.SkipWithError ("could not start the measuring process");
                break;
            }

            const auto output = child.readAllProcessOutput().trim();
            child.waitForProcessToFinish (60000);
            const auto lastLine = juce::StringArray::fromLines (output).strings.getLast().trim();
            const double ms = lastLine.getDoubleValue();

            if (ms <= 0.0)
            {
                state.SkipWithError (("no figure from the measuring process: " + output).toRawUTF8());
                break;
            }

            state.SetIterationTime (ms / 1000.0);
        }
    }

    inline double worst (const std::vector<double>& v) { return *std::max_element (v.begin(), v.end()); }
}

#define DULOX_FIRST_IN_PROCESS(benchName, measurementName) \
    static void benchName (benchmark::State& state) { FirstInProcess::measure (state, measurementName); } \
    BENCHMARK (benchName)->UseManualTime()->Iterations (1)->Repetitions (10)->Unit (benchmark::kMillisecond) \
        ->ComputeStatistics ("max", FirstInProcess::worst)->DisplayAggregatesOnly (true)
