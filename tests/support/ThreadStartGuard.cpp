// Windows test programs only, linked into each of them. Under Wine a process that ends while
// one of its threads is still starting crashes with SIGSEGV (in Wine's signal handler, as the
// process end stops that thread) after every test has passed. GoogleTest starts such a thread
// in every test program (on Windows it watches the main thread, to free that thread's values
// when it ends), and a program whose tests take a few milliseconds can reach its end before
// that thread has run at all on a busy machine. So, at the end, the program waits until every
// thread of the process has started: a thread that has started counts in the program's TLS
// callback, which runs in each new thread before its own function.
//
// Wine's crash is in Wine; nothing here changes what a test checks.

#include <windows.h>

#include <tlhelp32.h>

#include <atomic>

namespace {

std::atomic<long> g_startedThreads{0};

void NTAPI OnThread(PVOID, DWORD reason, PVOID) {
    if (reason == DLL_THREAD_ATTACH)
        ++g_startedThreads;
    else if (reason == DLL_THREAD_DETACH)
        --g_startedThreads;
}

// The threads of this process other than the calling one, as the system lists them (a thread
// is listed from its creation, before it has started).
long OtherThreads() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return 0;
    long count = 0;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == GetCurrentProcessId() && entry.th32ThreadID != GetCurrentThreadId())
            ++count;
    }
    CloseHandle(snapshot);
    return count;
}

struct WaitForStartingThreadsAtExit {
    ~WaitForStartingThreadsAtExit() {
        // Until every listed thread has started (or ended). Bounded, so that a thread the system
        // lists but never starts cannot keep the program from ending.
        for (int round = 0; round < 20000 && g_startedThreads.load() < OtherThreads(); ++round)
            Sleep(1);
    }
} g_waitAtExit;

} // namespace

// The callback in the program's TLS directory (the CRT's list of callbacks runs from section
// .CRT$XLA to .CRT$XLZ).
extern "C" {
__attribute__((section(".CRT$XLV"), used)) const PIMAGE_TLS_CALLBACK velmora_thread_start_callback = OnThread;
}
