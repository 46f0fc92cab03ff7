// Where, in a vertical filmstrip of equal frames, the frame for a slider's
// value starts, and how it is copied onto the slider. The knob and switch
// look-and-feels share these rules.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

struct FilmstripFrame
{
    // A continuous knob of 0..1: frame trunc (value x frames), limited to the
    // first and last frame.
    static int continuousSourceY (double value, int imageHeight, int frames)
    {
        const int frameHeight = imageHeight / frames;
        return clampToStrip (frameHeight * (int) (value * (double) frames), imageHeight, frameHeight);
    }

    // A knob whose range is spread over every frame: frame
    // trunc (value / (maximum - minimum) x frames), limited to the strip.
    static int rangedSourceY (double value, double minimum, double maximum, int imageHeight, int frames)
    {
        const int frameHeight = imageHeight / frames;
        const double range = maximum - minimum;
        return clampToStrip (frameHeight * (int) (value / range * (double) frames), imageHeight, frameHeight);
    }

    // A switch of N positions: the value is the frame number; not limited,
    // the slider's range keeps it inside.
    static int switchSourceY (double value, int imageHeight, int frames)
    {
        const int frameHeight = imageHeight / frames;
        return (int) (value * (double) frameHeight);
    }

    // Copies one frame, unscaled, to the slider's top-left corner.
    static void draw (juce::Graphics& g, const juce::Image& strip, int sourceY, int frames)
    {
        const int frameWidth = strip.getWidth();
        const int frameHeight = strip.getHeight() / frames;
        g.drawImage (strip, 0, 0, frameWidth, frameHeight, 0, sourceY, frameWidth, frameHeight, false);
    }

private:
    static int clampToStrip (int sourceY, int imageHeight, int frameHeight)
    {
        return juce::jlimit (0, juce::jmax (0, imageHeight - frameHeight), sourceY);
    }
};
