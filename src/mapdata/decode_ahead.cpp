#include "mapdata/decode_ahead.h"

#include <new>
#include <system_error>

DecodeAhead::DecodeAhead(std::size_t count, unsigned workers, Decode decode, std::uint64_t maxWaitingBytes)
    : count_(count), decode_(std::move(decode)), maxWaitingBytes_(maxWaitingBytes) {
    if (workers > count) workers = static_cast<unsigned>(count);
    if (workers <= 1) return;
    slots_.resize(2 * std::size_t{workers});
    threads_.reserve(workers);
    try {
        for (unsigned i = 0; i < workers; ++i) threads_.emplace_back(&DecodeAhead::work, this);
    } catch (const std::system_error&) {
        // Fewer threads than asked: those that started do the work, and with
        // none next() decodes by itself.
    }
}

DecodeAhead::~DecodeAhead() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    taken_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

DecodedPng DecodeAhead::decodeSafely(std::size_t index) const {
    try {
        return decode_(index);
    } catch (...) {
        // Short texts: they need no memory of their own.
        DecodedPng failed;
        try {
            throw;
        } catch (const std::bad_alloc&) {
            failed.error = "Out of memory";
        } catch (...) {
            failed.error = "Decoder failed";
        }
        return failed;
    }
}

bool DecodeAhead::mayStart() const {
    if (nextToDecode_ >= nextToTake_ + slots_.size()) return false;
    // The next image the consumer needs always goes ahead, whatever waits.
    return nextToDecode_ == nextToTake_ || waitingBytes_ < maxWaitingBytes_;
}

void DecodeAhead::work() {
    for (;;) {
        std::size_t index;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            taken_.wait(lock, [this] { return stopping_ || nextToDecode_ >= count_ || mayStart(); });
            if (stopping_ || nextToDecode_ >= count_) return;
            index = nextToDecode_++;
        }
        DecodedPng image = decodeSafely(index);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            waitingBytes_ += image.bytes();
            slots_[index % slots_.size()] = std::move(image);
        }
        decoded_.notify_one();
    }
}

DecodedPng DecodeAhead::next() {
    if (threads_.empty()) return decodeSafely(nextToTake_++);
    DecodedPng image;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        std::optional<DecodedPng>& slot = slots_[nextToTake_ % slots_.size()];
        decoded_.wait(lock, [&slot] { return slot.has_value(); });
        image = std::move(*slot);
        slot.reset();
        waitingBytes_ -= image.bytes();
        ++nextToTake_;
    }
    taken_.notify_all();
    return image;
}
