#pragma once
// The one place that knows how GoogleTest captures the standard error stream.

#include <functional>
#include <string>

// Everything written to stderr (the C++ streams and the C library's) while
// `work` runs.
std::string stderrOf(const std::function<void()>& work);
