#pragma once
// Ctrl-C, kill and a closed terminal while a command has temporary files about: the signal is
// only noted, and the command stops at its next check, removes what it
// staged and ends as an interrupted process would.

#include <string>

// From now on SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGPIPE only note that
// they came. A signal the
// caller ignores stays ignored. Calling it again changes nothing.
void noteInterruptions();

// The signal that came since, or 0.
int interruption();

// Says "regiontool CMD: interrupted; nothing written" (`command` being
// "regiontool CMD") and returns the exit status of a process ended by that
// signal, 128 + its number.
int interruptedExit(const std::string& command);
