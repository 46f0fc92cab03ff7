// The folder for files that belong to the user's running programs (locks,
// sockets): "$XDG_RUNTIME_DIR/Dulox" when the system gives a runtime folder,
// else "/tmp/Dulox-<user id>". It is created with mode 0700 and used only
// when it is a real folder owned by the user that no one else may write to.
#pragma once

#include <juce_core/juce_core.h>

namespace UserRuntimeFolder
{
    // The folder, created if missing; an invalid File (and the reason in
    // whyNot) when it cannot be made or is not safe to use.
    juce::File get (juce::String* whyNot = nullptr);
}
