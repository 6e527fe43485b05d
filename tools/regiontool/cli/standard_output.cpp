#include "cli/standard_output.h"

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <streambuf>

namespace {

// Buffers what is written and hands it to stdout at each flush (std::endl,
// std::flush) or when full, noting why the first hand-over failed.
class KeptErrorsBuffer : public std::streambuf {
public:
    KeptErrorsBuffer() { setp(buffer_, buffer_ + sizeof buffer_); }
    int error() const { return error_; }

protected:
    int_type overflow(int_type c) override {
        if (!handOver()) return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    int sync() override { return handOver() ? 0 : -1; }

private:
    bool handOver() {
        const auto size = static_cast<std::size_t>(pptr() - pbase());
        errno = 0;
        const bool written = std::fwrite(pbase(), 1, size, stdout) == size && std::fflush(stdout) == 0;
        if (!written && error_ == 0) error_ = errno ? errno : EIO;
        setp(buffer_, buffer_ + sizeof buffer_);
        return written;
    }

    char buffer_[8192];
    int error_ = 0;
};

// Never destroyed: std::cout is flushed at exit, after every static of
// this file is gone.
KeptErrorsBuffer& keptErrorsBuffer() {
    static KeptErrorsBuffer* const buffer = new KeptErrorsBuffer;
    return *buffer;
}

}  // namespace

void keepStandardOutputErrors() { std::cout.rdbuf(&keptErrorsBuffer()); }

int standardOutputError() { return keptErrorsBuffer().error(); }
