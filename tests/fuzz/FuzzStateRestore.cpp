// Arbitrary bytes handed to the processor as a saved state.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& p = fuzzing::processor();
    p.instanceIsActive = true;
    p.setStateInformation (data, (int) size);

    // Whatever was restored, the processor saves a well-formed state again.
    juce::MemoryBlock saved;
    p.getStateInformation (saved);

    if (saved.getSize() != 434 || ! PluginAudioProcessor::isWellFormedPresetImage (static_cast<const juce::uint8*> (saved.getData()), 381))
        __builtin_trap();

    fuzzing::checkParametersInRange (p);

    return 0;
}
