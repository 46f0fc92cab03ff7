/*
 * Listens to the preferences file's problem broadcaster and shows the pending problems in one
 * warning dialog, separated by blank lines.
 */
#include "PreferencesNotice.h"
#include "PreferencesFile.h"

using namespace juce;

PreferencesNotice::PreferencesNotice (PreferencesFile* p, std::function<Dialogs&()> dialogs)
    : preferences (p), getDialogs (std::move (dialogs))
{
    // Without a preferences file nothing is registered, and the destructor skips the removal to
    // match.
    if (preferences == nullptr)
        return;

    preferences->problemsChanged.addChangeListener (this);

    // Problems met before this page existed (reading the file at start-up)
    // are told once the page is set up.
    preferences->problemsChanged.sendChangeMessage();
}

PreferencesNotice::~PreferencesNotice()
{
    if (preferences != nullptr)
        preferences->problemsChanged.removeChangeListener (this);
}

void PreferencesNotice::changeListenerCallback (ChangeBroadcaster*)
{
    // Taking the problems leaves none for another page, so each is shown once; an empty list,
    // already taken elsewhere, shows nothing.
    const auto problems = preferences->takeProblems();

    if (problems.isEmpty())
        return;

    getDialogs().showMessage (MessageBoxOptions().withIconType (MessageBoxIconType::WarningIcon)
                                                 .withTitle ("Warning : Orvo Dulox")
                                                 .withMessage (problems.joinIntoString ("\n\n"))
                                                 .withButton ("OK"),
                              nullptr);
}
