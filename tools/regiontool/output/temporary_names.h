#pragma once
// The temporaries of staged outputs: their names and their locks. A
// temporary is ".NAME.tmp-XXXXXXXXXXXXXXXX.EXT" beside NAME (16 random
// hexadecimal digits, then NAME's extension again, for encoders that choose
// the format by it), or inside NAME for a directory staged in itself. Each
// is locked while its process lives; one that nobody holds was left by a
// run killed outright (or a machine that went down), and the next run onto
// the same output removes it.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// A new temporary name for `target`, beside it.
std::filesystem::path temporaryBeside(const std::filesystem::path& target);

// Whether `name` is one of temporaryBeside()'s names for `target`.
bool isTemporaryName(const std::string& name, const std::filesystem::path& target);

// A temporary made and locked by makeTemporary(): its path and the lock's
// descriptor (-1 where there are no such locks). An empty path when none
// could be made: `error` says why, or is empty when every name tried was
// taken.
struct Temporary {
    std::filesystem::path path;
    int lock = -1;
    std::string error;
};

// Makes `path`, failing when anything is there already: true when made;
// false with `reason` empty when the name is taken, or set to the
// system's reason when nothing can be made there.
using MakeTemporary = std::function<bool(const std::filesystem::path& path, std::string& reason)>;

// Makes a temporary for `target` with `make`, beside it or (`inside`) in
// it, and locks it, trying fresh names while one is taken.
Temporary makeTemporary(const std::filesystem::path& target, bool inside, const MakeTemporary& make);

// Lets go of a temporary's lock and sets `fd` to -1.
void unlockTemporary(int& fd);

// Removes the temporaries of `target` that no running process holds,
// beside it and (when it is a directory) inside it.
void removeStaleTemporaries(const std::filesystem::path& target);

// The entries of the directory `dir`, sorted, but for `target`'s temporaries.
std::vector<std::string> entriesOf(const std::filesystem::path& dir, const std::filesystem::path& target);
