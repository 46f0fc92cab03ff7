/*
 * Hosts one VST3 bundle in-process for tests, doing by hand what a project host does. The
 * constructor loads the bundle's shared object and takes its factory. create() builds an Instance
 * whose Parts hold the component, the controller connected to it, and a Handler that records,
 * under its lock, each edit, gesture, restart and dirty mark the controller reports. Parameter
 * values reach the processor only through play(): other methods queue them in Parts, and the next
 * play() sends each once with a silent 512-sample block and MIDI events. Teardown runs in reverse
 * order.
 */
#include "Vst3ProjectHost.h"
#include "DataPaths.h"
#include "SysexReader.h"
#include "TestHome.h"

#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>
#include <atomic>
#include <dlfcn.h>

using namespace juce;
using namespace Steinberg;

namespace
{
    // Objects of the host live as long as the instance that uses them; their
    // reference counts are not what keeps them.
    template <typename Interface>
    struct HostObject : Interface
    {
        // Fixed counts: these objects are never deleted through release and live only as long as
        // their own storage.
        uint32 PLUGIN_API addRef() override  { return 1; }
        uint32 PLUGIN_API release() override { return 1; }
    };

    // Names the host to the plug-in and offers it no host-made objects.
    struct HostApplication final : HostObject<Vst::IHostApplication>
    {
        tresult PLUGIN_API getName (Vst::String128 name) override
        {
            // The text plus its terminator fits well within the 128 characters of a String128.
            const std::u16string text (u"Dulox test host");
            std::copy (text.begin(), text.end(), name);
            name[text.size()] = 0;
            return kResultOk;
        }

        // Every request for a host-made object is refused, with obj cleared.
        tresult PLUGIN_API createInstance (TUID, TUID, void** obj) override
        {
            *obj = nullptr;
            return kNotImplemented;
        }

        tresult PLUGIN_API queryInterface (const TUID queriedIid, void** obj) override
        {
            // No addRef is made, since the counts here are fixed.
            if (FUnknownPrivate::iidEqual (queriedIid, Vst::IHostApplication::iid) || FUnknownPrivate::iidEqual (queriedIid, FUnknown::iid))
            {
                *obj = this;
                return kResultOk;
            }

            *obj = nullptr;
            return kNoInterface;
        }
    };

    // One object shared by every instance and passed to every initialize call.
    HostApplication hostApplication;

    // Counted as the interfaces ask: the plug-in may hold it past the
    // instance, and a call of the plug-in's may still be in it when the
    // host terminates the controller on another thread.
    struct Handler final : Vst::IComponentHandler, Vst::IComponentHandler2
    {
        // dirty decides whether queryInterface offers IComponentHandler2, and with it setDirty.
        explicit Handler (bool dirty) : takesDirtyNotice (dirty) {}

        tresult PLUGIN_API beginEdit (Vst::ParamID) override
        {
            // Each call appends its thread id so a test can see which thread the plug-in called
            // from. Gestures are logged as 'b' and 'e', so "be" is one gesture begun and ended.
            return through ([&] { const std::lock_guard l (lock); ++told.gesturesBegun; told.gestures += 'b'; told.threads.push_back (std::this_thread::get_id()); });
        }

        tresult PLUGIN_API endEdit (Vst::ParamID) override
        {
            return through ([&] { const std::lock_guard l (lock); ++told.gesturesEnded; told.gestures += 'e'; told.threads.push_back (std::this_thread::get_id()); });
        }

        tresult PLUGIN_API performEdit (Vst::ParamID id, Vst::ParamValue v) override
        {
            return through ([&]
            {
                const std::lock_guard l (lock);
                told.threads.push_back (std::this_thread::get_id());
                told.edits.emplace_back (id, v);
            });
        }

        tresult PLUGIN_API restartComponent (int32 flags) override
        {
            return through ([&]
            {
                // The hook runs before the lock is taken, so it may call told() or forgetTold(),
                // which lock the same non-recursive mutex, without deadlocking.
                if (beforeRestart)
                    beforeRestart (flags);

                const std::lock_guard l (lock);
                told.threads.push_back (std::this_thread::get_id());
                told.restarts.push_back (flags);
            });
        }

        tresult PLUGIN_API setDirty (TBool state) override
        {
            return through ([&]
            {
                const std::lock_guard l (lock);
                told.threads.push_back (std::this_thread::get_id());
                // Counts only calls that set the dirty state; calls that clear it are recorded
                // only by their thread.
                told.dirtyMarks += state ? 1 : 0;
            });
        }

        tresult PLUGIN_API requestOpenEditor (FIDString) override  { return kNotImplemented; }
        tresult PLUGIN_API startGroupEdit() override               { return kNotImplemented; }
        tresult PLUGIN_API finishGroupEdit() override              { return kNotImplemented; }

        // Atomic, because the plug-in may add and drop references from several threads.
        uint32 PLUGIN_API addRef() override  { return (uint32) ++refCount; }

        uint32 PLUGIN_API release() override
        {
            // The decremented value is kept in a local, since no member may be read after delete
            // this.
            const auto left = --refCount;

            if (left == 0)
                delete this;

            return (uint32) left;
        }

        tresult PLUGIN_API queryInterface (const TUID queriedIid, void** obj) override
        {
            if (FUnknownPrivate::iidEqual (queriedIid, Vst::IComponentHandler::iid) || FUnknownPrivate::iidEqual (queriedIid, FUnknown::iid))
            {
                // The caller receives a counted reference and releases it when done.
                addRef();
                *obj = static_cast<Vst::IComponentHandler*> (this);
                return kResultOk;
            }

            // Without dirty notice the plug-in finds only IComponentHandler, as with a host that
            // lacks IComponentHandler2.
            if (takesDirtyNotice && FUnknownPrivate::iidEqual (queriedIid, Vst::IComponentHandler2::iid))
            {
                addRef();
                *obj = static_cast<Vst::IComponentHandler2*> (this);
                return kResultOk;
            }

            *obj = nullptr;
            return kNoInterface;
        }

        // The call's own work, run as the host runs its handler's calls.
        template <typename Work>
        tresult through (Work&& work)
        {
            // The runner is copied under the lock and called outside it, because work takes the
            // same lock and holding it across the call would deadlock.
            std::function<void (const std::function<void()>&)> runner;

            {
                const std::lock_guard l (lock);
                runner = runCalls;
            }

            // With no runner set, the work runs on the calling thread.
            if (runner)
                runner (work);
            else
                work();

            // Every call reports success to the plug-in.
            return kResultOk;
        }

        const bool takesDirtyNotice;
        std::function<void (int)> beforeRestart;
        std::function<void (const std::function<void()>&)> runCalls;
        std::mutex lock;
        Vst3ProjectHost::Told told;
        // Starts at 1 for the reference that Parts adopts through owned().
        std::atomic<int> refCount { 1 };
    };

    struct Events final : HostObject<Vst::IEventList>
    {
        int32 PLUGIN_API getEventCount() override  { return (int32) events.size(); }

        // An out-of-range index returns kResultFalse and leaves e untouched.
        tresult PLUGIN_API getEvent (int32 index, Vst::Event& e) override
        {
            if (! isPositiveAndBelow (index, (int32) events.size()))
                return kResultFalse;

            e = events[(size_t) index];
            return kResultOk;
        }

        // Lets the plug-in append events; play() fills the list itself.
        tresult PLUGIN_API addEvent (Vst::Event& e) override
        {
            events.push_back (e);
            return kResultOk;
        }

        tresult PLUGIN_API queryInterface (const TUID queriedIid, void** obj) override
        {
            if (FUnknownPrivate::iidEqual (queriedIid, Vst::IEventList::iid) || FUnknownPrivate::iidEqual (queriedIid, FUnknown::iid))
            {
                *obj = this;
                return kResultOk;
            }

            *obj = nullptr;
            return kNoInterface;
        }

        std::vector<Vst::Event> events;
    };

    // Parameter changes for one block: one point per parameter.
    struct Queue final : HostObject<Vst::IParamValueQueue>
    {
        // Each queue reports one point at offset 0, so a change takes effect from the block's
        // first sample.
        Queue (Vst::ParamID i, Vst::ParamValue v) : id (i), value (v) {}

        Vst::ParamID PLUGIN_API getParameterId() override  { return id; }
        int32 PLUGIN_API getPointCount() override          { return 1; }

        tresult PLUGIN_API getPoint (int32 index, int32& offset, Vst::ParamValue& v) override
        {
            if (index != 0)
                return kResultFalse;

            offset = 0;
            v = value;
            return kResultOk;
        }

        // Points cannot be added, so the queue is read-only to the plug-in.
        tresult PLUGIN_API addPoint (int32, Vst::ParamValue, int32&) override  { return kResultFalse; }

        tresult PLUGIN_API queryInterface (const TUID queriedIid, void** obj) override
        {
            if (FUnknownPrivate::iidEqual (queriedIid, Vst::IParamValueQueue::iid) || FUnknownPrivate::iidEqual (queriedIid, FUnknown::iid))
            {
                *obj = this;
                return kResultOk;
            }

            *obj = nullptr;
            return kNoInterface;
        }

        Vst::ParamID id;
        Vst::ParamValue value;
    };

    struct Changes final : HostObject<Vst::IParameterChanges>
    {
        int32 PLUGIN_API getParameterCount() override  { return (int32) queues.size(); }

        Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override
        {
            // Returns a pointer into queues, so the vector must not grow while the plug-in
            // processes; play() fills it completely before calling process.
            return isPositiveAndBelow (index, (int32) queues.size()) ? &queues[(size_t) index] : nullptr;
        }

        // No output parameter changes are taken, so every request gets null.
        Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID&, int32&) override  { return nullptr; }

        tresult PLUGIN_API queryInterface (const TUID queriedIid, void** obj) override
        {
            if (FUnknownPrivate::iidEqual (queriedIid, Vst::IParameterChanges::iid) || FUnknownPrivate::iidEqual (queriedIid, FUnknown::iid))
            {
                *obj = this;
                return kResultOk;
            }

            *obj = nullptr;
            return kNoInterface;
        }

        std::vector<Queue> queues;
    };

    // Asks object for Interface and adopts the reference that a successful queryInterface adds. A
    // null object or a refusal gives an empty pointer.
    template <typename Interface>
    IPtr<Interface> queried (FUnknown* object)
    {
        Interface* result = nullptr;

        if (object != nullptr && object->queryInterface (Interface::iid, (void**) &result) == kResultOk)
            return owned (result);

        return {};
    }
}

// The state of one hosted instance, shared by all of its methods.
struct Vst3ProjectHost::Instance::Parts
{
    // owned() adopts the handler's starting count of 1 instead of adding another.
    explicit Parts (bool dirty) : handler (owned (new Handler (dirty))) {}

    IPtr<Handler> handler;
    // Set by terminateController so the destructor does not terminate the controller a second
    // time.
    bool terminated = false;
    IPtr<Vst::IComponent> component;
    IPtr<Vst::IEditController> controller;
    IPtr<Vst::IConnectionPoint> componentPoint, controllerPoint;
    IPtr<Vst::IAudioProcessor> processor;
    // True from play()'s first successful setup onward; it guards both that setup and the matching
    // stop in the destructor.
    bool processing = false;
    // A map, so a later change to an id replaces an earlier one and each id gets one point per
    // block, in ascending id order.
    std::map<uint32, double> changesForNextBlock;
    // Compared with the controller's current values by readValuesIntoNextBlock to find what has
    // changed.
    std::map<uint32, double> readValues;   // the host's copy, as last read
};

//==============================================================================
Vst3ProjectHost::Vst3ProjectHost (const juce::String& bundlePath)
{
    // For example, "/x/Dulox.vst3" loads "/x/Dulox.vst3/Contents/x86_64-linux/Dulox.so", since the
    // bundle's extension is dropped for the library name.
    const File bundle (bundlePath);
    const auto library = bundle.getChildFile ("Contents/x86_64-linux").getChildFile (bundle.getFileNameWithoutExtension() + ".so");
    // RTLD_NOW resolves every symbol at load, so a missing one fails here, and RTLD_LOCAL keeps
    // the plug-in's symbols out of lookups made for other modules.
    module = dlopen (library.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);

    // On failure, error holds the loader's message and no factory is taken.
    if (module == nullptr)
    {
        error = "dlopen: " + juce::String (dlerror());
        return;
    }

    using Entry = bool (*) (void*);
    using GetFactory = IPluginFactory* (PLUGIN_API*) ();
    auto entry = reinterpret_cast<Entry> (dlsym (module, "ModuleEntry"));
    auto getFactory = reinterpret_cast<GetFactory> (dlsym (module, "GetPluginFactory"));

    // ModuleEntry receives the module handle, and a false return is treated like a missing entry
    // point.
    if (entry == nullptr || getFactory == nullptr || ! entry (module))
    {
        error = "no module entry";
        return;
    }

    // The factory comes with a reference, which the destructor releases.
    factory = getFactory();
}

Vst3ProjectHost::~Vst3ProjectHost()
{
    // Released before ModuleExit, while the module's code that runs the release is still set up.
    if (factory != nullptr)
        static_cast<IPluginFactory*> (factory)->release();

    if (module != nullptr)
    {
        if (auto exitModule = reinterpret_cast<bool (*)()> (dlsym (module, "ModuleExit")))
            exitModule();

        // The module stays loaded: the framework's threads of a plug-in
        // may outlive its exit by a moment.
    }
}

// Returns empty whenever a step fails. The partly built Instance is then destroyed, and its
// destructor undoes only what was made.
std::unique_ptr<Vst3ProjectHost::Instance> Vst3ProjectHost::create (bool handlerTakesDirtyNotice)
{
    auto* f = static_cast<IPluginFactory*> (factory);

    if (f == nullptr)
        return {};

    auto instance = std::make_unique<Instance>();
    instance->parts = std::make_unique<Instance::Parts> (handlerTakesDirtyNotice);
    auto& p = *instance->parts;

    // Takes the first class in the audio effect category and skips the others; if creating that
    // class fails, the whole call ends.
    for (int32 i = 0; i < f->countClasses(); ++i)
    {
        PClassInfo info;

        if (f->getClassInfo (i, &info) != kResultOk || std::strcmp (info.category, kVstAudioEffectClass) != 0)
            continue;

        Vst::IComponent* component = nullptr;

        if (f->createInstance (info.cid, Vst::IComponent::iid, (void**) &component) != kResultOk)
            return {};

        p.component = owned (component);
        break;
    }

    // This is also reached when there is no audio effect class, leaving component empty.
    if (p.component == nullptr || p.component->initialize (&hostApplication) != kResultOk)
        return {};

    TUID controllerId;
    Vst::IEditController* controller = nullptr;

    // The component names the controller class, which is created from the same factory.
    if (p.component->getControllerClassId (controllerId) != kResultOk
        || f->createInstance (controllerId, Vst::IEditController::iid, (void**) &controller) != kResultOk)
        return {};

    p.controller = owned (controller);

    if (p.controller->initialize (&hostApplication) != kResultOk)
        return {};

    // Set before the connect and sync below, so calls the controller makes during those steps
    // already reach the handler.
    p.controller->setComponentHandler (p.handler);

    // Component and controller are connected to each other, with no proxy.
    p.componentPoint = queried<Vst::IConnectionPoint> (p.component);
    p.controllerPoint = queried<Vst::IConnectionPoint> (p.controller);

    // Connected only when both sides support IConnectionPoint; otherwise they stay unlinked.
    if (p.componentPoint != nullptr && p.controllerPoint != nullptr)
    {
        p.componentPoint->connect (p.controllerPoint);
        p.controllerPoint->connect (p.componentPoint);
    }

    // The controller starts from the component's state, as a host that
    // adds the plug-in does.
    {
        Steinberg::MemoryStream stream;

        if (p.component->getState (&stream) == kResultOk)
        {
            // getState leaves the position at the end, so without this rewind the controller would
            // read nothing.
            stream.seek (0, IBStream::kIBSeekSet, nullptr);
            p.controller->setComponentState (&stream);
        }
    }

    // A baseline, so readValuesIntoNextBlock later forwards only values that change after
    // creation.
    for (auto id : instance->automatableIds())
        p.readValues[id] = p.controller->getParamNormalized (id);

    return instance;
}

//==============================================================================
Vst3ProjectHost::Instance::~Instance()
{
    // Guards an Instance that never received its parts.
    if (parts == nullptr)
        return;

    auto& p = *parts;

    // Disconnected first, so neither side messages the other while they shut down.
    if (p.componentPoint != nullptr && p.controllerPoint != nullptr)
    {
        p.componentPoint->disconnect (p.controllerPoint);
        p.controllerPoint->disconnect (p.componentPoint);
    }

    p.componentPoint = nullptr;
    p.controllerPoint = nullptr;

    // The reverse of play()'s setup: processing stops before the component is deactivated.
    if (p.processing)
    {
        p.processor->setProcessing (false);
        p.component->setActive (false);
    }

    p.processor = nullptr;

    // Skipped when a test has already terminated the controller through terminateController.
    if (p.controller != nullptr && ! p.terminated)
        terminateController();

    // Terminated even when its initialize failed in create().
    if (p.component != nullptr)
        p.component->terminate();

    // Released only after both have been terminated.
    p.controller = nullptr;
    p.component = nullptr;
}

// The handler is detached before terminate, so calls the controller makes from then on no longer
// reach it; the Handler itself lives on while the plug-in still holds a reference.
void Vst3ProjectHost::Instance::terminateController()
{
    parts->terminated = true;
    parts->controller->setComponentHandler (nullptr);
    parts->controller->terminate();
}

// Loads state into the component, and into the controller only when controllerToo. The result is
// the controller's: false whenever controllerToo is false.
bool Vst3ProjectHost::Instance::restore (const MemoryBlock& state, bool controllerToo)
{
    // const_cast only meets the constructor's non-const parameter.
    Steinberg::MemoryStream stream (const_cast<void*> (state.getData()), (TSize) state.getSize());
    // The component's result is not checked.
    parts->component->setState (&stream);

    if (! controllerToo)
        return false;

    // Rewound so the controller reads the same bytes from the start.
    stream.seek (0, IBStream::kIBSeekSet, nullptr);
    return parts->controller->setComponentState (&stream) == kResultOk;
}

// The component's state bytes; if getState fails, the result is whatever the stream holds.
MemoryBlock Vst3ProjectHost::Instance::state()
{
    Steinberg::MemoryStream stream;
    parts->component->getState (&stream);
    return { stream.getData(), (size_t) stream.getSize() };
}

// Ids a host could automate: flagged automatable and not read-only, in the controller's own order.
std::vector<uint32> Vst3ProjectHost::Instance::automatableIds()
{
    std::vector<uint32> ids;

    for (int32 i = 0; i < parts->controller->getParameterCount(); ++i)
    {
        Vst::ParameterInfo info {};

        if (parts->controller->getParameterInfo (i, info) == kResultOk
            && (info.flags & Vst::ParameterInfo::kCanAutomate) != 0
            && (info.flags & Vst::ParameterInfo::kIsReadOnly) == 0)
            ids.push_back (info.id);
    }

    return ids;
}

// The first parameter flagged as bypass, or kNoParamId when there is none.
uint32 Vst3ProjectHost::Instance::bypassId()
{
    for (int32 i = 0; i < parts->controller->getParameterCount(); ++i)
    {
        Vst::ParameterInfo info {};

        if (parts->controller->getParameterInfo (i, info) == kResultOk && (info.flags & Vst::ParameterInfo::kIsBypass) != 0)
            return info.id;
    }

    return Vst::kNoParamId;
}

// Values are read from the controller, so a change queued for the processor but not set on the
// controller is not saved.
Vst3ProjectHost::Project Vst3ProjectHost::Instance::save()
{
    Project project;
    project.state = state();

    for (auto id : automatableIds())
        project.values[id] = parts->controller->getParamNormalized (id);

    return project;
}

// Values go to the controller directly and to the processor through one block played at once.
void Vst3ProjectHost::Instance::reopen (const Project& project, bool controllerToo)
{
    // The result of the restore is ignored.
    restore (project.state, controllerToo);

    // To the processor with the next block, and to the controller.
    for (auto& [id, value] : project.values)
    {
        parts->changesForNextBlock[id] = value;
        parts->controller->setParamNormalized (id, value);
    }

    play();
}

// The controller's normalized value, as a host would show it.
double Vst3ProjectHost::Instance::hostValue (uint32 id)
{
    return parts->controller->getParamNormalized (id);
}

// Reaches the controller only; the processor hears of it after readValuesIntoNextBlock and play().
void Vst3ProjectHost::Instance::setHostValue (uint32 id, double value)
{
    parts->controller->setParamNormalized (id, value);
}

// For example, if readValues holds 0.5 for an id and the controller now reports 0.7, then 0.7 is
// stored and queued. An unchanged id is not queued, and an id never read before is.
void Vst3ProjectHost::Instance::readValuesIntoNextBlock()
{
    for (auto id : automatableIds())
    {
        const auto value = parts->controller->getParamNormalized (id);
        auto known = parts->readValues.find (id);

        if (known == parts->readValues.end() || known->second != value)
        {
            parts->readValues[id] = value;
            parts->changesForNextBlock[id] = value;
        }
    }
}

// Queued for the processor only; the controller is not told.
void Vst3ProjectHost::Instance::changeWithNextBlock (uint32 id, double value)
{
    parts->changesForNextBlock[id] = value;
}

// The first call sets processing up; each call then processes one 512-sample block at 44100 Hz.
void Vst3ProjectHost::Instance::play (const std::vector<MidiMessage>& midi)
{
    auto& p = *parts;
    constexpr int blockSize = 512;

    if (! p.processing)
    {
        // When no processor is found, nothing plays and processing stays false, so the next call
        // tries the setup again.
        p.processor = queried<Vst::IAudioProcessor> (p.component);

        if (p.processor == nullptr)
            return;

        Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, blockSize, 44100.0 };
        p.processor->setupProcessing (setup);

        // Every audio and event bus, input and output, is activated while the component is still
        // inactive.
        for (auto type : { Vst::kAudio, Vst::kEvent })
            for (auto direction : { Vst::kInput, Vst::kOutput })
                for (int32 i = 0; i < p.component->getBusCount (type, direction); ++i)
                    p.component->activateBus (type, direction, i, true);

        p.component->setActive (true);
        p.processor->setProcessing (true);
        p.processing = true;
    }

    Events events;

    // Only SysEx and note-on messages become events, all at sample offset 0 on bus 0; every other
    // message is dropped.
    for (auto& m : midi)
    {
        Vst::Event e {};
        e.busIndex = 0;
        e.sampleOffset = 0;

        if (m.isSysEx())
        {
            e.type = Vst::Event::kDataEvent;
            e.data.type = Vst::DataEvent::kMidiSysEx;
            // The bytes between F0 and F7, as the framework passes them.
            e.data.bytes = m.getSysExData();
            // bytes point into m, which lives in midi until process returns.
            e.data.size = (uint32) m.getSysExDataSize();
        }
        else if (m.isNoteOn())
        {
            e.type = Vst::Event::kNoteOnEvent;
            // JUCE counts channels from 1 and VST3 from 0, so MIDI channel 1 becomes 0.
            e.noteOn.channel = (int16) (m.getChannel() - 1);
            e.noteOn.pitch = (int16) m.getNoteNumber();
            e.noteOn.velocity = m.getFloatVelocity();
            // -1 means the note carries no id.
            e.noteOn.noteId = -1;
        }
        else
        {
            continue;
        }

        events.events.push_back (e);
    }

    // Two channels of silence in and out; whatever the plug-in writes into out is discarded.
    AudioBuffer<float> in (2, blockSize), out (2, blockSize);
    in.clear();
    out.clear();
    // One stereo bus each way, whatever bus counts the component reported.
    Vst::AudioBusBuffers inputs {}, outputs {};
    inputs.numChannels = 2;
    inputs.channelBuffers32 = const_cast<float**> (in.getArrayOfWritePointers());
    outputs.numChannels = 2;
    outputs.channelBuffers32 = const_cast<float**> (out.getArrayOfWritePointers());

    Changes changes;

    for (auto& [id, value] : p.changesForNextBlock)
        changes.queues.emplace_back (id, value);

    // Cleared once copied, so each queued change reaches exactly one block.
    p.changesForNextBlock.clear();

    Vst::ProcessData data;
    data.processMode = Vst::kRealtime;
    data.symbolicSampleSize = Vst::kSample32;
    data.numSamples = blockSize;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &inputs;
    data.outputs = &outputs;
    data.inputEvents = &events;
    data.inputParameterChanges = &changes;
    // The result of process is not checked.
    p.processor->process (data);
}

// A copy taken under the handler's lock, so a test reads a consistent snapshot while the plug-in
// keeps calling.
Vst3ProjectHost::Told Vst3ProjectHost::Instance::told()
{
    const std::lock_guard l (parts->handler->lock);
    return parts->handler->told;
}

void Vst3ProjectHost::Instance::forgetTold()
{
    const std::lock_guard l (parts->handler->lock);
    parts->handler->told = {};
}

// Polls the condition every 5 ms. It is tested at least once, so a condition that already holds
// returns true even with a zero timeout.
bool Vst3ProjectHost::Instance::waitFor (std::function<bool()> condition, int timeoutMs)
{
    const auto end = Time::getMillisecondCounter() + (uint32) timeoutMs;

    while (! condition())
    {
        if (Time::getMillisecondCounter() > end)
            return false;

        Thread::sleep (5);
    }

    return true;
}

// The raw controller with no reference added, usable only while this instance holds it.
void* Vst3ProjectHost::Instance::editController()
{
    return parts->controller.get();
}

// The hook runs inside restartComponent before the call is recorded, on whatever thread the
// plug-in calls from.
void Vst3ProjectHost::Instance::onRestart (std::function<void (int)> work)
{
    parts->handler->beforeRestart = std::move (work);
}

// Set under the lock, because through() reads runCalls from the plug-in's threads.
void Vst3ProjectHost::Instance::runHandlerCallsThrough (std::function<void (const std::function<void()>&)> runner)
{
    const std::lock_guard l (parts->handler->lock);
    parts->handler->runCalls = std::move (runner);
}

//==============================================================================
void Vst3ProjectHost::freshHomeWithDirectAccess()
{
    // Empties the configuration, then sets "pluginMIDIPort" to "directAccess" in fresh preferences
    // and saves them, so a plug-in created afterwards reads that value.
    TestHome::wipeConfig();
    auto prefs = DataPaths::openPreferences ("Dulox Editor", "Dulox");
    prefs->setValue ("pluginMIDIPort", "directAccess");
    prefs->save();
}

juce::MemoryBlock Vst3ProjectHost::soundOf (const juce::MemoryBlock& state)
{
    // At most the first presetImageSize bytes of the state; a shorter state is returned whole.
    return { state.getData(), juce::jmin (state.getSize(), (size_t) SysexReader::presetImageSize) };
}

// Same ids, with each value within 1e-6. For example, {1: 0.5} matches {1: 0.5000005}, but {1:
// 0.5} against {1: 0.5, 2: 0} fails on size.
bool Vst3ProjectHost::sameValues (const Values& a, const Values& b)
{
    for (auto& [id, value] : a)
        if (b.count (id) == 0 || std::abs (b.at (id) - value) > 1.0e-6)
            return false;

    // Since every id of a was found in b, equal sizes mean b has no extra ids.
    return a.size() == b.size();
}
