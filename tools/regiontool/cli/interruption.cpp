#include "cli/interruption.h"

#include <csignal>

#include "cli/errors.h"

namespace {

volatile std::sig_atomic_t interruptedBy = 0;
extern "C" void noteInterruption(int signal) { interruptedBy = signal; }

}  // namespace

void noteInterruptions() {
    static bool noting = false;
    if (noting) return;
    noting = true;
    // A closed terminal, Ctrl-\\ and a reader gone away end a run as Ctrl-C does.
#ifdef _WIN32
    for (const int signal : {SIGINT, SIGTERM})
#else
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE})
#endif
        if (std::signal(signal, noteInterruption) == SIG_IGN) std::signal(signal, SIG_IGN);
#ifndef _WIN32
    // A file grown past the user's limit (ulimit -f) is a write that fails
    // with EFBIG, said and cleaned up like any other, not a process killed
    // with its temporaries left.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}

int interruption() { return interruptedBy; }

int interruptedExit(const std::string& command) {
    printError(command + ": interrupted; nothing written");
    return 128 + interruptedBy;
}
