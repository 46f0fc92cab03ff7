#include "TestHome.h"
#include <cstdlib>
#include <sys/stat.h>

using namespace juce;

static File home;

void TestHome::setUp()
{
    char pattern[] = "/tmp/dulox-test-XXXXXX";
    auto* made = mkdtemp (pattern);
    jassert (made != nullptr);
    home = File (String (made));
    getConfigHome().createDirectory();

    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_CONFIG_HOME", getConfigHome().getFullPathName().toRawUTF8(), 1);

    // Pipes and locks of this process (and of the programs it starts) live
    // in a runtime folder of its own, so test processes never meet and
    // leave nothing behind.
    const auto runtime = getRuntimeHome().getFullPathName();
    mkdir (runtime.toRawUTF8(), 0700);
    setenv ("XDG_RUNTIME_DIR", runtime.toRawUTF8(), 1);

    // The programs' runtime folder is the system's folder of the user
    // (/run/user/<uid>) when there is one, else /tmp/dulox-<uid>: here both
    // roots are the test's own. The first holds no folder of the user's
    // unless a test makes one, so the folder is under the second, which is
    // open to all users as /tmp is.
    setenv ("DULOX_USER_RUNTIME_ROOT", getSystemRuntimeRoot().getFullPathName().toRawUTF8(), 1);
    const auto temp = getTempRoot().getFullPathName();
    mkdir (temp.toRawUTF8(), 0700);
    chmod (temp.toRawUTF8(), 01777);
    setenv ("DULOX_TEMP_ROOT", temp.toRawUTF8(), 1);

    const auto* display = getenv ("DISPLAY");

    if (display == nullptr || display[0] == 0)
        setenv ("DISPLAY", unreachableDisplay(), 1);
}

void TestHome::tearDown()
{
    if (home.isDirectory() && home.getFullPathName().startsWith ("/tmp/dulox-test-"))
        home.deleteRecursively();
}

File TestHome::getHome()        { return home; }
File TestHome::getConfigHome()  { return home.getChildFile ("config"); }
File TestHome::getRuntimeHome() { return home.getChildFile ("runtime"); }
File TestHome::getSystemRuntimeRoot() { return home.getChildFile ("system-runtime-root"); }
File TestHome::getTempRoot()          { return home.getChildFile ("tmp"); }

void TestHome::wipeConfig()
{
    getConfigHome().deleteRecursively();
    getConfigHome().createDirectory();
}
