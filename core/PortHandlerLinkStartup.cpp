#include "PortHandlerLinkStartup.h"
#include "ChildProgram.h"
#include "PortHandlerMessage.h"
#include "ResourceNames.h"
#include "UserWarning.h"
#include <juce_gui_basics/juce_gui_basics.h>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace juce;

PortHandlerLinkStartup::Settings& PortHandlerLinkStartup::settings()
{
    static Settings s;
    return s;
}

LinkMode PortHandlerLinkStartup::chooseMode (const String& preference, const HostInfo& host)
{
    if (preference == "directAccess")
        return LinkMode::directAccess;

    if (preference == "childProcess")
        return host.isAbletonLive() || host.isSonar() ? LinkMode::pipe : LinkMode::workerProcess;

    if (preference == "pipeConnection")
        return LinkMode::pipe;

    return LinkMode::directAccess;
}

//==============================================================================
File PortHandlerLinkStartup::programFile (const File& dataFolder, const String& modelName)
{
    return dataFolder.getChildFile (PortHandlerMessage::programNameFor (modelName) + "(x64).exe");
}

void PortHandlerLinkStartup::installProgramFiles (const File& dataFolder, const String& modelName)
{
    const auto programName = PortHandlerMessage::programNameFor (modelName);
    dataFolder.getChildFile (programName + ".exe").deleteFile();

    for (auto* architecture : { "(x64)", "(x86)" })
    {
        const auto file = dataFolder.getChildFile (programName + architecture + ".exe");
        const auto resourceName = ResourceNames::identifierForFileName (file.getFileName());
        int size = 0;
        const void* data = nullptr;

        if (auto& lookUp = settings().programData)
            data = lookUp (resourceName.toRawUTF8(), size);

        installProgram (file, data, data != nullptr ? (size_t) jmax (0, size) : 0);
    }
}

bool PortHandlerLinkStartup::holdsExactly (const File& file, const void* data, size_t size)
{
    if (! file.existsAsFile() || file.getSize() != (int64) size)
        return false;

    MemoryMappedFile mapped (file, MemoryMappedFile::readOnly);

    return mapped.getData() != nullptr && mapped.getSize() == size
            && std::memcmp (mapped.getData(), data, size) == 0;
}

bool PortHandlerLinkStartup::isCheckedProgram (const File& program)
{
    int size = 0;
    const void* data = nullptr;

    if (auto& lookUp = settings().programData)
        data = lookUp (ResourceNames::identifierForFileName (PortHandlerMessage::programNameFor ("Dulox") + "(x64).exe").toRawUTF8(), size);

    return data != nullptr && size > 0 && holdsExactly (program, data, (size_t) size);
}

bool PortHandlerLinkStartup::installProgram (const File& file, const void* data, size_t size)
{
    if (data == nullptr || size == 0)
        return file.deleteFile();

    // The folder is the user's own and writable: a file there is trusted
    // only when it holds the very bytes this plug-in carries, and is kept
    // for the user alone. A file whose mode cannot be set is not ours: it
    // is replaced.
    if (holdsExactly (file, data, size) && ::chmod (file.getFullPathName().toRawUTF8(), S_IRWXU) == 0)
        return true;

    if (! file.getParentDirectory().createDirectory())
        return false;

    const auto temporary = file.getSiblingFile ("." + file.getFileName() + "." + String::toHexString (Random().nextInt64()));

    {
        const auto path = temporary.getFullPathName();
        const int fd = ::open (path.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, S_IRWXU);

        if (fd < 0)
            return false;

        auto* bytes = static_cast<const char*> (data);
        size_t written = 0;

        while (written < size)
        {
            const auto n = ::write (fd, bytes + written, size - written);

            if (n <= 0)
                break;

            written += (size_t) n;
        }

        const bool complete = written == size && ::fchmod (fd, S_IRWXU) == 0 && ::fsync (fd) == 0;
        ::close (fd);

        if (! complete)
        {
            temporary.deleteFile();
            return false;
        }
    }

    if (::rename (temporary.getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()) != 0)
    {
        temporary.deleteFile();
        return false;
    }

    return true;
}

//==============================================================================
bool PortHandlerLinkStartup::startProgram (const File& program)
{
    if (! program.existsAsFile())
        return false;

    // Started directly, not through a shell: the path may hold any
    // character. The program is detached (its own session, its parent gone
    // at once) so that nothing in this process has to wait for it. A pipe
    // that closes on a successful exec tells whether it started.
    const auto path = program.getFullPathName().toStdString();
    const auto maxDescriptors = ChildProgram::maxDescriptors();
    int status[2];

    if (::pipe2 (status, O_CLOEXEC) != 0)
        return false;

    const auto child = ::fork();

    if (child < 0)
    {
        ::close (status[0]);
        ::close (status[1]);
        return false;
    }

    if (child == 0)
    {
        ::setsid();

        if (::fork() == 0)
        {
            // The program holds nothing of the host's: every descriptor
            // above the standard three goes, but for the status pipe, which
            // closes on exec by itself.
            ChildProgram::closeDescriptorsFrom (3, status[1], maxDescriptors);

            char* const argv[] = { const_cast<char*> (path.c_str()), nullptr };
            ::execv (path.c_str(), argv);
            const char failed = 1;
            [[maybe_unused]] const auto n = ::write (status[1], &failed, 1);
            ::_exit (127);
        }

        ::_exit (0);
    }

    ::close (status[1]);
    int ignored = 0;
    ::waitpid (child, &ignored, 0);

    char failed = 0;
    const auto n = ::read (status[0], &failed, 1);
    ::close (status[0]);
    return n == 0;
}

//==============================================================================
String PortHandlerLinkStartup::warningTitle (const String& modelName)
{
    return "Warning : Orvo " + modelName;
}

String PortHandlerLinkStartup::warningText (const String& modelName, const File& program)
{
    return " Could not connect to " + modelName + " MidiPortHandler !\nPlease make sure that the file \n"
             + program.getFullPathName()
             + " is present on your computer.\n\nThis warning can be disabled in preferences, by clicking on the Orvo logo.";
}

bool PortHandlerLinkStartup::warnIfAllowed (PreferencesFile& preferences, const String& modelName, const File& program)
{
    return warnIfAllowed (preferences, warningTitle (modelName), warningText (modelName, program));
}

bool PortHandlerLinkStartup::warnIfAllowed (PreferencesFile& preferences, const String& title, const String& text)
{
    if (preferences.containsKey ("MidiPortWarnings") && ! preferences.getBoolValue ("MidiPortWarnings"))
        return false;

    if (auto& show = settings().showWarning)
    {
        show (title, text);
        return true;
    }

    // Shown without holding up the host (the constructor goes on), and
    // only where a display exists: else the log and standard error have it.
    UserWarning::show (title, text);
    return true;
}
