#pragma once
// Decoding images 0 .. count-1 on worker threads, ahead of the one thread
// that takes them, strictly in index order. Memory stays bounded however
// hostile the images: at most two per worker are decoded ahead; an image's
// pixels are admitted before they are allocated, and only while the pixels
// in flight (being decoded or waiting) stay under a cap, the next image taken
// always excepted; and the images handed over may take a total at most,
// beyond which an image fails with a reason. Which images fail for the
// total depends only on the images, never on the workers' timing.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "pngimage/png_decode.h"

// How much memory the decoded pixels may take: in flight (being decoded or
// waiting), and in all the images handed over.
struct DecodeLimits {
    static constexpr std::uint64_t MAX_IN_FLIGHT_BYTES = 128ull << 20;
    // What the process needs beside the images' pixels: its code, the GL
    // driver's own memory and the frames it keeps.
    static constexpr std::uint64_t GL_DRIVER_MARGIN_BYTES = 512ull << 20;
    std::uint64_t inFlightBytes = MAX_IN_FLIGHT_BYTES;
    std::uint64_t totalBytes = std::numeric_limits<std::uint64_t>::max();

    // The limits for a computer of `physicalBytes` (nothing: not known) and
    // a process that can address `addressSpaceBytes` (nothing: no bound).
    // The images may take half of the memory, and half of what the process
    // can address beside the GL driver: their textures live in the process
    // too (a software renderer holds them, a 32-bit hardware driver keeps a
    // copy), beside the pixels being decoded and the gaps between blocks. A
    // 32-bit program so refuses images with a reason before the driver runs
    // out of room, which it would do silently.
    static DecodeLimits forMemory(std::optional<std::uint64_t> physicalBytes,
                                  std::optional<std::uint64_t> addressSpaceBytes);
};

class DecodeAhead {
public:
    // A decoder calls it once it knows the image's size, before taking its
    // memory (see decodePngFile); it may wait for room.
    using Decode = std::function<DecodedPng(std::size_t index, const AdmitImage& admit)>;

    static constexpr std::uint64_t MAX_IN_FLIGHT_BYTES = DecodeLimits::MAX_IN_FLIGHT_BYTES;
    using Limits = DecodeLimits;

    // `decode` runs on the workers and must be safe to run on several at
    // once; whatever it throws becomes that image's failure. With one
    // worker or none, or one image, next() decodes on the calling thread.
    DecodeAhead(std::size_t count, unsigned workers, Decode decode, Limits limits = {});
    // Waits for the images in hand to finish; the rest are never decoded.
    ~DecodeAhead();
    DecodeAhead(const DecodeAhead&) = delete;
    DecodeAhead& operator=(const DecodeAhead&) = delete;

    // Image n for the n-th call (counting from 0); waits for it if needed.
    DecodedPng next();

    // The number of worker threads running (0: decoding on the caller's).
    std::size_t workers() const { return threads_.size(); }

    // Why an image of this size cannot be had within `totalBytes`.
    static std::string overTotalReason(std::uint64_t totalBytes);

private:
    struct Slot {
        std::optional<DecodedPng> image;
        std::uint64_t admitted = 0;  // bytes in flight on its account
    };

    void work();
    DecodedPng decodeSafely(std::size_t index);
    // Admits `bytes` for image `index`: waits until they fit the bytes in
    // flight, or the image is the next taken. A reason when it must fail.
    std::optional<std::string> admit(std::size_t index, std::uint64_t bytes);
    bool mayStart() const;
    // Whether `bytes` more fit the total beside what has been handed over.
    bool fitsTotal(std::uint64_t bytes) const;
    Slot& slotOf(std::size_t index) { return slots_[index % slots_.size()]; }

    const std::size_t count_;
    const Decode decode_;
    const Limits limits_;
    std::vector<std::thread> threads_;

    std::mutex mutex_;
    std::condition_variable decoded_;  // an image arrived in its slot
    std::condition_variable taken_;    // the consumer took one, or it is time to stop
    // Image n waits in slotOf(n): n is never more than the slots ahead of
    // the next one taken.
    std::vector<Slot> slots_;
    std::size_t nextToDecode_ = 0, nextToTake_ = 0;
    std::uint64_t inFlightBytes_ = 0;
    // Bytes of the images handed over whole. It only grows, so an image that
    // does not fit beside them now will not fit when its turn comes either.
    std::uint64_t handedOverBytes_ = 0;
    bool stopping_ = false;
};
