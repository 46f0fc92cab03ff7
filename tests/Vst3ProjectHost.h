// A VST3 host of the tests' own, on the plug-in's VST3 interfaces themselves
// (the framework's hosting keeps the edit controller to itself). It keeps a
// project the way some Linux hosts do: beside the plug-in's state it saves
// the edit controller's value of every automatable parameter
// (getParamNormalized), and when the project is opened again it gives the
// state, then sets those values. Its component handler records what the
// plug-in tells the host.
//
// The plug-in's framework answers host calls on its own message thread when
// no editor is attached, so the handler is called from there: every record
// is read under the handler's lock, and a test waits for what it expects.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class Vst3ProjectHost
{
public:
    // Loads the module of a bundle (an absolute path).
    explicit Vst3ProjectHost (const juce::String& bundlePath);
    ~Vst3ProjectHost();

    bool isLoaded() const   { return factory != nullptr; }
    juce::String error;

    // What the plug-in told the host through its component handler.
    struct Told
    {
        int gesturesBegun = 0, gesturesEnded = 0, dirtyMarks = 0;
        std::string gestures;                                 // 'b' and 'e', in order
        std::vector<std::pair<juce::uint32, double>> edits;   // performEdit
        std::vector<int> restarts;                            // restartComponent flags
        std::vector<std::thread::id> threads;                 // of every call
    };

    // A saved project: the state and the values beside it.
    struct Project
    {
        juce::MemoryBlock state;
        std::map<juce::uint32, double> values;
    };

    class Instance
    {
    public:
        ~Instance();

        // The host's restore of a state: the component gets it, and the
        // controller too when the host passes it on (as the interfaces ask;
        // some hosts do not). True when the controller says it took it.
        bool restore (const juce::MemoryBlock& state, bool controllerToo);

        // The host lets go of its handler and terminates the controller (as
        // it does when the instance goes), on the calling thread.
        void terminateController();
        juce::MemoryBlock state();

        // Saves as the host does, and opens the project again: the state,
        // then the values saved beside it, to the controller and to the
        // processor with a block played.
        Project save();
        void reopen (const Project&, bool controllerToo);

        double hostValue (juce::uint32 id);
        void setHostValue (juce::uint32 id, double value);   // as the host's own knob

        // What a host does that keeps a copy of every value beside the
        // controller's and, when told kParamValuesChanged, reads every value
        // and queues each that changed as a parameter change for its next
        // process call (Ardour 7): the values are read now, the queue goes
        // with the next block played.
        void readValuesIntoNextBlock();
        // A change of the host's own (automation) for the next block.
        void changeWithNextBlock (juce::uint32 id, double value);
        std::vector<juce::uint32> automatableIds();
        juce::uint32 bypassId();

        // Plays one block of silence, handing the plug-in these MIDI
        // messages (System Exclusive ones too) as the host's MIDI input.
        // The first block starts processing.
        void play (const std::vector<juce::MidiMessage>& midi = {});

        Told told();
        void forgetTold();

        // Runs in the handler's restartComponent (given its flags) before it
        // records the call, as a host's own work there would (it may take
        // the host's locks).
        void onRestart (std::function<void (int flags)>);

        // Every call of the plug-in's into the handler is handed to the
        // runner, which runs it (the call's own work, recorded as above) as
        // the host chooses: on its GUI thread, waiting there for it, or
        // under a lock of its own.
        void runHandlerCallsThrough (std::function<void (const std::function<void()>& call)> runner);

        // The plug-in's edit controller (a Steinberg::Vst::IEditController*),
        // for a test that opens its view.
        void* editController();

        // Runs until the condition holds (false on time-out).
        static bool waitFor (std::function<bool()> condition, int timeoutMs = 30000);

        struct Parts;
        std::unique_ptr<Parts> parts;
    };

    // An instance whose component handler offers the dirty notice
    // (IComponentHandler2), or only the plain handler.
    std::unique_ptr<Instance> create (bool handlerTakesDirtyNotice);

    // What the tests of hosts share: a fresh configuration whose plug-ins
    // reach the instrument directly (no port-handler program), the sound of
    // a saved state (its preset image), and values by parameter id compared
    // within what a host's double keeps.
    static void freshHomeWithDirectAccess();
    static juce::MemoryBlock soundOf (const juce::MemoryBlock& state);
    using Values = std::map<juce::uint32, double>;
    static bool sameValues (const Values& a, const Values& b);

private:
    void* module = nullptr;
    void* factory = nullptr;
};
