#include "tools/quillet-render/InterruptCleanup.h"

#include "host/image/AtomicWrite.h"

#include <csignal>

namespace quillet::cli {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM};

#if defined(_WIN32)
using Handler = void (*)(int);
Handler g_previous[2] = {SIG_DFL, SIG_DFL};
#else
struct sigaction g_previous[2];
#endif

extern "C" void OnInterrupt(int signal_number)
{
    host::RemoveTemporaryFiles();
    // End as the signal would have: the shell sees the usual status.
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

}  // namespace

InterruptCleanup::InterruptCleanup()
{
    for (int i = 0; i < 2; ++i) {
#if defined(_WIN32)
        g_previous[i] = std::signal(kSignals[i], OnInterrupt);
#else
        struct sigaction action {};
        action.sa_handler = OnInterrupt;
        sigemptyset(&action.sa_mask);
        // Both signals wait while the handler runs, so it runs once.
        sigaddset(&action.sa_mask, SIGINT);
        sigaddset(&action.sa_mask, SIGTERM);
        action.sa_flags = SA_RESETHAND;
        sigaction(kSignals[i], &action, &g_previous[i]);
#endif
    }
}

InterruptCleanup::~InterruptCleanup()
{
    for (int i = 0; i < 2; ++i) {
#if defined(_WIN32)
        std::signal(kSignals[i], g_previous[i]);
#else
        sigaction(kSignals[i], &g_previous[i], nullptr);
#endif
    }
}

}  // namespace quillet::cli
