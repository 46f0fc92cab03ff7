#include "CopyNaming.h"

using namespace juce;

String CopyNaming::stripCopySuffix (const String& name)
{
    const int at = name.toLowerCase().lastIndexOf (" copy");
    return at >= 0 ? name.substring (0, at) : name;
}

File CopyNaming::findFreeName (const File& folder, const String& firstName, const String& extension)
{
    auto candidate = folder.getChildFile (firstName);

    // A folder of that name blocks the name as much as a file does: nothing
    // may be written over either.
    for (int n = 1; candidate.exists(); ++n)
        candidate = folder.getChildFile (stripCopySuffix (candidate.getFileNameWithoutExtension())
                                           + " copy " + String (n) + extension);

    return candidate;
}
