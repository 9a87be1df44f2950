// A stand-in daemon for the service manager tests: waits silently until
// SIGTERM and then exits 0, as the sync daemon does.
#include <csignal>

namespace {
volatile std::sig_atomic_t stopRequested = 0;
extern "C" void onTerm(int) { stopRequested = 1; }
} // namespace

int main() {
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
    return 0;
}
