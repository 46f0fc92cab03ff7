// The decoded pictures of the embedded artwork, shared by every page and
// editor of the process while a processor lives (each processor holds the
// cache through juce::SharedResourcePointer<PictureCache>).
//
// The framework's own image cache expires its pictures with a timer, and a
// host may unload the plug-in on a thread of its own while that timer runs;
// this cache keeps no timer: its pictures go with the last processor.
#pragma once

#include <juce_graphics/juce_graphics.h>
#include <map>

class PictureCache
{
public:
    // The picture encoded in the given bytes, decoded once while a cache is
    // held; callable from any thread. Invalid data gives an invalid image.
    static juce::Image get (const void* data, int size);

    // Whether the picture of these bytes is decoded in the cache now held,
    // and dropping the pictures nobody else holds (for the tests and for a
    // host short of memory).
    static bool holds (const void* data);
    static void releaseUnused();

private:
    juce::Image find (const void* data, int size);

    juce::CriticalSection lock;
    std::map<const void*, juce::Image> pictures;
};
