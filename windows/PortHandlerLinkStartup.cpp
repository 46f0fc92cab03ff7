/*
 * Starts the plug-in's link to the external port-handler program. start reads the preferred mode
 * and resets the processor's link state. It then either hands a child launch to the processor or,
 * for a pipe, starts the program, connects to its pipe and keeps sending an init message for about
 * a second, recording the furthest stage reached. installProgramFiles writes the program bytes
 * supplied through settings().programData by way of a temporary file and a rename. One Settings
 * object, made on first use, lets a build supply that data, a pipe name and a warning display.
 */
#include "PortHandlerLinkStartup.h"
#include "OrvoPluginProcessor.h"
#include "PortHandlerMessage.h"
#include "ResourceNames.h"
#include <juce_gui_basics/juce_gui_basics.h>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace juce;

PortHandlerLinkStartup::Settings& PortHandlerLinkStartup::settings()
{
    // A function-local static: built on the first call and shared by every processor in the
    // process.
    static Settings s;
    return s;
}

// An empty or unknown preference falls back to directAccess.
PortHandlerLinkStartup::Mode PortHandlerLinkStartup::chooseMode (const String& preference, const HostInfo& host)
{
    if (preference == "directAccess")
        return directAccess;

    if (preference == "childProcess")
        return host.isAbletonLive() || host.isSonar() ? pipeConnection : childProcess;

    if (preference == "pipeConnection")
        return pipeConnection;

    return directAccess;
}

//==============================================================================
File PortHandlerLinkStartup::programFile (const File& dataFolder, const String& modelName)
{
    // Only the x64 name is started; for a program name "P" the file is "P(x64).exe" in the data
    // folder.
    return dataFolder.getChildFile (PortHandlerMessage::programNameFor (modelName) + "(x64).exe");
}

void PortHandlerLinkStartup::installProgramFiles (const File& dataFolder, const String& modelName)
{
    const auto programName = PortHandlerMessage::programNameFor (modelName);
    // The name without an architecture suffix is removed on every install.
    dataFolder.getChildFile (programName + ".exe").deleteFile();

    for (auto* architecture : { "(x64)", "(x86)" })
    {
        const auto file = dataFolder.getChildFile (programName + architecture + ".exe");
        const auto resourceName = ResourceNames::identifierForFileName (file.getFileName());
        int size = 0;
        const void* data = nullptr;

        // With no lookup set, or a name the lookup does not know, data stays null and
        // installProgram deletes that file.
        if (auto& lookUp = settings().programData)
            data = lookUp (resourceName.toRawUTF8(), size);

        // A negative size is clamped to 0, which also leads to deletion.
        installProgram (file, data, data != nullptr ? (size_t) jmax (0, size) : 0);
    }
}

bool PortHandlerLinkStartup::holdsExactly (const File& file, const void* data, size_t size)
{
    // The size is compared first, so a file of the wrong length is rejected without being mapped;
    // a mapping that fails counts as a mismatch.
    if (! file.existsAsFile() || file.getSize() != (int64) size)
        return false;

    MemoryMappedFile mapped (file, MemoryMappedFile::readOnly);

    return mapped.getData() != nullptr && mapped.getSize() == size
            && std::memcmp (mapped.getData(), data, size) == 0;
}

bool PortHandlerLinkStartup::installProgram (const File& file, const void* data, size_t size)
{
    // Deleting a file that is already absent also returns true in JUCE.
    if (data == nullptr || size == 0)
        return file.deleteFile();

    // The folder is the user's own and writable: a file there is trusted
    // only when it holds the very bytes this plug-in carries.
    if (holdsExactly (file, data, size) && ::access (file.getFullPathName().toRawUTF8(), X_OK) == 0)
        return true;

    if (! file.getParentDirectory().createDirectory())
        return false;

    // A hidden sibling with a random hex suffix stays in the same folder, so the rename below
    // stays on one file system.
    const auto temporary = file.getSiblingFile ("." + file.getFileName() + "." + String::toHexString (Random().nextInt64()));

    {
        const auto path = temporary.getFullPathName();
        // O_EXCL and O_NOFOLLOW make the open fail when any file or symlink already has this name,
        // instead of writing through it.
        const int fd = ::open (path.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, S_IRWXU);

        if (fd < 0)
            return false;

        auto* bytes = static_cast<const char*> (data);
        size_t written = 0;

        // Short writes are resumed from where they stopped; a zero or failed write ends the loop,
        // and the size check below then discards the file.
        while (written < size)
        {
            const auto n = ::write (fd, bytes + written, size - written);

            if (n <= 0)
                break;

            written += (size_t) n;
        }

        // fchmod sets owner-only rwx whatever the umask did, and fsync puts the bytes on disk
        // before the final name points at them.
        const bool complete = written == size && ::fchmod (fd, S_IRWXU) == 0 && ::fsync (fd) == 0;
        ::close (fd);

        if (! complete)
        {
            temporary.deleteFile();
            return false;
        }
    }

    // rename replaces an existing file in one step, so the final name holds either the old bytes
    // or all of the new ones.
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

        // The grandchild runs the program; the intermediate child exits at once, so waitpid below
        // returns promptly and the program is left without this process as parent.
        if (::fork() == 0)
        {
            char* const argv[] = { const_cast<char*> (path.c_str()), nullptr };
            ::execv (path.c_str(), argv);
            // Reached only when execv fails: one byte on the status pipe reports it.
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
    // read returns only when every write end is closed: the parent's is closed above, the
    // intermediate child has exited, and the grandchild's closes on exec or exit. End of file (0)
    // means exec succeeded; one byte means it failed.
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

    // A missing key means warnings are on; only an explicit false turns them off.
    if (prefs.containsKey ("MidiPortWarnings") && ! prefs.getBoolValue ("MidiPortWarnings"))
        return false;

    if (OrvoPluginAudioProcessor::getNumLiveInstances() < 1)
        return false;

    const auto title = warningTitle (processor.modelName);
    const auto text = warningText (processor.modelName, program);

    // A display set in settings replaces the native message box.
    if (auto& show = settings().showWarning)
    {
        show (title, text);
        return true;
    }

    // Shown without holding up the host: the constructor goes on.
    NativeMessageBox::showAsync (MessageBoxOptions().withIconType (MessageBoxIconType::WarningIcon)
                                                    .withTitle (title)
                                                    .withMessage (text)
                                                    .withButton ("OK"),
                                 nullptr);
    return true;
}

//==============================================================================
PortHandlerLinkStartup::Stage PortHandlerLinkStartup::start (OrvoPluginAudioProcessor& processor)
{
    const auto mode = chooseMode (processor.preferences->getValue ("pluginMIDIPort"), processor.hostType);
    const auto program = programFile (processor.dataFolder, processor.modelName);

    // Reset before any branch, so every path starts from direct access and no connection.
    processor.connectionMode = directAccess;
    processor.portHandlerConnected = false;

    if (mode == childProcess)
    {
        processor.launchPortHandlerChild (program, PortHandlerMessage::linkIdFor (processor.modelName));
        return none;
    }

    if (mode != pipeConnection)
        return none;

    // A non-empty name in settings overrides the one derived from the model name.
    const auto pipeName = settings().pipeName.isNotEmpty() ? settings().pipeName
                                                           : PortHandlerMessage::pipeNameFor (processor.modelName);
    auto stage = none;

    if (program.existsAsFile())
        stage = programPresent;

    // A later success overwrites stage, so a pipe found from an already running program still
    // reaches pipeConnected even when startProgram fails.
    const bool started = startProgram (program);

    if (started)
        stage = programStarted;

    // One attempt. A program this step has just started is given the time
    // it needs to make its pipe.
    if (processor.connectPortHandlerPipe (pipeName, started ? 3000 : 50))
        stage = pipeConnected;

    const auto init = ValueTree (PortHandlerMessage::init);

    // The first send goes out at once and then every 10 ms; the loop stops once elapsed passes
    // 1000, after 101 failed sends.
    for (int elapsed = 0;;)
    {
        if (processor.sendToPortHandler (init))
        {
            stage = initDelivered;
            break;
        }

        Time::waitForMillisecondCounter (Time::getMillisecondCounter() + 10);
        elapsed += 10;

        if (elapsed > 1000)
            break;
    }

    processor.portHandlerStage = stage;

    // Only stages that compare below programStarted lead here, and warnIfAllowed still checks the
    // preference and the number of live instances.
    if (stage < programStarted)
        warnIfAllowed (processor, program);

    return stage;
}
