#include "FakeMidiPorts.h"
#include "MidiOutputSender.h"

using namespace juce;

namespace
{
    struct Input final : MidiInputPort
    {
        explicit Input (std::shared_ptr<FakeMidiPorts::State> s) : state (std::move (s)) { ++state->liveInputs; }
        ~Input() override { const ScopedLock sl (state->lock); --state->liveInputs; state->inputCallback = nullptr; }
        void start() override {}
        void stop() override {}
        std::shared_ptr<FakeMidiPorts::State> state;
    };

    struct Output final : MidiOutputPort
    {
        explicit Output (std::shared_ptr<FakeMidiPorts::State> s) : state (std::move (s)) { ++state->liveOutputs; }
        ~Output() override { --state->liveOutputs; }
        void sendMessageNow (const MidiMessage& m) override { const ScopedLock sl (state->lock); state->sent.push_back (m); }
        std::shared_ptr<FakeMidiPorts::State> state;
    };

    struct Backend final : MidiPortBackend
    {
        explicit Backend (std::shared_ptr<FakeMidiPorts::State> s) : state (std::move (s)) {}

        StringArray getInputNames() override  { const ScopedLock sl (state->lock); return listedInputs = state->inputNames; }
        StringArray getOutputNames() override { const ScopedLock sl (state->lock); return listedOutputs = state->outputNames; }

        std::unique_ptr<MidiInputPort> openInput (int index, MidiInputCallback* callback) override
        {
            const ScopedLock sl (state->lock);

            if (! isPositiveAndBelow (index, listedInputs.size()))
                return {};

            state->openedInputs.add (listedInputs[index]);
            state->openedInputIndexes.add (index);
            state->inputCallback = callback;
            return std::make_unique<Input> (state);
        }

        std::unique_ptr<MidiOutputPort> openOutput (int index) override
        {
            const ScopedLock sl (state->lock);

            if (! isPositiveAndBelow (index, listedOutputs.size()))
                return {};

            state->openedOutputs.add (listedOutputs[index]);
            state->openedOutputIndexes.add (index);
            return std::make_unique<Output> (state);
        }

        std::shared_ptr<FakeMidiPorts::State> state;
        StringArray listedInputs, listedOutputs;
    };
}

FakeMidiPorts::FakeMidiPorts()
{
    MidiPortBackend::setFactory ([s = state] { return std::make_unique<Backend> (s); });
}

FakeMidiPorts::~FakeMidiPorts()
{
    MidiPortBackend::setFactory (nullptr);
}

void FakeMidiPorts::setPorts (const StringArray& inputs, const StringArray& outputs)
{
    const ScopedLock sl (state->lock);
    state->inputNames = inputs;
    state->outputNames = outputs;
}

std::vector<MidiMessage> FakeMidiPorts::takeSent()
{
    // Messages leave on the processors' sender threads.
    MidiOutputSender::waitUntilAllSent (10000);
    const ScopedLock sl (state->lock);
    auto result = std::move (state->sent);
    state->sent.clear();
    return result;
}
