// The port-handler program as the tests run it: the product's application
// with ports the test describes (ScriptedMidiPorts.h) and these settings from
// the environment, so that tests running at the same time never share a pipe
// or the single-instance lock:
//
//   DULOX_PH_APP_NAME        application name (the single-instance key)
//   DULOX_PH_PIPE            pipe name
//   DULOX_PH_KEEPALIVE_MS    keep-alive interval
//   DULOX_PH_DEVICE_POLL_MS  device poll interval
//   DULOX_PH_STDERR          standard error is appended to this file
//   DULOX_PH_EXIT_DELAY_MS   a copy that serves waits this long as it ends
//   DULOX_PH_BUSY_AT_LOSS_MS the message thread is busy this long from the
//                            moment a worker's link is lost
//   DULOX_PH_MODEL           the instrument behind the kernel's bridge
//                            (ModelledInstrumentPorts.h) instead of scripted ports
//   DULOX_PH_HOLD_UNTIL      the message thread is busy from the start until
//                            this file exists (a minute at most), so no
//                            keep-alive comes before; a copy that does not
//                            serve is not held
//
// The log (DULOX_PH_LOG) also gets "start <pid> pipe|child" when the program
// begins to serve, "keep-alive <pid>" after each keep-alive tick and
// "exit <pid> <code>" when it ends; a second copy that ends at once logs only
// its exit.
#include "MidiPortHandlerApplication.h"
#include "ScriptedMidiPorts.h"
#include "ModelledInstrumentPorts.h"
#include <fcntl.h>
#include <unistd.h>

using namespace juce;

namespace
{
    String environment (const char* name)
    {
        auto* value = std::getenv (name);
        return value != nullptr ? String (value) : String();
    }

    class ProgramUnderTest final : public MidiPortHandlerApplication
    {
    public:
        using MidiPortHandlerApplication::MidiPortHandlerApplication;

        void initialise (const String& commandLine) override
        {
            // Queued before the program's start queues anything, so that no
            // timer of its own (the first keep-alive included) runs before
            // the hold, however late this thread gets to the queue.
            if (const auto hold = environment ("DULOX_PH_HOLD_UNTIL"); hold.isNotEmpty())
                MessageManager::callAsync ([this, hold]
                {
                    for (int i = 0; i < 12000 && isServing() && ! File (hold).exists(); ++i)
                        Thread::sleep (5);
                });

            MidiPortHandlerApplication::initialise (commandLine);

            if (isServing())
                ScriptedMidiPorts::log ("start " + String ((int) ::getpid()) + (commandLine.trim().isEmpty() ? " pipe" : " child"));
        }

        // The message thread may be busy when the link is lost (a device
        // being opened, say): it is, for this long, when the test asks.
        void handleConnectionLost() override
        {
            if (const auto busyMs = environment ("DULOX_PH_BUSY_AT_LOSS_MS").getIntValue(); busyMs > 0)
                MessageManager::callAsync ([busyMs] { Thread::sleep (busyMs); });

            MidiPortHandlerApplication::handleConnectionLost();
        }

        void timerCallback (int timerId) override
        {
            MidiPortHandlerApplication::timerCallback (timerId);

            if (timerId == keepAliveTimerId)
                ScriptedMidiPorts::log ("keep-alive " + String ((int) ::getpid()));
        }

        // A copy that serves may be slow to end: it keeps its ports and the
        // one-copy place a while longer.
        void shutdown() override
        {
            if (isServing())
                Thread::sleep (environment ("DULOX_PH_EXIT_DELAY_MS").getIntValue());

            MidiPortHandlerApplication::shutdown();
        }
    };

    JUCEApplicationBase* createProgram()
    {
        MidiPortHandlerApplication::Settings settings;

        if (auto name = environment ("DULOX_PH_APP_NAME"); name.isNotEmpty())
            settings.applicationName = name;

        if (auto pipe = environment ("DULOX_PH_PIPE"); pipe.isNotEmpty())
            settings.pipeName = pipe;

        if (auto interval = environment ("DULOX_PH_KEEPALIVE_MS").getIntValue(); interval > 0)
            settings.keepAliveIntervalMs = interval;

        if (auto interval = environment ("DULOX_PH_DEVICE_POLL_MS").getIntValue(); interval > 0)
            settings.devicePollIntervalMs = interval;

        return new ProgramUnderTest (settings);
    }
}

int main (int argc, char* argv[])
{
    if (auto path = environment ("DULOX_PH_STDERR"); path.isNotEmpty())
    {
        const int fd = ::open (path.toRawUTF8(), O_WRONLY | O_CREAT | O_APPEND, 0600);

        if (fd >= 0)
        {
            ::dup2 (fd, STDERR_FILENO);
            ::close (fd);
        }
    }

    const bool modelled = ModelledInstrumentPorts::isWanted();

    if (modelled)
        ModelledInstrumentPorts::install();
    else
        ScriptedMidiPorts::install();

    JUCEApplicationBase::createInstance = &createProgram;
    const int code = JUCEApplicationBase::main (argc, (const char**) argv);

    if (modelled)
        ModelledInstrumentPorts::uninstall();

    ScriptedMidiPorts::log ("exit " + String ((int) ::getpid()) + " " + String (code));
    return code;
}
