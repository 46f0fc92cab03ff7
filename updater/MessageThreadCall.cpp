/*
 * Hands a function to the message thread and blocks until it has run, returning whether it did. On
 * the message thread it runs directly. From any other thread, a shared Call record carries the
 * function. The record's lock settles the race between the posted call running and the caller
 * giving up: once the caller has abandoned the call, the function never starts.
 */
#include "MessageThreadCall.h"

using namespace juce;

namespace
{
    struct Call
    {
        std::function<void()> function;
        CriticalSection lock;
        bool abandoned = false, ran = false;
        WaitableEvent done;
    };

    bool callerShouldGiveUp()
    {
        if (auto* mm = MessageManager::getInstanceWithoutCreating())
            if (mm->hasStopMessageBeenSent())
                return true;

        if (auto* thread = Thread::getCurrentThread())
            return thread->threadShouldExit();

        return false;
    }
}

bool MessageThreadCall::run (std::function<void()> function)
{
    auto* mm = MessageManager::getInstanceWithoutCreating();

    if (mm == nullptr)
        return false;

    if (mm->isThisTheMessageThread())
    {
        function();
        return true;
    }

    if (callerShouldGiveUp())
        return false;

    auto call = std::make_shared<Call>();
    call->function = std::move (function);

    const bool posted = MessageManager::callAsync ([call]
    {
        const ScopedLock sl (call->lock);

        if (! call->abandoned)
        {
            call->function();
            call->ran = true;
        }

        call->done.signal();
    });

    if (! posted)
        return false;

    // Polls every 10 ms so that a quit or stop request is noticed while waiting.
    while (! call->done.wait (10))
    {
        if (callerShouldGiveUp())
        {
            const ScopedLock sl (call->lock);

            if (! call->ran)
            {
                call->abandoned = true;
                return false;
            }

            return true;
        }
    }

    return call->ran;
}
