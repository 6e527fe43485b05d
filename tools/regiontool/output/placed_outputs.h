#pragma once
// The outputs this run has put in place, as typed: a failure after them (a
// full standard output) says they are there, so that no one runs the
// command again only to meet "exists".

#include <string>
#include <vector>

void notePlaced(const std::string& typed);
const std::vector<std::string>& placedOutputs();
