#include "PortHandlerLinkStartup.h"
#include "ChildProgram.h"
#include "OrvoPluginProcessor.h"
#include "PortHandlerMessage.h"
#include "PortHandlerPipe.h"
#include "ResourceNames.h"
#include "RuntimeFolder.h"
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

bool PortHandlerLinkStartup::warnIfAllowed (OrvoPluginAudioProcessor& processor, const File& program)
{
    auto& prefs = *processor.preferences;

    if (prefs.containsKey ("MidiPortWarnings") && ! prefs.getBoolValue ("MidiPortWarnings"))
        return false;

    if (OrvoPluginAudioProcessor::getNumLiveInstances() < 1)
        return false;

    const auto title = warningTitle (processor.modelName);
    const auto text = warningText (processor.modelName, program);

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

//==============================================================================
PortHandlerLinkStartup::Stage PortHandlerLinkStartup::start (OrvoPluginAudioProcessor& processor)
{
    const auto mode = chooseMode (processor.preferences->getValue ("pluginMIDIPort"), processor.hostType);
    const auto program = programFile (processor.dataFolder, processor.modelName);

    processor.connectionMode = LinkMode::directAccess;
    processor.portHandlerConnected = false;

    // Without a runtime folder of the user's own there is no pipe and no
    // worker link: the instance cannot link, and the user is told why.
    String runtimeProblem;
    const bool runtimeRefused = (mode == LinkMode::workerProcess || mode == LinkMode::pipe)
                                  && RuntimeFolder::get (&runtimeProblem) == File();

    if (runtimeRefused)
        UserWarning::log (warningTitle (processor.modelName), "No link to the MidiPortHandler: " + runtimeProblem);

    // A program file that is there but is not the program this build
    // carries (one that could not be written over) is never run, and the
    // user is told in either mode.
    const bool foreignFile = (mode == LinkMode::workerProcess || mode == LinkMode::pipe)
                               && program.existsAsFile() && ! isCheckedProgram (program);

    if (mode == LinkMode::workerProcess)
    {
        processor.launchPortHandlerChild (program, PortHandlerMessage::linkIdFor (processor.modelName));

        if (foreignFile || runtimeRefused)
            warnIfAllowed (processor, program);

        return none;
    }

    if (mode != LinkMode::pipe)
        return none;

    const auto pipeName = settings().pipeName.isNotEmpty() ? settings().pipeName
                                                           : PortHandlerMessage::pipeNameFor (processor.modelName);
    auto stage = none;

    // The whole step holds the host's thread for about the budget at most.
    const auto deadline = Time::getMillisecondCounter() + (uint32) jmax (0, settings().startupBudgetMs);
    const auto remaining = [deadline]
    {
        const auto now = Time::getMillisecondCounter();
        return now < deadline ? (int) (deadline - now) : 0;
    };

    if (program.existsAsFile())
        stage = programPresent;

    processor.setPortHandlerProgram (program);

    // Only the very program this build carries is run. A file that fails
    // the check counts as missing: only a copy of the program that already
    // serves the pipe can still be reached, else the user is warned.
    const bool started = ! foreignFile && program.existsAsFile() && isCheckedProgram (program) && startProgram (program);

    if (started)
        stage = programStarted;

    // One attempt. A program this step has just started is given what is
    // left of the budget to make its pipe.
    if (processor.connectPortHandlerPipe (pipeName, started ? remaining() : 50))
        stage = pipeConnected;

    const auto init = ValueTree (PortHandlerMessage::init);

    while (processor.isConnected())
    {
        if (processor.sendToPortHandlerAndWait (init, jmax (10, remaining())))
        {
            stage = initDelivered;
            break;
        }

        if (remaining() <= 0)
            break;

        Time::waitForMillisecondCounter (Time::getMillisecondCounter() + 10);
    }

    processor.portHandlerStage = stage;

    // A program started here that has not made its pipe within the budget
    // is still looked for, from the message loop, without holding up the
    // host. An instance that finds the pipe held by another one stays
    // without a link, as at once: it does not go on looking, or it would take
    // the link as soon as the holder leaves, though it does not hold the
    // active place, and keep the program from ending for the next holder.
    if (stage == programStarted)
    {
        PortHandlerPipe::ClientLock probe;
        const bool heldByAnother = PortHandlerPipe::serverIsRunning (pipeName) && ! probe.tryAcquire (pipeName);

        if (! heldByAnother)
            processor.lookForStartedProgramsPipe();
    }

    if (stage < programStarted || foreignFile || runtimeRefused)
        warnIfAllowed (processor, program);

    return stage;
}
