// A loaded module with a small block of thread-local data, which glibc
// allocates with malloc on each thread's first use (see
// LeakCheckOfLoadedModule.cpp).
extern "C" __attribute__ ((visibility ("default"))) char* threadLocalBlock()
{
    static __thread char block[24];
    return block;
}
