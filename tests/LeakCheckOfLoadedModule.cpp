// The leak check at the end of a sanitized test process that has loaded a
// module with thread-local data (the plug-in tests load both bundles).
//
// glibc allocates such a module's block for a thread with malloc, which in
// a sanitized process is the sanitizer's allocator. gcc 12's leak checker
// records each block the thread asks for through __tls_get_addr, and when
// one starts 16 bytes past a page boundary it takes it for glibc's own
// large-allocation layout: it reads a "start" and a "size" from the 16
// bytes before it (here the allocator's chunk header) and scans from that
// start, a small number, and dies ("Tracer caught signal 11 ... LeakSanitizer
// has encountered a fatal error") after every test of the process passed.
// Where the block lands depends on what the thread allocated before, so a
// test process met it now and then. The runs keep the checker away from
// those blocks (intercept_tls_get_addr=0 in tools/test.sh's ASAN_OPTIONS).
//
// This program places a block there on purpose, on a thread that stays
// alive, and runs the check. Exit 0: the check finished; 77: the block could
// not be placed in this toolchain (nothing was checked).
#include <dlfcn.h>
#include <pthread.h>
#include <sanitizer/lsan_interface.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
    using BlockOf = char* (*)();
    BlockOf threadLocalBlock = nullptr;

    // The block's size, as the module declares it: glibc asks malloc for
    // exactly this much, so chunks of this size share its size class.
    constexpr size_t blockSize = 24;
    constexpr uintptr_t page = 4096;

    struct Attempt
    {
        std::vector<void*> chunks;
        char* block = nullptr;
        pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
        pthread_cond_t changed = PTHREAD_COND_INITIALIZER;
        bool placed = false, decided = false, release = false;
    };

    bool startsSixteenPastAPage (const void* p)  { return (uintptr_t) p % page == 16; }

    // Allocates chunks of the block's size class on this thread until the
    // next one would start 16 bytes past a page, then makes glibc allocate
    // the block; stays alive, as a thread of a running program would, until
    // released.
    void* attempt (void* arg)
    {
        auto& a = *static_cast<Attempt*> (arg);

        for (int i = 0; i < 4 * (int) (page / 16); ++i)
        {
            auto* chunk = std::malloc (blockSize);
            a.chunks.push_back (chunk);

            if (a.chunks.size() >= 2)
            {
                const auto step = (intptr_t) chunk - (intptr_t) a.chunks[a.chunks.size() - 2];

                if (startsSixteenPastAPage ((const char*) chunk + step))
                    break;
            }
        }

        a.block = threadLocalBlock();

        pthread_mutex_lock (&a.lock);
        a.placed = startsSixteenPastAPage (a.block);
        a.decided = true;
        pthread_cond_broadcast (&a.changed);

        while (a.placed && ! a.release)
            pthread_cond_wait (&a.changed, &a.lock);

        pthread_mutex_unlock (&a.lock);

        for (auto* chunk : a.chunks)
            std::free (chunk);

        return nullptr;
    }
}

int main()
{
    setvbuf (stdout, nullptr, _IONBF, 0);
    auto* module = dlopen (DULOX_THREAD_LOCAL_MODULE, RTLD_NOW | RTLD_LOCAL);

    if (module == nullptr || (threadLocalBlock = (BlockOf) dlsym (module, "threadLocalBlock")) == nullptr)
    {
        std::printf ("could not load the module: %s\n", dlerror());
        return 1;
    }

    for (int tries = 0; tries < 64; ++tries)
    {
        Attempt a;
        pthread_t thread;

        if (pthread_create (&thread, nullptr, attempt, &a) != 0)
            return 1;

        pthread_mutex_lock (&a.lock);

        while (! a.decided)
            pthread_cond_wait (&a.changed, &a.lock);

        const bool placed = a.placed;
        pthread_mutex_unlock (&a.lock);

        if (placed)
        {
            std::printf ("a thread's block of the module lies at %p, 16 bytes past a page; leak check:\n", (void*) a.block);
            const int leaks = __lsan_do_recoverable_leak_check();

            pthread_mutex_lock (&a.lock);
            a.release = true;
            pthread_cond_broadcast (&a.changed);
            pthread_mutex_unlock (&a.lock);
            pthread_join (thread, nullptr);

            std::printf ("the leak check finished (%s)\n", leaks == 0 ? "no leaks" : "leaks reported");
            return leaks == 0 ? 0 : 1;
        }

        pthread_join (thread, nullptr);
    }

    std::printf ("no block could be placed 16 bytes past a page: nothing checked\n");
    return 77;
}
