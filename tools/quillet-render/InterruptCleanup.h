// While a render runs, SIGINT, SIGTERM, SIGHUP (a closed terminal) and
// SIGQUIT (host::kInterruptSignals) first delete the hidden temporary files
// of frames being written (host/image/AtomicWrite.h), then end the process
// the way the signal would have. Frames already in place stay.
#pragma once

namespace quillet::cli {

/// Installs the handlers for its lifetime and puts the previous ones back.
class InterruptCleanup {
public:
    InterruptCleanup();
    ~InterruptCleanup();
    InterruptCleanup(const InterruptCleanup&) = delete;
    InterruptCleanup& operator=(const InterruptCleanup&) = delete;
};

}  // namespace quillet::cli
