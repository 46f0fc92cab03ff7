/*
 * Implements the GuiTest helpers. pumpUntil drives the message loop in 2 ms slices until a
 * condition holds or a deadline passes, and pumpFor builds on it. render and snapshot make ARGB
 * images that the pixel probes (areaHasColour, inkRows, samePixels) read. press and deliverKey
 * feed input to components directly rather than through a window, and savePicture writes PNGs for
 * a person to inspect.
 */
#include "GuiTestUtils.h"
#include <gtest/gtest.h>

using namespace juce;

namespace GuiTest
{
    // The condition is checked before each slice, so one that already holds returns true without
    // running the loop; the deadline is checked only after a false result.
    bool pumpUntil (const std::function<bool()>& condition, int timeoutMs)
    {
        const auto end = Time::getMillisecondCounterHiRes() + timeoutMs;

        while (! condition())
        {
            if (Time::getMillisecondCounterHiRes() > end)
                return false;

            // Runs at most 2 ms at a time, so the condition is checked often.
            MessageManager::getInstance()->runDispatchLoopUntil (2);
        }

        return true;
    }

    void pumpFor (int ms)
    {
        // A condition that never holds makes the loop run for the whole time.
        pumpUntil ([] { return false; }, ms);
    }

    Image snapshot (Component& c)
    {
        // Converted to ARGB so that pixel reads see the same format as the images from render.
        return c.createComponentSnapshot (c.getLocalBounds()).convertedToFormat (Image::ARGB);
    }

    Image render (int width, int height, Colour background, const std::function<void (Graphics&)>& draw)
    {
        Image image (Image::ARGB, width, height, true);
        Graphics g (image);
        g.fillAll (background);
        draw (g);
        return image;
    }

    // Compares only red, green and blue, each within the tolerance; alpha is ignored.
    static bool near (Colour a, Colour b, int tolerance)
    {
        return std::abs (a.getRed() - b.getRed()) <= tolerance
            && std::abs (a.getGreen() - b.getGreen()) <= tolerance
            && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
    }

    bool areaHasColour (const Image& image, Rectangle<int> area, Colour colour, int tolerance)
    {
        // An area reaching past the image is clipped, so no pixel outside it is read.
        area = area.getIntersection (image.getBounds());

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (near (image.getPixelAt (x, y), colour, tolerance))
                    return true;

        return false;
    }

    // Only the first matching pixel of each row is needed; top is the first row with a match and
    // bottom is the row after the last one, so matches on rows 3 and 7 give [3, 8) even when the
    // rows between have none.
    Range<int> inkRows (const Image& image, Colour colour, int tolerance)
    {
        int top = -1, bottom = -1;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (near (image.getPixelAt (x, y), colour, tolerance))
                {
                    if (top < 0)
                        top = y;

                    bottom = y + 1;
                    break;
                }

        return top < 0 ? Range<int>() : Range<int> (top, bottom);
    }

    bool samePixels (const Image& a, const Image& b)
    {
        if (a.getBounds() != b.getBounds())
            return false;

        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y).getARGB() != b.getPixelAt (x, y).getARGB())
                    return false;

        return true;
    }

    void press (Component& c, Point<int> position, ModifierKeys mods)
    {
        // Without a button flag the event would carry no pressed button, so the left button is
        // added.
        if (! mods.isAnyMouseButtonDown())
            mods = mods.withFlags (ModifierKeys::leftButtonModifier);

        const auto now = Time::getCurrentTime();
        const auto pos = position.toFloat();
        // The component is both the event component and the originator, with one click and the
        // same time and position for the press and the mouse-down.
        const MouseEvent event (Desktop::getInstance().getMainMouseSource(), pos, mods,
                                MouseInputSource::defaultPressure, MouseInputSource::defaultOrientation,
                                MouseInputSource::defaultRotation, MouseInputSource::defaultTiltX,
                                MouseInputSource::defaultTiltY, &c, &c, now, pos, now, 1, false);
        // mouseDown is called directly, so nothing passes through a peer, hit-testing or mouse
        // listeners.
        c.mouseDown (event);
    }

    Component* deliverKey (Component& focused, const KeyPress& key)
    {
        // Stops at the first component whose keyPressed returns true; returns null when no
        // component up to the top takes the key.
        for (auto* target = &focused; target != nullptr; target = target->getParentComponent())
            if (target->keyPressed (key))
                return target;

        return nullptr;
    }

    File savePicture (const Image& image, const String& name)
    {
        const File folder (DULOX_PICTURES_DIR);
        folder.createDirectory();
        auto file = folder.getChildFile (name + ".png");
        // JUCE's FileOutputStream writes at the end of an existing file, so an older picture is
        // deleted first.
        file.deleteFile();

        FileOutputStream out (file);
        EXPECT_TRUE (out.openedOk()) << file.getFullPathName();
        EXPECT_TRUE (PNGImageFormat().writeImageToStream (image, out));
        return file;
    }
}
