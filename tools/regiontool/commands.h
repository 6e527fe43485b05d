#pragma once
// The subcommands of regiontool. Each takes its own arguments (after the
// subcommand's name) and returns the process's exit status.

#include "cli/options.h"

int dumpCommand(const Arguments& args);
int packCommand(const Arguments& args);
int checkCommand(const Arguments& args);
int renderCommand(const Arguments& args);
int splitCommand(const Arguments& args);
int joinCommand(const Arguments& args);
int neighboursCommand(const Arguments& args);
int webCommand(const Arguments& args);
int vectorCommand(const Arguments& args);
