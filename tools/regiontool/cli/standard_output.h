#pragma once
// Standard output for what a command says, keeping the system's reason when
// a write fails: the failure is found at the end of the run, long after the
// write, when errno says something else.

// Puts std::cout through a buffer of its own for the rest of the process.
void keepStandardOutputErrors();

// The errno of the first write to standard output that failed; 0 if none.
int standardOutputError();
