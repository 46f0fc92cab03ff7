/*
 * Treats two paths as the same when they match exactly, or when they match after every maker
 * folder name in each loses its last character.
 */
#include "PathNormaliser.h"
#include "DataPaths.h"

using namespace juce;

String PathNormaliser::withoutMakerDot (const String& path)
{
    const String withDot (DataPaths::makerFolderName);
    return path.replace (withDot, withDot.dropLastCharacters (1));
}

bool PathNormaliser::samePath (const String& a, const String& b)
{
    // Two empty paths never match.
    if (a.isEmpty() || b.isEmpty())
        return false;

    return a == b || withoutMakerDot (a) == withoutMakerDot (b);
}

bool PathNormaliser::samePath (const File& a, const File& b)
{
    return samePath (a.getFullPathName(), b.getFullPathName());
}
