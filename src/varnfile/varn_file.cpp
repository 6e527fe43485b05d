#include "varnfile/varn_file.h"

#include <filesystem>
#include <system_error>

VarnFile::~VarnFile() { Close(); }

bool VarnFile::Open(const std::wstring& path, const EVarnFOpenMode::Enum& mode) {
    if (mode != EVarnFOpenMode::Read || stream_.is_open()) return false;

    // Only a regular file: opening a FIFO would block until a writer comes,
    // and a directory "opens" on some platforms but reads nothing.
    const std::filesystem::path fsPath(path);
    std::error_code error;
    if (!std::filesystem::is_regular_file(fsPath, error)) return false;
    const std::uintmax_t size = std::filesystem::file_size(fsPath, error);
    if (error) return false;

    stream_.open(fsPath, std::ios::in | std::ios::binary);
    if (!stream_.is_open()) return false;
    stream_.clear();
    size_ = size;
    return true;
}

void VarnFile::Close() {
    if (stream_.is_open()) stream_.close();
    stream_.clear();
    size_ = 0;
}
