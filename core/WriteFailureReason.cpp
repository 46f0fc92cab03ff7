#include "WriteFailureReason.h"
#include "SafeFile.h"
#include <cerrno>

juce::String WriteFailureReason::forFolder (const juce::File& folder)
{
    if (! folder.isDirectory())
        return SafeFile::describeError (ENOENT);

    if (! folder.hasWriteAccess())
        return SafeFile::describeError (EACCES);

    // Not room for a small file and its temporary copy: two blocks.
    if (folder.getBytesFreeOnVolume() < 8192)
        return SafeFile::describeError (ENOSPC);

    return "the file could not be written";
}
