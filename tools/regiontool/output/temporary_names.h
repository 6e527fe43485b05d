#pragma once
// The temporaries of staged outputs: their names and their locks. A
// temporary is ".NAME.tmp-XXXXXXXXXXXXXXXX.EXT" beside NAME (16 random
// hexadecimal digits, then NAME's extension again, for encoders that choose
// the format by it), or inside NAME for a directory staged in itself. Each
// is locked while its process lives; one that nobody holds was left by a
// run killed outright (or a machine that went down), and the next run onto
// the same output removes it.

#include <filesystem>
#include <string>
#include <vector>

// A new temporary name for `target`, beside it.
std::filesystem::path temporaryBeside(const std::filesystem::path& target);

// Whether `name` is one of temporaryBeside()'s names for `target`.
bool isTemporaryName(const std::string& name, const std::filesystem::path& target);

// Opens and locks `path` (a temporary just made, or one found), without
// following a link. The descriptor, or -1 when it cannot be opened or
// another process holds it. Where there are no such locks, -1.
int lockTemporary(const std::filesystem::path& path);

// Lets go of lockTemporary()'s lock and sets `fd` to -1.
void unlockTemporary(int& fd);

// Whether `fd` is still the file at `path`: a run that found it unlocked may
// have removed it between its making and its locking.
bool stillThere(int fd, const std::filesystem::path& path);

// Removes the temporaries of `target` that no running process holds,
// beside it and (when it is a directory) inside it.
void removeStaleTemporaries(const std::filesystem::path& target);

// The entries of the directory `dir`, sorted, but for `target`'s temporaries.
std::vector<std::string> entriesOf(const std::filesystem::path& dir, const std::filesystem::path& target);
