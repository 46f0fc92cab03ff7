// How far the System Exclusive message a plug-in last handed to the
// port-handler program has gone on the program's wire. The message leaves
// the plug-in at once but takes the wire's time to leave the program (a
// 46,625-byte bank about 15 s), so its progress is what the program reports
// (PortHandlerMessage::makeSysexProgress), matched by the ticket the message
// carried over the link.
#pragma once

#include <juce_core/juce_core.h>

class PortHandlerSysexProgress
{
public:
    PortHandlerSysexProgress();

    // The sender thread, as it hands a System Exclusive message of this size
    // to the link: the ticket the message carries. Until the program reports
    // on it, it has not begun to leave.
    int handingOver (int totalBytes) noexcept;

    // The link's thread: the program's report. One about another message
    // than the last handed over (an earlier one, or another instance's)
    // changes nothing.
    void reported (int ticket, int sentBytes, int totalBytes) noexcept;

    // Any thread: 0 to 1; 1 when nothing was handed over yet.
    double fraction() const noexcept;

private:
    mutable juce::SpinLock lock;
    int lastTicket, sent = 0, total = 0;    // guarded by lock
    bool any = false;                       // guarded by lock

    JUCE_DECLARE_NON_COPYABLE (PortHandlerSysexProgress)
};
