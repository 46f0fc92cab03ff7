// What the overlays and the library page need of the editor that holds them:
// its library page, the page's button that receives the instrument's whole
// bank, and the warning that the library is out of step with the instrument.
// The editor implements it; an overlay finds it by casting its parent, the
// library page by looking for it among its parents.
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

    // Tells the user that the library no longer matches the instrument.
    virtual void warnAboutSync() {}
};
