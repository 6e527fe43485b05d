// The decoding workers hand every image over once, in index order, with few
// waiting at a time, and a decoder that throws costs only its own image.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <new>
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
        DecodeAhead images(500, workers, [](std::size_t n) {
            // Uneven times, so the workers finish out of order.
            if (n % 5 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
            return fakeImage(n);
        });
        EXPECT_EQ(images.workers(), workers <= 1 ? 0u : workers);
        expectInOrder(images, 500);
    }
    DecodeAhead one(1, 4, fakeImage);
    EXPECT_EQ(one.workers(), 0u) << "one image is decoded by the caller";
    expectInOrder(one, 1);
}

TEST(DecodeAhead, AtMostTwoImagesPerWorkerAreDecodedAheadOfTheConsumer) {
    std::atomic<std::size_t> started{0};
    DecodeAhead images(100, 3, [&](std::size_t n) {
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

TEST(DecodeAhead, WaitingBytesAreCappedButTheNextImageAlwaysGoesAhead) {
    // Images of 1 KiB and a cap of 2 KiB. A worker looks at the bytes waiting
    // when it starts an image: each of the eight may start one before any is
    // done, and two more start while the bytes are under the cap. The slots
    // alone would let sixteen start.
    std::atomic<std::size_t> started{0};
    DecodeAhead images(
        40, 8,
        [&](std::size_t) {
            ++started;
            DecodedPng image;
            image.width = image.height = 16;
            image.pixels.reset(new std::uint8_t[16 * 16 * 4]);
            return image;
        },
        2048);
    for (int wait = 0; wait < 1000 && started.load() < 2; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_GE(started.load(), 2u) << "the next one, and one more while under the cap";
    EXPECT_LE(started.load(), 8u + 2u);
    for (int i = 0; i < 40; ++i) EXPECT_TRUE(images.next().ok()) << "each next one goes ahead, whatever waits";
}

TEST(DecodeAhead, ADecoderThatThrowsFailsOnlyItsOwnImage) {
    DecodeAhead images(20, 2, [](std::size_t n) -> DecodedPng {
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
        DecodeAhead images(100000, 2, [&](std::size_t n) {
            ++started;
            return fakeImage(n);
        });
        images.next();
    }
    EXPECT_LE(started.load(), 1u + 4u) << "the one taken and the four slots ahead";
}

}  // namespace
