// What the overlays need of the editor they cover: its library page, and the
// page's button that receives the instrument's whole bank. The editor
// implements it; an overlay finds it by casting its parent.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class EditorLibraryAccess
{
public:
    virtual ~EditorLibraryAccess() = default;

    // The library page, or null while there is none.
    virtual juce::Component* getLibraryPage() = 0;

    // The library page's receive-bank button, or null while there is none.
    virtual juce::Button* getReceiveBankButton() = 0;
};
