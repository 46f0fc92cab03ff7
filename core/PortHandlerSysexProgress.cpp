#include "PortHandlerSysexProgress.h"

using namespace juce;

// Each instance numbers its messages from a place of its own, so that the
// program's report on another instance's message is not taken for one of
// this instance's.
PortHandlerSysexProgress::PortHandlerSysexProgress()
    : lastTicket (Random().nextInt (1 << 30))
{
}

int PortHandlerSysexProgress::handingOver (int totalBytes) noexcept
{
    const SpinLock::ScopedLockType sl (lock);
    lastTicket = lastTicket >= std::numeric_limits<int>::max() - 1 ? 1 : lastTicket + 1;
    sent = 0;
    total = jmax (1, totalBytes);
    any = true;
    return lastTicket;
}

void PortHandlerSysexProgress::reported (int ticket, int sentBytes, int totalBytes) noexcept
{
    const SpinLock::ScopedLockType sl (lock);

    if (! any || ticket != lastTicket || totalBytes <= 0)
        return;

    total = totalBytes;
    sent = jlimit (0, totalBytes, sentBytes);
}

double PortHandlerSysexProgress::fraction() const noexcept
{
    const SpinLock::ScopedLockType sl (lock);
    return any ? jlimit (0.0, 1.0, sent / (double) total) : 1.0;
}
