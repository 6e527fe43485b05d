#include "staged_directory.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <random>
#include <system_error>
#ifdef __linux__
#include <fcntl.h>
#endif

namespace fs = std::filesystem;

namespace {

// A fresh name beside `target`, hidden, that names where it came from.
fs::path besideName(const fs::path& target, const char* purpose) {
    static std::mt19937_64 random(
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
        std::random_device{}());
    char suffix[17];
    std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random()));
    return target.parent_path() / ("." + target.filename().string() + "." + purpose + "-" + suffix);
}

// Exchanges two directories atomically where the system can; false (with
// errno) where it cannot.
bool exchange(const fs::path& a, const fs::path& b) {
#if defined(__linux__) && defined(RENAME_EXCHANGE)
    return renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
#else
    (void)a;
    (void)b;
    errno = ENOSYS;
    return false;
#endif
}

}  // namespace

TargetState targetState(const fs::path& target) {
    std::error_code error;
    const auto status = fs::symlink_status(target, error);
    if (!fs::exists(status)) return TargetState::Missing;
    if (!fs::is_directory(status)) return TargetState::NotADirectory;
    return fs::is_empty(target, error) && !error ? TargetState::Empty : TargetState::NotEmpty;
}

StagedDirectory::StagedDirectory(fs::path target) : target_(std::move(target)) {
    for (int attempt = 0; attempt < 10 && path_.empty(); ++attempt) {
        const fs::path candidate = besideName(target_, "split");
        std::error_code error;
        if (fs::create_directory(candidate, error)) {
            path_ = candidate;
        } else if (error) {
            error_ = candidate.string() + ": cannot create: " + error.message();
            return;
        }
    }
    if (path_.empty()) error_ = target_.string() + ": no free temporary name beside it";
}

StagedDirectory::~StagedDirectory() {
    if (committed_ || path_.empty()) return;
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

bool StagedDirectory::commit(bool replace) {
    std::error_code error;
    const TargetState state = targetState(target_);
    if (state == TargetState::NotADirectory || (state == TargetState::NotEmpty && !replace)) {
        error_ = target_.string() + (state == TargetState::NotADirectory ? ": exists and is not a directory"
                                                                         : ": exists and is not empty");
        return false;
    }
    if (state != TargetState::NotEmpty) {
        // Where renaming onto an empty directory is not allowed, make room first.
        fs::rename(path_, target_, error);
        if (error && state == TargetState::Empty) {
            error.clear();
            fs::remove(target_, error);
            if (!error) fs::rename(path_, target_, error);
        }
        if (error) {
            error_ = target_.string() + ": cannot be put in place: " + error.message();
            return false;
        }
        committed_ = true;
        return true;
    }

    if (exchange(path_, target_)) {
        // The staged name now holds the old directory.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
        committed_ = true;
        return true;
    }
    // Without an exchange: move the old one aside, the new one in, then drop
    // the old one; put the old one back if the second step fails.
    const fs::path aside = besideName(target_, "old");
    fs::rename(target_, aside, error);
    if (error) {
        error_ = target_.string() + ": cannot be replaced: " + error.message();
        return false;
    }
    fs::rename(path_, target_, error);
    if (error) {
        std::error_code ignored;
        fs::rename(aside, target_, ignored);
        error_ = target_.string() + ": cannot be replaced: " + error.message();
        return false;
    }
    std::error_code ignored;
    fs::remove_all(aside, ignored);
    committed_ = true;
    return true;
}
