#pragma once
// The steps that put an output in place all at once: a temporary made
// afresh, its bytes on the disk before its name, a rename that never
// replaces unless asked, and two directories exchanged in one step.
// Where the system lacks a step, the nearest it offers.

#include <filesystem>
#include <optional>
#include <string>

// Makes `path` a new empty file, failing when anything is there already, a
// link included: the temporary file is always one this process made. False
// with errno set.
bool createExclusively(const std::filesystem::path& path);

// Writes `bytes` to `path`; the line naming it `name`, with the system's
// reason (a full disk, a quota), when it cannot.
std::optional<std::string> writeBytes(const std::filesystem::path& path, const std::string& name,
                                      const std::string& bytes);

// Gives `to` the permission bits of `from`, if it exists, so that a replaced
// file or directory stays as private, or as executable, as it was. Windows
// keeps only a read-only flag, which would stop the replacing: nothing
// there. A file system without permissions (FAT) refuses, and the file
// keeps the default. A directory keeps its owner's write and search bits
// whatever the old one had: without them it could not be replaced in turn.
void keepPermissions(const std::filesystem::path& from, const std::filesystem::path& to);

// Flushes what was written to `path` (a file or a directory's entries) to
// the disk, so that after a crash the renamed name never holds an empty or
// partial file. The system's reason when the disk did not take it (an I/O
// error, a full disk): what was written may not be there. Where the system
// offers no such call, or the file system none for this file, nothing.
std::optional<std::string> flushToDisk(const std::filesystem::path& path);

// Renames `from` to `to` unless `to` exists, in one step where the system
// can. False with errno set (EEXIST when `to` exists).
bool renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);

// Exchanges two directories atomically where the system can; false (with
// errno) where it cannot.
bool exchangeDirectories(const std::filesystem::path& a, const std::filesystem::path& b);
