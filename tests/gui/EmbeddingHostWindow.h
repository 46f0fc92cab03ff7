// A host's own top-level X window with a component embedded in it the way
// the VST3 wrapper embeds a plug-in's editor (the component is put on the
// desktop as a child of the host's window). Like Ardour, the host closes
// and opens the window by unmapping and mapping its own window only: the
// embedded component and its window are left as they are. The window is the
// host's: made and mapped over a display connection of its own, as another
// process would, so the framework hears of it only through the X server.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class EmbeddingHostWindow
{
public:
    // Made unmapped, at (x, y) on the screen.
    EmbeddingHostWindow (int x, int y, int width, int height);
    ~EmbeddingHostWindow();

    // Puts the component into this window, at (0, 0).
    void embed (juce::Component& content);

    void map();
    void unmap();

    // The X window, for a plug-in view to be attached to.
    unsigned long nativeWindow() const noexcept   { return window; }

    // Samples of what the screen shows in the window's area (every 8th
    // pixel of every 8th row).
    std::vector<juce::uint32> sampleScreen() const;

    static bool displayAvailable();

    // Runs the message loop for a while and, after each turn, lets the
    // framework handle the X events its display connection has already
    // read. The framework handles its connection's events only when the
    // connection's socket turns readable, but its own calls that wait for
    // the server (the check for finished paints, pointer and geometry
    // queries) read every event that has arrived into the connection's
    // queue. The events the framework's own requests cause (a pointer it
    // warps, a window it moves) are read that way before the loop looks at
    // the socket, and then wait there until some other client makes the
    // server send something: on a busy machine, for good.
    static void runMessageLoop (int milliseconds);

    // Presses the first mouse button at a point of the window, moves the
    // pointer to another in small steps and lets go, through the X server's
    // test extension, as a user's mouse would (false when the server or the
    // system lacks it). Each step runs between steps as the host serves.
    bool drag (juce::Point<int> from, juce::Point<int> to, const std::function<void()>& betweenSteps);

    // The fraction of samples that differ between two samplings.
    static float differingFraction (const std::vector<juce::uint32>& a, const std::vector<juce::uint32>& b);

private:
    void* connection = nullptr;
    unsigned long window = 0;
    int left, top, width, height;
};
