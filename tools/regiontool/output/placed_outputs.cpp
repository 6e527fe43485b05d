#include "output/placed_outputs.h"

namespace {

std::vector<std::string>& placed() {
    static std::vector<std::string> outputs;
    return outputs;
}

}  // namespace

void notePlaced(const std::string& typed) { placed().push_back(typed); }

const std::vector<std::string>& placedOutputs() { return placed(); }
