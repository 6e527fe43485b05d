#pragma once
// A directory built under a temporary name beside its final place and moved
// there in one step, so the final place never holds half of it.

#include <filesystem>
#include <string>

enum class TargetState { Missing, Empty, NotEmpty, NotADirectory };
TargetState targetState(const std::filesystem::path& target);

class StagedDirectory {
public:
    // Creates an empty temporary directory beside `target`; check ok().
    explicit StagedDirectory(std::filesystem::path target);
    // Removes the temporary directory unless it was committed.
    ~StagedDirectory();
    StagedDirectory(const StagedDirectory&) = delete;
    StagedDirectory& operator=(const StagedDirectory&) = delete;

    bool ok() const { return !path_.empty(); }
    const std::string& error() const { return error_; }
    const std::filesystem::path& path() const { return path_; }

    // Moves the temporary directory to the target. A missing or empty target
    // is simply taken; a non-empty one only when `replace`, by exchanging the
    // two (one of them whole at every moment) and then removing the old one.
    bool commit(bool replace);

private:
    std::filesystem::path target_;
    std::filesystem::path path_;
    std::string error_;
    bool committed_ = false;
};
