/*
 * Keeps decoded images keyed by the address of their encoded data, not by its contents, in one
 * process-wide instance reached through SharedResourcePointer. find tries PictureRows first and
 * then the JUCE image formats. releaseUnused drops every image that no caller still holds.
 */
#include "PictureCache.h"
#include "PictureRows.h"

juce::Image PictureCache::get (const void* data, int size)
{
    juce::SharedResourcePointer<PictureCache> cache;
    return cache->find (data, size);
}

juce::Image PictureCache::find (const void* data, int size)
{
    // Null or empty data gives a null image, and nothing is cached for it; the same holds when
    // neither decoder succeeds.
    if (data == nullptr || size <= 0)
        return {};

    {
        const juce::ScopedLock sl (lock);

        if (const auto found = pictures.find (data); found != pictures.end())
            return found->second;
    }

    // Decoded outside the lock, so two pages decoding different pictures
    // do not wait for each other; straight into the image when it is a PNG.
    auto picture = PictureRows::decode (data, (size_t) size);

    if (! picture.isValid())
        picture = juce::ImageFileFormat::loadFrom (data, (size_t) size);

    if (! picture.isValid())
        return {};

    const juce::ScopedLock sl (lock);
    // If another thread cached the same address meanwhile, emplace keeps that image and returns
    // it, dropping this decode.
    return pictures.emplace (data, picture).first->second;
}

bool PictureCache::holds (const void* data)
{
    juce::SharedResourcePointer<PictureCache> cache;
    const juce::ScopedLock sl (cache->lock);
    return cache->pictures.count (data) > 0;
}

void PictureCache::releaseUnused()
{
    juce::SharedResourcePointer<PictureCache> cache;
    const juce::ScopedLock sl (cache->lock);

    // A reference count of 1 means only the map still holds the image.
    for (auto i = cache->pictures.begin(); i != cache->pictures.end();)
        i = i->second.getReferenceCount() <= 1 ? cache->pictures.erase (i) : std::next (i);
}
