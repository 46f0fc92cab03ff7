#include "TestHome.h"
#include <cstdlib>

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
}

void TestHome::tearDown()
{
    if (home.isDirectory() && home.getFullPathName().startsWith ("/tmp/dulox-test-"))
        home.deleteRecursively();
}

File TestHome::getHome()        { return home; }
File TestHome::getConfigHome()  { return home.getChildFile ("config"); }

void TestHome::wipeConfig()
{
    getConfigHome().deleteRecursively();
    getConfigHome().createDirectory();
}
