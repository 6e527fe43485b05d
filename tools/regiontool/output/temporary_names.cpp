#include "output/temporary_names.h"

#include <fcntl.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <sys/file.h>
#include <unistd.h>
#endif
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Opens and locks `path` (a temporary just made, or one found), without
// following a link. The descriptor, or -1 with errno set when it cannot be
// opened or another process holds it (EWOULDBLOCK). Where there are no such
// locks, -1.
int lockTemporary(const fs::path& path) {
#ifndef _WIN32
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int why = errno;
        ::close(fd);
        errno = why;
        return -1;
    }
    return fd;
#else
    (void)path;
    return -1;
#endif
}

// Whether `fd` is still the file at `path`: a run that found it unlocked may
// have removed it between its making and its locking.
bool stillThere(int fd, const fs::path& path) {
#ifndef _WIN32
    struct stat held, there;
    return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &there) == 0 && held.st_dev == there.st_dev &&
           held.st_ino == there.st_ino;
#else
    (void)fd;
    (void)path;
    return true;
#endif
}

}  // namespace

fs::path temporaryBeside(const fs::path& target) {
    static std::mt19937_64 random(
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
        std::random_device{}());
    char suffix[17];
    std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random()));
    return target.parent_path() / ("." + target.filename().string() + ".tmp-" + suffix + target.extension().string());
}

bool isTemporaryName(const std::string& name, const fs::path& target) {
    const std::string prefix = "." + target.filename().string() + ".tmp-";
    constexpr std::size_t DIGITS = 16;
    if (name.size() < prefix.size() + DIGITS || name.compare(0, prefix.size(), prefix) != 0) return false;
    for (std::size_t i = prefix.size(); i < prefix.size() + DIGITS; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(name[i]))) return false;
    return name.substr(prefix.size() + DIGITS) == target.extension().string();
}

void unlockTemporary(int& fd) {
#ifndef _WIN32
    if (fd >= 0) ::close(fd);
#endif
    fd = -1;
}

void removeStaleTemporaries(const fs::path& target) {
#ifndef _WIN32
    std::error_code error, ignored;
    for (const fs::path& dir : {target.parent_path(), target}) {
        if (!fs::is_directory(fs::symlink_status(dir, ignored))) continue;
        std::vector<fs::path> stale;
        for (fs::directory_iterator entry(dir, error), end; !error && entry != end; entry.increment(error))
            if (isTemporaryName(entry->path().filename().string(), target)) stale.push_back(entry->path());
        for (const fs::path& path : stale) {
            const auto status = fs::symlink_status(path, ignored);
            if (!fs::is_regular_file(status) && !fs::is_directory(status)) continue;
            int fd = lockTemporary(path);
            if (fd < 0) continue;
            fs::remove_all(path, ignored);
            unlockTemporary(fd);
        }
    }
#else
    (void)target;
#endif
}

std::vector<std::string> entriesOf(const fs::path& dir, const fs::path& target) {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator entry(dir, error), end; !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (!isTemporaryName(name, target)) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

Temporary makeTemporary(const fs::path& target, bool inside, const MakeTemporary& make) {
    Temporary made;
    for (int attempt = 0; attempt < 10; ++attempt) {
        const fs::path beside = temporaryBeside(target);
        const fs::path candidate = inside ? target / beside.filename() : beside;
        std::string reason;
        if (!make(candidate, reason)) {
            if (reason.empty()) continue;  // the name is taken
            made.error = reason;
            return made;
        }
        made.lock = lockTemporary(candidate);
#ifndef _WIN32
        if (made.lock < 0) {
            // Another run's clean-up took it for a stale one between its
            // making and its locking, and removes it: another name. Kept
            // unlocked, it would be removed while being written.
            const int why = errno;
            if (why == EWOULDBLOCK || why == ENOENT) continue;
            // Just made, so empty: removed without opening it.
            std::error_code ignored;
            fs::remove(candidate, ignored);
            made.error = std::string("its temporary cannot be locked: ") + std::strerror(why);
            return made;
        }
#endif
        if (made.lock >= 0 && !stillThere(made.lock, candidate)) {
            unlockTemporary(made.lock);
            continue;
        }
        made.path = candidate;
        return made;
    }
    return made;
}
