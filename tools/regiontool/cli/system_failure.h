#pragma once
// A failure to read that is the system's, not the file's: such a run ends,
// it does not go on as if the file were bad.

#include <string>

// Whether `error`, the errno of opening or reading an input, is the
// system's failure (an I/O error, no descriptor or memory left, ...) rather
// than something about the file (missing, not allowed): a run cannot go on
// as if such a file were bad, nor leave it out.
bool isSystemFailure(int error);

// "<path>: cannot be read: <the system's reason>": the line that ends a run
// on such a failure.
std::string readFailureLine(const std::string& path, int error);
