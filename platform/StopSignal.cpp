#include "platform/StopSignal.h"

#include <atomic>
#include <csignal>

#ifdef _WIN32
#include <windows.h>
#endif

namespace velkaro::platform {

namespace {

// Written in a signal handler, read on the run's thread: only a lock-free atomic is both
// safe to touch there and visible here.
std::atomic<int> first_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

void note_signal(int signal_number)
{
    int none = 0;
    first_signal.compare_exchange_strong(none, signal_number);
}

#ifdef _WIN32
// Runs on a thread the system starts for the event; TRUE keeps the process alive.
BOOL WINAPI on_console_event(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    note_signal(SIGINT);
    return TRUE;
}
#else
void on_stop_signal(int signal_number)
{
    note_signal(signal_number);
}
#endif

}  // namespace

void catch_stop_signals()
{
#ifdef _WIN32
    SetConsoleCtrlHandler(on_console_event, TRUE);
#else
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    // Reads and writes of a copy under way go on instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
#endif
}

int stop_signal_received()
{
    return first_signal.load();
}

}  // namespace velkaro::platform
