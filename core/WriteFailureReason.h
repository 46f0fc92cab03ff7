// Why a file could not be written into a folder, told after the fact from
// what the folder's disk says now, in the words SafeFile uses ("the disk is
// full"), for writes whose own error was not kept.
#pragma once

#include <juce_core/juce_core.h>

namespace WriteFailureReason
{
    juce::String forFolder (const juce::File& folder);
}
