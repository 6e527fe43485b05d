#include "output/file_identity.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <iterator>

namespace fs = std::filesystem;

namespace {

// Where `typed` really is, every link at every level followed and ".."
// taken after the link before it, as the system itself walks the path.
fs::path resolved(const std::string& typed) {
    std::error_code error;
    fs::path place = fs::absolute(typed, error);
    if (error) place = typed;
    fs::path real = fs::weakly_canonical(place, error);
    if (error) return place.lexically_normal();
    // A link to nothing yet is where writing it would make a file.
    for (int hops = 0; hops < 40 && fs::is_symlink(fs::symlink_status(real, error)); ++hops) {
        const fs::path to = fs::read_symlink(real, error);
        if (error) break;
        real = fs::weakly_canonical(to.is_absolute() ? to : real.parent_path() / to, error);
        if (error) break;
    }
    return real;
}

#ifndef _WIN32
struct FileId {
    std::uint64_t device = 0, inode = 0;
    bool operator==(const FileId& other) const { return device == other.device && inode == other.inode; }
};

// The identity of the file at `path`, links followed.
std::optional<FileId> idOf(const fs::path& path) {
    struct stat status;
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
    return FileId{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

// What `typed` is and what holds it: its own identity (when it exists) and
// those of every existing directory above it, nearest first.
struct Chain {
    std::optional<FileId> self;
    std::vector<FileId> above;
};

Chain chainOf(const std::string& typed) {
    Chain chain;
    fs::path at = resolved(typed);
    chain.self = idOf(at);
    while (at.has_relative_path()) {
        at = at.parent_path();
        if (const auto id = idOf(at)) chain.above.push_back(*id);
    }
    return chain;
}

bool contains(const std::vector<FileId>& ids, const FileId& id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}
#else
// No inodes to compare: the fully resolved paths stand for the files,
// `inner` at or under `outer`.
bool pathWithin(const fs::path& inner, const fs::path& outer) {
    auto i = inner.begin();
    for (auto o = outer.begin(); o != outer.end(); ++o, ++i)
        if (i == inner.end() || *i != *o) return false;
    return true;
}
#endif

}  // namespace

std::optional<std::string> outputMeetsInput(const std::string& output, const std::vector<std::string>& inputs,
                                            const std::vector<std::string>& files) {
#ifdef _WIN32
    const fs::path out = resolved(output);
    for (const std::string& input : inputs) {
        std::error_code error;
        if (input.empty() || !fs::exists(input, error)) continue;
        const fs::path in = resolved(input);
        if (out == in) return output + ": is the same file as the input " + input;
        if (pathWithin(in, out)) return output + ": holds the input " + input + ", which replacing it would delete";
        if (pathWithin(out, in)) return output + ": lies inside the input " + input;
    }
    for (const std::string& file : files)
        if (resolved(file) == out) return output + ": is the same file as the input " + file;
    return std::nullopt;
#else
    const Chain out = chainOf(output);
    std::vector<std::pair<const std::string*, Chain>> chains;
    for (const std::string& input : inputs)
        if (!input.empty()) {
            Chain in = chainOf(input);
            if (in.self) chains.emplace_back(&input, std::move(in));
        }
    // The closest relation is the one named: being an input, then holding
    // one, then lying inside one.
    if (out.self) {
        for (const auto& [input, in] : chains)
            if (*out.self == *in.self) {
                std::error_code error;
                return fs::is_directory(*input, error)
                           ? output + ": is the input " + *input + ", which replacing it would delete"
                           : output + ": is the same file as the input " + *input;
            }
        for (const std::string& file : files) {
            const auto id = idOf(file);
            if (id && *id == *out.self) return output + ": is the same file as the input " + file;
        }
        for (const auto& [input, in] : chains)
            if (contains(in.above, *out.self))
                return output + ": holds the input " + *input + ", which replacing it would delete";
    }
    for (const auto& [input, in] : chains)
        if (contains(out.above, *in.self)) return output + ": lies inside the input " + *input;
    return std::nullopt;
#endif
}

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "cli/system_failure.h"
#endif

MapFileCopy copyMapFile(const std::string& root, const std::string& relative, const std::string& to) {
#ifdef _WIN32
    std::error_code error;
    fs::path at(root);
    for (const fs::path& part : fs::path(relative)) {
        at /= part;
        const auto status = fs::symlink_status(at, error);
        if (!fs::exists(status)) return {MapFileCopy::Missing, ""};
        if (fs::is_symlink(status)) return {MapFileCopy::Refused, "a symbolic link"};
    }
    if (!fs::is_regular_file(fs::symlink_status(at, error))) return {MapFileCopy::Refused, "not a regular file"};
    fs::copy_file(at, to, error);
    if (error) return {MapFileCopy::WriteFailed, error.message()};
    return {MapFileCopy::Copied, ""};
#else
    auto refusal = [](int error) -> MapFileCopy {
        if (error == ENOENT) return {MapFileCopy::Missing, ""};
        if (isSystemFailure(error)) return {MapFileCopy::ReadFailed, std::strerror(error)};
        if (error == ELOOP || error == ENXIO || error == ENODEV) return {MapFileCopy::Refused, std::strerror(error)};
        return {MapFileCopy::Unreadable, std::strerror(error)};
    };
    int dir = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return refusal(errno);
    const fs::path parts(relative);
    int file = -1;
    for (auto part = parts.begin(); part != parts.end(); ++part) {
        const bool last = std::next(part) == parts.end();
        const int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | (last ? O_NONBLOCK : O_DIRECTORY);
        const int next = ::openat(dir, part->c_str(), flags);
        const int error = errno;
        struct stat status;
        const bool link = next < 0 && ::fstatat(dir, part->c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                          S_ISLNK(status.st_mode);
        ::close(dir);
        if (link)
            return {MapFileCopy::Refused, last ? std::string("a symbolic link")
                                               : "its folder " + part->string() + " is a symbolic link"};
        if (next < 0) return refusal(error);
        if (last)
            file = next;
        else
            dir = next;
    }
    struct stat status;
    if (::fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(file);
        return {MapFileCopy::Refused, "not a regular file"};
    }
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (out < 0) {
        const int error = errno;
        ::close(file);
        return {MapFileCopy::WriteFailed, std::strerror(error)};
    }
    std::vector<char> buffer(std::size_t{1} << 16);
    MapFileCopy result{MapFileCopy::Copied, ""};
    for (;;) {
        const ssize_t got = ::read(file, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            const int error = errno;
            result = {isSystemFailure(error) ? MapFileCopy::ReadFailed : MapFileCopy::Unreadable, std::strerror(error)};
            break;
        }
        if (got == 0) break;
        for (ssize_t put = 0; put < got;) {
            const ssize_t wrote = ::write(out, buffer.data() + put, static_cast<std::size_t>(got - put));
            if (wrote < 0 && errno == EINTR) continue;
            if (wrote < 0) {
                result = {MapFileCopy::WriteFailed, std::strerror(errno)};
                break;
            }
            put += wrote;
        }
        if (result.result != MapFileCopy::Copied) break;
    }
    ::close(file);
    if (::close(out) != 0 && result.result == MapFileCopy::Copied) result = {MapFileCopy::WriteFailed, std::strerror(errno)};
    if (result.result != MapFileCopy::Copied) ::unlink(to.c_str());
    return result;
#endif
}
