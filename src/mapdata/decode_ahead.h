#pragma once
// Decoding images 0 .. count-1 on worker threads, ahead of the one thread
// that takes them, strictly in index order. Few wait at a time: at most two
// per worker, and no new one starts while MAX_WAITING_BYTES of pixels wait
// (unless it is the next one taken), so a run of huge images cannot pile up
// in memory.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "pngimage/png_decode.h"

class DecodeAhead {
public:
    using Decode = std::function<DecodedPng(std::size_t index)>;

    static constexpr std::uint64_t MAX_WAITING_BYTES = 128ull << 20;

    // `decode` runs on the workers and must be safe to run on several at
    // once; whatever it throws becomes that image's failure. With one
    // worker or none, or one image, next() decodes on the calling thread.
    DecodeAhead(std::size_t count, unsigned workers, Decode decode, std::uint64_t maxWaitingBytes = MAX_WAITING_BYTES);
    // Waits for the images in hand to finish; the rest are never decoded.
    ~DecodeAhead();
    DecodeAhead(const DecodeAhead&) = delete;
    DecodeAhead& operator=(const DecodeAhead&) = delete;

    // Image n for the n-th call (counting from 0); waits for it if needed.
    DecodedPng next();

    // The number of worker threads running (0: decoding on the caller's).
    std::size_t workers() const { return threads_.size(); }

private:
    void work();
    DecodedPng decodeSafely(std::size_t index) const;
    bool mayStart() const;

    const std::size_t count_;
    const Decode decode_;
    const std::uint64_t maxWaitingBytes_;
    std::vector<std::thread> threads_;

    std::mutex mutex_;
    std::condition_variable decoded_;  // an image arrived in its slot
    std::condition_variable taken_;    // the consumer took one, or it is time to stop
    // Image n waits in slots_[n % slots_.size()]: n is never more than the
    // slots ahead of the next one taken.
    std::vector<std::optional<DecodedPng>> slots_;
    std::size_t nextToDecode_ = 0, nextToTake_ = 0;
    std::uint64_t waitingBytes_ = 0;
    bool stopping_ = false;
};
