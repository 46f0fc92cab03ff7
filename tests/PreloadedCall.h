// For the libraries tests preload in front of the C library's file calls:
// the call one stands in front of.
#pragma once

#include <atomic>
#include <dlfcn.h>

namespace PreloadedCall
{
    // The call this one stands in front of, looked up once. The place it is
    // kept in is a plain static (no guard variable): a guarded static goes
    // through the sanitizer's own interceptor, which ThreadSanitizer's
    // start-up reaches before it is ready, as it makes its log folder.
    template <typename Function>
    Function next (std::atomic<void*>& resolved, const char* name)
    {
        void* found = resolved.load (std::memory_order_acquire);

        if (found == nullptr)
        {
            found = ::dlsym (RTLD_NEXT, name);
            resolved.store (found, std::memory_order_release);
        }

        return reinterpret_cast<Function> (found);
    }
}
