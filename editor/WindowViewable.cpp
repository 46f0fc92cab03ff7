// On Linux and BSD, asks the X server whether a peer's native window is viewable; on other
// platforms the answer is true.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "WindowViewable.h"

bool WindowViewable::isViewable (juce::ComponentPeer& peer)
{
   #if JUCE_LINUX || JUCE_BSD
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();

    // Without an X window system or a display connection the state cannot be told, so the window
    // counts as viewable.
    if (windowSystem == nullptr || windowSystem->getDisplay() == nullptr)
        return true;

    XWindowAttributes attributes {};
    const juce::XWindowSystemUtilities::ScopedXLock lock;

    // A failed attribute query, which returns zero, also counts as viewable.
    if (juce::X11Symbols::getInstance()->xGetWindowAttributes (windowSystem->getDisplay(),
                                                               (::Window) (juce::pointer_sized_uint) peer.getNativeHandle(),
                                                               &attributes) == 0)
        return true;

    return attributes.map_state == IsViewable;
   #else
    juce::ignoreUnused (peer);
    return true;
   #endif
}
