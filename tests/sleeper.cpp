// A stand-in daemon for the service manager tests: waits silently until
// SIGTERM and then exits 0, as the sync daemon does. HALVARD_SLEEPER_STOP_MS
// makes it take that long to end, as the daemon finishing its task;
// HALVARD_SLEEPER_SAY is written to stderr at start, as the daemon's start line.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {
volatile std::sig_atomic_t stopRequested = 0;
extern "C" void onTerm(int) { stopRequested = 1; }
} // namespace

int main() {
    if (const char* say = std::getenv("HALVARD_SLEEPER_SAY")) std::fprintf(stderr, "%s\n", say);
    sigset_t term, waitMask;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    // Blocked outside sigsuspend, so a SIGTERM can never slip in between
    // the test and the wait.
    sigprocmask(SIG_BLOCK, &term, &waitMask);
    sigdelset(&waitMask, SIGTERM);
    struct sigaction sa {};
    sa.sa_handler = onTerm;
    sigaction(SIGTERM, &sa, nullptr);
    while (!stopRequested) sigsuspend(&waitMask);
    if (const char* ms = std::getenv("HALVARD_SLEEPER_STOP_MS")) {
        const long n = std::atol(ms);
        const timespec pause{n / 1000, (n % 1000) * 1000000};
        nanosleep(&pause, nullptr);
    }
    return 0;
}
