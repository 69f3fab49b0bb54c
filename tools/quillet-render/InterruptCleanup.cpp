#include "tools/quillet-render/InterruptCleanup.h"

#include "host/image/AtomicWrite.h"

#include <csignal>
#include <cstddef>
#include <iterator>

namespace quillet::cli {
namespace {

using host::kInterruptSignals;
constexpr std::size_t kSignalCount = std::size(kInterruptSignals);

#if defined(_WIN32)
using Handler = void (*)(int);
Handler g_previous[kSignalCount];
#else
struct sigaction g_previous[kSignalCount];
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
    for (std::size_t i = 0; i < kSignalCount; ++i) {
#if defined(_WIN32)
        g_previous[i] = std::signal(kInterruptSignals[i], OnInterrupt);
#else
        struct sigaction action {};
        action.sa_handler = OnInterrupt;
        sigemptyset(&action.sa_mask);
        // Every one of them waits while the handler runs, so it runs once.
        for (int signal_number : kInterruptSignals) {
            sigaddset(&action.sa_mask, signal_number);
        }
        action.sa_flags = SA_RESETHAND;
        sigaction(kInterruptSignals[i], &action, &g_previous[i]);
#endif
    }
}

InterruptCleanup::~InterruptCleanup()
{
    for (std::size_t i = 0; i < kSignalCount; ++i) {
#if defined(_WIN32)
        std::signal(kInterruptSignals[i], g_previous[i]);
#else
        sigaction(kInterruptSignals[i], &g_previous[i], nullptr);
#endif
    }
}

}  // namespace quillet::cli
