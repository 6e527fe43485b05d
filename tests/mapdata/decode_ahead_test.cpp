// The decoding workers hand every image over once, in index order, with few
// waiting at a time, and a decoder that throws costs only its own image.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <new>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>

#include "mapdata/decode_ahead.h"

namespace {

// An "image" of 1 x 1 whose one pixel holds its index's low byte, or a failure
// naming the index for every seventh.
DecodedPng fakeImage(std::size_t index) {
    DecodedPng image;
    if (index % 7 == 3) {
        image.error = "broken " + std::to_string(index);
        return image;
    }
    image.width = image.height = 1;
    image.pixels.reset(new std::uint8_t[4]{static_cast<std::uint8_t>(index), 0, 0, 255});
    return image;
}

void expectInOrder(DecodeAhead& images, std::size_t count) {
    for (std::size_t n = 0; n < count; ++n) {
        const DecodedPng image = images.next();
        if (n % 7 == 3) {
            ASSERT_FALSE(image.ok()) << n;
            EXPECT_EQ(image.error, "broken " + std::to_string(n));
        } else {
            ASSERT_TRUE(image.ok()) << n;
            EXPECT_EQ(image.pixels[0], static_cast<std::uint8_t>(n));
        }
    }
}

TEST(DecodeAhead, HandsEveryImageOverInIndexOrderWhateverTheNumberOfWorkers) {
    for (unsigned workers : {0u, 1u, 2u, 3u, 8u}) {
        SCOPED_TRACE(std::to_string(workers) + " workers");
        DecodeAhead images(500, workers, [](std::size_t n, const AdmitImage&) {
            // Uneven times, so the workers finish out of order.
            if (n % 5 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
            return fakeImage(n);
        });
        EXPECT_EQ(images.workers(), workers <= 1 ? 0u : workers);
        expectInOrder(images, 500);
    }
    DecodeAhead one(1, 4, [](std::size_t n, const AdmitImage&) { return fakeImage(n); });
    EXPECT_EQ(one.workers(), 0u) << "one image is decoded by the caller";
    expectInOrder(one, 1);
}

TEST(DecodeAhead, AtMostTwoImagesPerWorkerAreDecodedAheadOfTheConsumer) {
    std::atomic<std::size_t> started{0};
    DecodeAhead images(100, 3, [&](std::size_t n, const AdmitImage&) {
        ++started;
        return fakeImage(n);
    });
    for (std::size_t taken = 0; taken < 100; ++taken) {
        // However long the consumer dawdles, the workers stop 6 ahead.
        std::this_thread::sleep_for(std::chrono::milliseconds(taken < 3 ? 50 : 0));
        EXPECT_LE(started.load(), taken + 6) << "after taking " << taken;
        images.next();
    }
}

// A decoder as the real one behaves: it asks for room once it knows the
// size, and only then takes the memory. `sizes` gives each image's side.
DecodedPng squareImage(std::uint32_t side, const AdmitImage& admit) {
    DecodedPng image;
    if (const auto refusal = admit(side, side)) {
        image.error = *refusal;
        return image;
    }
    image.width = image.height = side;
    image.pixels.reset(new std::uint8_t[std::size_t{side} * side * 4]);
    return image;
}

// Images of 4 KiB and a cap of 2 KiB on the bytes in flight (being decoded
// or waiting). Each worker takes an image before it knows its size (it reads
// the header first), so all eight may have one in hand at once; still only
// the one the consumer takes next, which always goes ahead, and what fits
// under the cap beside it are ever held.
TEST(DecodeAhead, BytesInFlightAreCappedButTheNextImageAlwaysGoesAhead) {
    std::atomic<std::uint64_t> held{0}, most{0};
    DecodeAhead images(40, 8,
                       [&](std::size_t, const AdmitImage& admit) {
                           std::this_thread::sleep_for(std::chrono::milliseconds(5));  // reading the header
                           DecodedPng image = squareImage(32, admit);
                           const std::uint64_t now = held += image.bytes();
                           for (std::uint64_t seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
                           }
                           return image;
                       },
                       {2048});
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // let the workers run ahead
    for (int i = 0; i < 40; ++i) {
        const DecodedPng image = images.next();
        EXPECT_TRUE(image.ok()) << i;
        held -= image.bytes();
    }
    // The next one, and the one just handed over until the consumer lets it go.
    EXPECT_LE(most.load(), 4096u + 4096u);
}

// The images handed over may take a total at most; past it an image fails
// with the reason, and which ones fail is the same whatever the workers.
TEST(DecodeAhead, ImagesBeyondTheTotalFailTheSameWayWhateverTheWorkers) {
    // Sides 512, 1024, 256, 2048: 1, 4, 0.25 and 16 MiB.
    const std::uint32_t sides[] = {512, 1024, 256, 2048, 512, 512, 1024, 256, 256, 512, 2048, 256};
    // With a total of 8 MiB: 512 fits (1), 1024 fits (5), 256 fits (5.25),
    // 2048 does not, 512 fits (6.25), 512 fits (7.25), 1024 does not, 256
    // fits (7.5), 256 fits (7.75), 512 does not, 2048 does not, 256 fits (8).
    const bool fits[] = {true, true, true, false, true, true, false, true, true, false, false, true};
    for (unsigned workers : {0u, 2u, 8u}) {
        SCOPED_TRACE(std::to_string(workers) + " workers");
        DecodeAhead images(12, workers,
                           [&](std::size_t n, const AdmitImage& admit) { return squareImage(sides[n], admit); },
                           {DecodeAhead::MAX_IN_FLIGHT_BYTES, 8 << 20});
        for (std::size_t n = 0; n < 12; ++n) {
            const DecodedPng image = images.next();
            EXPECT_EQ(image.ok(), fits[n]) << n;
            if (!fits[n]) {
                EXPECT_EQ(image.error,
                          "Not enough memory: with the images before it, the map's images would take more than 8 MiB");
            }
        }
    }
}

TEST(DecodeAhead, ADecoderThatThrowsFailsOnlyItsOwnImage) {
    DecodeAhead images(20, 2, [](std::size_t n, const AdmitImage&) -> DecodedPng {
        if (n == 4) throw std::bad_alloc();
        if (n == 9) throw std::runtime_error("surprise");
        return fakeImage(n);
    });
    for (std::size_t n = 0; n < 20; ++n) {
        const DecodedPng image = images.next();
        if (n == 4) {
            EXPECT_EQ(image.error, "Out of memory");
        } else if (n == 9) {
            EXPECT_FALSE(image.ok());
            EXPECT_FALSE(image.error.empty());
        } else {
            EXPECT_EQ(image.ok(), n % 7 != 3) << n;
        }
    }
}

TEST(DecodeAhead, StoppingEarlyEndsTheWorkersWithoutDecodingTheRest) {
    std::atomic<std::size_t> started{0};
    {
        DecodeAhead images(100000, 2, [&](std::size_t n, const AdmitImage&) {
            ++started;
            return fakeImage(n);
        });
        images.next();
    }
    EXPECT_LE(started.load(), 1u + 4u) << "the one taken and the four slots ahead";
}

// The images may take half of the memory, and half of what the process can
// address beside 512 MiB for the GL driver and the rest of the program.
TEST(DecodeLimits, TheTotalIsHalfTheMemoryOrHalfTheAddressSpaceBesideTheDriver) {
    constexpr std::uint64_t MiB = 1 << 20, GiB = MiB << 10, unbounded = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        std::optional<std::uint64_t> physical, addressSpace;
        std::uint64_t total;
    };
    const Case cases[] = {
        {16 * GiB, std::nullopt, 8 * GiB},                        // a 64-bit program
        {16 * GiB, 128 * 1024 * GiB, 8 * GiB},                    // a 64-bit Windows program
        {16 * GiB, 2 * GiB - 128 * 1024, 768 * MiB - 64 * 1024},  // a 32-bit Windows program
        {16 * GiB, 4 * GiB, 1792 * MiB},                          // one that may use 4 GiB
        {1 * GiB, 4 * GiB, 512 * MiB},                            // a small computer: half of its memory
        {std::nullopt, 2 * GiB, 768 * MiB},                       // memory unknown
        {std::nullopt, std::nullopt, unbounded},                  // nothing known
        {16 * GiB, 300 * MiB, 0},                                 // no room at all: every image fails
    };
    for (const Case& c : cases) {
        const DecodeLimits limits = DecodeLimits::forMemory(c.physical, c.addressSpace);
        EXPECT_EQ(limits.totalBytes, c.total) << (c.physical ? *c.physical / MiB : 0) << " MiB, "
                                              << (c.addressSpace ? *c.addressSpace / MiB : 0) << " MiB addressable";
        EXPECT_EQ(limits.inFlightBytes, DecodeLimits::MAX_IN_FLIGHT_BYTES);
    }
}

}  // namespace
