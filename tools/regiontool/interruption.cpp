/*
 * Keeps the latest SIGINT or SIGTERM in a flag for other code to poll, and turns it into an exit
 * status of 128 plus its number, 130 for SIGINT.
 */
#include "interruption.h"

#include <csignal>

#include "errors.h"

namespace {

volatile std::sig_atomic_t interruptedBy = 0;
extern "C" void noteInterruption(int signal) { interruptedBy = signal; }

}  // namespace

void noteInterruptions() {
    static bool noting = false;
    if (noting) return;
    noting = true;
    // A signal that was already ignored stays ignored.
    for (const int signal : {SIGINT, SIGTERM})
        if (std::signal(signal, noteInterruption) == SIG_IGN) std::signal(signal, SIG_IGN);
}

int interruption() { return interruptedBy; }

int interruptedExit(const std::string& command) {
    printError(command + ": interrupted; nothing written");
    return 128 + interruptedBy;
}
