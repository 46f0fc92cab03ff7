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

    // The system's runtime folder of the user (/run/user/<uid>) would come
    // before $XDG_RUNTIME_DIR: its root here holds none, unless a test makes
    // one.
    setenv ("DULOX_USER_RUNTIME_ROOT", getSystemRuntimeRoot().getFullPathName().toRawUTF8(), 1);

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

void TestHome::wipeConfig()
{
    getConfigHome().deleteRecursively();
    getConfigHome().createDirectory();
}
