#pragma once
// Small binary file reader used by the region list loader: open an existing
// file, read fixed-size values raw, close.

#include <cstdint>
#include <fstream>
#include <string>
#include <type_traits>

struct EVarnFOpenMode {
    enum Enum {
        Read = 0,  // an existing file, binary, positioned at its first byte
    };
};

class VarnFile {
public:
    VarnFile() = default;
    ~VarnFile();
    VarnFile(const VarnFile&) = delete;
    VarnFile& operator=(const VarnFile&) = delete;

    // False when the path is not a readable regular file (missing, a
    // directory, a FIFO that would block, no permission) or the mode is not
    // supported.
    bool Open(const std::wstring& path, const EVarnFOpenMode::Enum& mode);
    void Close();

    // Raw read of sizeof(T) bytes in file order. A stream that has already
    // failed reads nothing and leaves `value` as it was; a short read keeps
    // the bytes it got in the low addresses and leaves the rest untouched.
    template <typename T>
    void Read(T& value) {
        static_assert(std::is_trivially_copyable_v<T>, "raw read needs a trivially copyable type");
        stream_.read(reinterpret_cast<char*>(&value), static_cast<std::streamsize>(sizeof(T)));
    }

    bool IsOpen() const { return stream_.is_open(); }
    // True while every read so far delivered all its bytes.
    bool Good() const { return stream_.good(); }
    // The file's size in bytes when it was opened.
    std::uint64_t Size() const { return size_; }

private:
    std::ifstream stream_;
    std::uint64_t size_ = 0;
};
