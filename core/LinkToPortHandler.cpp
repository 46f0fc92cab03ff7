#include "LinkToPortHandler.h"
#include "PortHandlerMessage.h"
#include "RuntimeFolder.h"
#include "SingleInstanceLock.h"
#include "UserWarning.h"
#include <algorithm>
#include <unistd.h>

using namespace juce;

LinkToPortHandler::LinkToPortHandler (Owner& o) : owner (o) {}

LinkToPortHandler::~LinkToPortHandler()
{
    shutDown();
}

//==============================================================================
PortHandlerLinkStartup::Stage LinkToPortHandler::start (const String& preference, const HostInfo& host,
                                                      const File& dataFolder, const String& modelName)
{
    using Startup = PortHandlerLinkStartup;
    const auto chosen = Startup::chooseMode (preference, host);
    const auto programFile = Startup::programFile (dataFolder, modelName);

    mode = LinkMode::directAccess;
    up = false;

    // Without a runtime folder of the user's own there is no pipe and no
    // worker link: the instance cannot link, and the user is told why.
    String runtimeProblem;
    const bool runtimeRefused = (chosen == LinkMode::workerProcess || chosen == LinkMode::pipe)
                                  && RuntimeFolder::get (&runtimeProblem) == File();

    if (runtimeRefused)
        UserWarning::log (Startup::warningTitle (modelName), "No link to the MidiPortHandler: " + runtimeProblem);

    // A program file that is there but is not the program this build
    // carries (one that could not be written over) is never run, and the
    // user is told in either mode.
    const bool foreignFile = (chosen == LinkMode::workerProcess || chosen == LinkMode::pipe)
                               && programFile.existsAsFile() && ! Startup::isCheckedProgram (programFile);

    if (chosen == LinkMode::workerProcess)
    {
        launchWorker (programFile, PortHandlerMessage::linkIdFor (modelName), true);

        if (foreignFile || runtimeRefused)
            owner.warnAboutLink (programFile);

        return Startup::none;
    }

    if (chosen != LinkMode::pipe)
        return Startup::none;

    const auto name = Startup::settings().pipeName.isNotEmpty() ? Startup::settings().pipeName
                                                                 : PortHandlerMessage::pipeNameFor (modelName);
    auto reached = Startup::none;
    const auto began = Time::getMillisecondCounter();

    // The whole step holds the host's thread for about the budget at most.
    const auto deadline = Time::getMillisecondCounter() + (uint32) jmax (0, Startup::settings().startupBudgetMs);
    const auto remaining = [deadline]
    {
        const auto now = Time::getMillisecondCounter();
        return now < deadline ? (int) (deadline - now) : 0;
    };

    if (programFile.existsAsFile())
        reached = Startup::programPresent;

    setProgram (programFile);

    // Only the very program this build carries is run. A file that fails
    // the check counts as missing: only a copy of the program that already
    // serves the pipe can still be reached, else the user is warned.
    const bool started = ! foreignFile && programFile.existsAsFile() && Startup::isCheckedProgram (programFile)
                          && Startup::startProgram (programFile);

    if (started)
        reached = Startup::programStarted;

    // One attempt. A program this step has just started is given what is
    // left of the budget to make its pipe.
    if (connectPipe (name, started ? remaining() : 50, true))
        reached = Startup::pipeConnected;

    const auto init = ValueTree (PortHandlerMessage::init);

    while (isConnected())
    {
        if (sendAndWait (init, jmax (10, remaining())))
        {
            reached = Startup::initDelivered;
            break;
        }

        if (remaining() <= 0)
            break;

        Time::waitForMillisecondCounter (Time::getMillisecondCounter() + 10);
    }

    stage = reached;
    startupMs = (int) (Time::getMillisecondCounter() - began);

    // A program started here that has not made its pipe within the budget
    // is still looked for, from the message loop, without holding up the
    // host. An instance that finds the pipe held by another one stays
    // without a link, as at once: it does not go on looking, or it would take
    // the link as soon as the holder leaves, though it does not hold the
    // active place, and keep the program from ending for the next holder.
    if (reached == Startup::programStarted)
    {
        PortHandlerPipe::ClientLock probe;
        const bool heldByAnother = PortHandlerPipe::serverIsRunning (name) && ! probe.tryAcquire (name);

        if (! heldByAnother)
            relauncher.lookForPipe (false);
    }

    if (reached < Startup::programStarted || foreignFile || runtimeRefused)
        owner.warnAboutLink (programFile);

    return reached;
}

bool LinkToPortHandler::connectPipe (const String& name, int waitForServerMs, bool ownerAsksForPorts)
{
    mode = LinkMode::pipe;
    shutDownBegun = false;
    up = false;
    ++connections;
    portsFollow = ownerAsksForPorts;
    pipeName = name;

    // FIFOs outlive a program that crashed: connect only while a program
    // reads them. From the look until both ends are open the connecting lock
    // is held: a program that finds nobody connected does not end meanwhile
    // (see PortHandlerPipe::connectingLockKey).
    const auto end = Time::getMillisecondCounter() + (uint32) jmax (0, waitForServerMs);
    SingleInstanceLock connecting (PortHandlerPipe::connectingLockKey (name));

    while (! (connecting.tryAcquire() && PortHandlerPipe::serverIsRunning (name)))
    {
        connecting.release();

        if (Time::getMillisecondCounter() >= end)
            return false;

        Thread::sleep (10);
    }

    // The program serves one instance at a time.
    if (! pipeClientLock.tryAcquire (name))
        return false;

    if (auto& pause = PortHandlerLinkStartup::settings().beforeOpeningPipe)
        pause();

    // Reads wait as long as the program stays quiet (its keep-alive comes
    // every 10 s); every write has its own time-out.
    const auto now = Time::getMillisecondCounter();
    up = connectToPipe (name, now < end ? (int) (end - now) : 0);

    if (up)
        sender.open();
    else
        pipeClientLock.release();

    return up;
}

bool LinkToPortHandler::launchWorker (const File& programFile, const String& id, bool ownerAsksForPorts)
{
    mode = LinkMode::workerProcess;
    shutDownBegun = false;
    up = false;
    ++connections;
    portsFollow = ownerAsksForPorts;
    program = programFile;
    linkId = id;

    // Only the program this build carries is run. The framework reports a
    // start even when the file cannot run.
    up = PortHandlerLinkStartup::isCheckedProgram (programFile)
          && ::access (programFile.getFullPathName().toRawUTF8(), X_OK) == 0
          && launchWorkerProcess (programFile, id, PortHandlerLinkStartup::settings().workerLinkTimeoutMs, 0);

    if (up)
        sender.open();

    return up;
}

void LinkToPortHandler::setProgram (const File& programFile)
{
    program = programFile;
}

//==============================================================================
bool LinkToPortHandler::send (const ValueTree& message)
{
    if (mode == LinkMode::directAccess)
        return false;

    return sender.send (PortHandlerMessage::encode (message)) != 0;
}

bool LinkToPortHandler::sendAndWait (const ValueTree& message, int waitMs)
{
    if (mode == LinkMode::directAccess)
        return false;

    return sender.waitUntilWritten (sender.send (PortHandlerMessage::encode (message)), waitMs);
}

bool LinkToPortHandler::requestPort (bool isInput, const String& name)
{
    // The reply takes the oldest request of its direction: the request is
    // handed over and noted as one step.
    const ScopedLock sl (pendingOpenLock);

    if (! send (ValueTree (isInput ? "openMidiIn" : "openMidiOut", { { "name", name } })))
        return false;

    (isInput ? pendingInputNames : pendingOutputNames).add (name);
    return true;
}

bool LinkToPortHandler::write (const MemoryBlock& payload)
{
    // On the link's sender thread: a program that is slow to read costs
    // time here and nowhere else, up to the link's time-out.
    if (mode == LinkMode::pipe)
        return sendMessage (payload, timeoutMs);

    if (mode == LinkMode::workerProcess)
        return up && sendMessageToWorker (payload);

    return false;
}

//==============================================================================
void LinkToPortHandler::messageReceived (const MemoryBlock& message)
{
    payloadArrived (message);
}

void LinkToPortHandler::handleMessageFromWorker (const MemoryBlock& message)
{
    payloadArrived (message);
}

void LinkToPortHandler::payloadArrived (const MemoryBlock& payload)
{
    if (shutDownBegun)
        return;

    const auto tree = PortHandlerMessage::decode (payload);

    if (tree.hasType (PortHandlerMessage::workerConnected))
    {
        // A worker that reports back is well started, but that alone does
        // not lift the bound on relaunches: one that reports and dies soon
        // after counts as much as one that never reports.
        return;
    }

    if (! tree.hasType ("String"))
    {
        owner.linkMessageArrived (tree);
        return;
    }

    // Each reply answers the oldest open request of its direction; a port
    // the program could not open is not kept as the saved port.
    const auto reply = tree["Message"].toString();
    const bool isInput = reply.startsWith ("openMidiIn-");

    if (! isInput && ! reply.startsWith ("openMidiOut-"))
        return;

    String requested;

    {
        const ScopedLock sl (pendingOpenLock);
        auto& pending = isInput ? pendingInputNames : pendingOutputNames;

        if (pending.isEmpty())
            return;

        requested = pending[0];
        pending.remove (0);
    }

    if (reply.endsWith ("-OK"))
        owner.linkOpenedPort (isInput, requested);
}

void LinkToPortHandler::handleConnectionLost()
{
    up = false;
    sender.close();

    // The link's own thread reports the loss; the program is started again
    // from the message thread, where the old link can be released. Dropping
    // the old link while starting again reports a loss too: that one is ours.
    if (mode == LinkMode::workerProcess && ! shutDownBegun && ! relaunching)
        relauncher.triggerAsyncUpdate();
}

void LinkToPortHandler::connectionLost()
{
    // The program has gone (nobody reads its pipe, or a write failed): what
    // relies on the link (the library's "no output" guard, the editor's
    // notice) sees it at once. What is still queued for it is not sent.
    up = false;
    sender.close();

    if (mode == LinkMode::pipe && ! shutDownBegun)
        relauncher.triggerAsyncUpdate();
}

//==============================================================================
void LinkToPortHandler::close()
{
    if (mode == LinkMode::pipe)
    {
        shutDownBegun = true;

        // What is queued goes first; a program that does not read it within
        // the bound is left with what it has.
        if (isConnected())
            sendAndWait (ValueTree ("quit"), closingWaitMs);

        sender.close();
        disconnect();
        pipeClientLock.release();
    }
    else if (mode == LinkMode::workerProcess)
    {
        shutDownBegun = true;

        if (up)
            sendAndWait (ValueTree ("quit"), closingWaitMs);
    }
}

void LinkToPortHandler::leave()
{
    if (mode == LinkMode::directAccess)
        return;

    if (mode == LinkMode::pipe && isConnected())
        sendAndWait (ValueTree ("quit"), closingWaitMs);

    shutDown();
    up = false;
}

void LinkToPortHandler::shutDown()
{
    shutDownBegun = true;
    sender.close();

    // The link's thread is stopped before the pending relaunch is dropped,
    // so no report of a loss can arrive afterwards.
    disconnect();
    killWorkerProcess();
    stopPendingRelaunch();
    pipeClientLock.release();
}

bool LinkToPortHandler::joinPipeIfFree()
{
    if (mode != LinkMode::pipe || up || shutDownBegun || pipeName.isEmpty()
         || relauncher.isTimerRunning() || relauncher.isUpdatePending())
        return false;

    if (! PortHandlerPipe::serverIsRunning (pipeName))
    {
        startProgramAgain();
        return false;
    }

    if (! connectPipe (pipeName, 50, true) || ! send (ValueTree (PortHandlerMessage::init)))
        return false;

    stage = PortHandlerLinkStartup::initDelivered;
    owner.linkRestored();
    return true;
}

void LinkToPortHandler::startProgramAgain()
{
    // Nobody serves the pipe: the copy this instance started ended before
    // it was reached, or was turned away by one that was ending then (that
    // one closes its pipe before it lets go of its one-copy place). Started
    // again within the bound on starts; once the user was told that it could
    // not be kept, the link stays down. A file that is not the program this
    // build carries was told of at the start-up and is never run.
    if (relaunchWarningShown || ! PortHandlerLinkStartup::isCheckedProgram (program))
        return;

    if (! mayRelaunch())
    {
        warnAboutRelaunches();
        return;
    }

    PortHandlerLinkStartup::startProgram (program);
    relauncher.lookForPipe (false);
}

void LinkToPortHandler::stopPendingRelaunch()
{
    relauncher.stopTimer();
    relauncher.cancelPendingUpdate();
}

//==============================================================================
bool LinkToPortHandler::mayRelaunch()
{
    const auto& s = PortHandlerLinkStartup::settings();
    const auto now = Time::getMillisecondCounter();

    relaunchTimes.erase (std::remove_if (relaunchTimes.begin(), relaunchTimes.end(),
                                         [&] (uint32 t) { return now - t >= (uint32) jmax (0, s.relaunchWindowMs); }),
                         relaunchTimes.end());

    if ((int) relaunchTimes.size() >= s.relaunchLimit)
        return false;

    relaunchTimes.push_back (now);
    return true;
}

void LinkToPortHandler::warnAboutRelaunches()
{
    if (! relaunchWarningShown)
    {
        relaunchWarningShown = true;
        owner.warnAboutLink (program);
    }
}

void LinkToPortHandler::Relauncher::handleAsyncUpdate()
{
    if (link.shutDownBegun || link.mode == LinkMode::directAccess || isTimerRunning())
        return;

    {
        const ScopedLock sl (link.pendingOpenLock);
        link.pendingInputNames.clear();
        link.pendingOutputNames.clear();
    }

    if (link.mode == LinkMode::pipe)
    {
        link.disconnect();
        link.pipeClientLock.release();
    }
    else
    {
        link.relaunching = true;
        link.killWorkerProcess();
        link.relaunching = false;
    }

    // A program that keeps dying (another copy holds the single place, it
    // cannot run, it crashes soon after starting) is not started over and
    // over: after a few tries in a short time the user is told once.
    if (! link.mayRelaunch())
    {
        link.warnAboutRelaunches();
        return;
    }

    // Only the program this build carries is run again; a file replaced in
    // the meantime is not.
    if (! PortHandlerLinkStartup::isCheckedProgram (link.program))
    {
        link.warnAboutRelaunches();
        return;
    }

    if (link.mode == LinkMode::workerProcess)
    {
        if (link.launchWorker (link.program, link.linkId, true))
            link.owner.linkRestored();

        return;
    }

    // Pipe mode: start the program (a copy that already serves the pipe is
    // fine too) and look for its pipe without holding up the thread.
    PortHandlerLinkStartup::startProgram (link.program);
    lookForPipe (true);
}

void LinkToPortHandler::Relauncher::lookForPipe (bool afterLoss)
{
    reportFailure = afterLoss;
    waitingSince = Time::getMillisecondCounter();
    startTimer (20);
}

void LinkToPortHandler::Relauncher::timerCallback()
{
    // Nothing to look for once the instance is linked some other way.
    if (link.shutDownBegun || link.mode != LinkMode::pipe || link.isConnected())
    {
        stopTimer();
        return;
    }

    if (PortHandlerPipe::serverIsRunning (link.pipeName))
    {
        stopTimer();

        if (link.connectPipe (link.pipeName, 50, true)
             && link.send (ValueTree (PortHandlerMessage::init)))
        {
            link.stage = PortHandlerLinkStartup::initDelivered;
            link.owner.linkRestored();
        }
        else if (reportFailure)
        {
            // Another instance holds the pipe of a program started after a
            // loss; a first start just stays without a link.
            link.warnAboutRelaunches();
        }

        return;
    }

    if (Time::getMillisecondCounter() - waitingSince > (uint32) PortHandlerLinkStartup::settings().relaunchConnectMs)
    {
        stopTimer();

        if (reportFailure)
            link.warnAboutRelaunches();
    }
}
