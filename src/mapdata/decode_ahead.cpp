/*
 * Runs a decoder on worker threads and hands the images to one consumer in index order. A worker
 * claims the next index, decodes it outside the lock and leaves the result in a ring of slots,
 * from which next() takes it. The decoder calls back through admit() before taking pixel memory,
 * and may block there until the consumer has freed some. The indices, slots and byte counts are
 * shared under one mutex, with one condition variable waking the consumer and another the workers.
 */
#include "mapdata/decode_ahead.h"

#include <algorithm>
#include <new>
#include <system_error>

DecodeAhead::DecodeAhead(std::size_t count, unsigned workers, Decode decode, Limits limits)
    : count_(count), decode_(std::move(decode)), limits_(limits) {
    if (workers > count) workers = static_cast<unsigned>(count);
    if (workers <= 1) return;
    // Sized before any thread starts, since the workers index it. With 4 workers there are 8
    // slots: image 9 shares slot 1 with image 1 and cannot start until image 1 is taken.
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
        // Set under the lock, so that a worker between testing its condition and going to sleep
        // cannot miss the wake-up.
        stopping_ = true;
    }
    taken_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

DecodeLimits DecodeLimits::forMemory(std::optional<std::uint64_t> physicalBytes,
                                     std::optional<std::uint64_t> addressSpaceBytes) {
    DecodeLimits limits;
    if (physicalBytes) limits.totalBytes = *physicalBytes / 2;
    if (addressSpaceBytes) {
        // Unsigned, so held at 0 instead of wrapping. With 3 GiB addressable, room is 2.5 GiB and
        // the total at most 1.25 GiB.
        const std::uint64_t room =
            *addressSpaceBytes > GL_DRIVER_MARGIN_BYTES ? *addressSpaceBytes - GL_DRIVER_MARGIN_BYTES : 0;
        limits.totalBytes = std::min(limits.totalBytes, room / 2);
    }
    return limits;
}

std::string DecodeAhead::overTotalReason(std::uint64_t totalBytes) {
    return "Not enough memory: with the images before it, the map's images would take more than " +
           std::to_string(totalBytes >> 20) + " MiB";
}

bool DecodeAhead::fitsTotal(std::uint64_t bytes) const {
    // Compares with what is left rather than adding to the sum, which could overflow for a huge
    // `bytes`.
    return bytes <= limits_.totalBytes - std::min(handedOverBytes_, limits_.totalBytes);
}

DecodedPng DecodeAhead::decodeSafely(std::size_t index) {
    try {
        return decode_(index, [this, index](std::uint32_t width, std::uint32_t height) {
            // Widened before multiplying: 40000 x 40000 pixels take 6.4 billion bytes, more than
            // 32 bits hold.
            return admit(index, std::uint64_t{width} * height * 4);
        });
    } catch (...) {
        // Short texts: they need no memory of their own.
        DecodedPng failed;
        try {
            // Rethrows the exception being handled, to sort it by type in one place.
            throw;
        } catch (const std::bad_alloc&) {
            failed.error = "Out of memory";
        } catch (...) {
            failed.error = "Decoder failed";
        }
        return failed;
    }
}

std::optional<std::string> DecodeAhead::admit(std::size_t index, std::uint64_t bytes) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Decided now when it is decided already: what has been handed over only
    // grows, so an image that does not fit beside it now never will.
    if (!fitsTotal(bytes)) return overTotalReason(limits_.totalBytes);
    if (threads_.empty()) return std::nullopt;
    // The next image taken passes whatever is in flight. Otherwise finished later images could
    // fill the cap while the consumer waits for this one, and neither side would move.
    taken_.wait(lock,
                [&] { return stopping_ || index == nextToTake_ || inFlightBytes_ + bytes <= limits_.inFlightBytes; });
    if (stopping_) return std::string("Stopped");
    inFlightBytes_ += bytes;
    // Kept with the slot so that next() gives back exactly what was added.
    slotOf(index).admitted += bytes;
    return std::nullopt;
}

bool DecodeAhead::mayStart() const {
    // Starting further ahead would reuse a slot whose image has not been taken yet.
    if (nextToDecode_ >= nextToTake_ + slots_.size()) return false;
    // The next image the consumer needs always goes ahead, whatever is in flight.
    return nextToDecode_ == nextToTake_ || inFlightBytes_ < limits_.inFlightBytes;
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
            Slot& slot = slotOf(index);
            // A decoder that never asked for room is accounted for now.
            if (slot.admitted == 0) {
                slot.admitted = image.bytes();
                inFlightBytes_ += slot.admitted;
            }
            slot.image = std::move(image);
        }
        decoded_.notify_all();
    }
}

DecodedPng DecodeAhead::next() {
    DecodedPng image;
    if (threads_.empty()) {
        image = decodeSafely(nextToTake_++);
    } else {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            Slot& slot = slotOf(nextToTake_);
            decoded_.wait(lock, [&slot] { return slot.image.has_value(); });
            image = std::move(*slot.image);
            slot.image.reset();
            inFlightBytes_ -= slot.admitted;
            slot.admitted = 0;
            ++nextToTake_;
        }
        // Wakes all the workers: the bytes freed and the index moved can release those waiting in
        // work() as well as those in admit().
        taken_.notify_all();
    }
    // The total is decided here, in index order, whatever a worker saw.
    if (image.ok()) {
        std::lock_guard<std::mutex> lock(mutex_);
        // With a limit of 100 MiB, images of 60 and 50 MiB may both be admitted while nothing is
        // handed over; the second then fails here. A failed image adds nothing to the sum, so a
        // smaller one after it can still fit.
        if (!fitsTotal(image.bytes())) {
            DecodedPng failed;
            failed.error = overTotalReason(limits_.totalBytes);
            return failed;
        }
        handedOverBytes_ += image.bytes();
    }
    return image;
}
