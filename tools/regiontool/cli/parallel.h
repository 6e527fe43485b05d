#pragma once
// Work spread over threads: each takes the next index until none is left.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

// Runs work(i) for every i in [0, count) on up to `jobs` threads, this one
// among them, and returns when all are done. Threads the system will not
// start are done without. The first exception work() throws, on any
// thread, stops the others taking more and is thrown here once all are done.
template <class Work>
void forEachOnThreads(std::size_t count, unsigned jobs, const Work& work) {
    std::atomic<std::size_t> next{0};
    std::exception_ptr thrown;
    std::mutex thrownLock;
    auto take = [&] {
        try {
            for (std::size_t i = next++; i < count; i = next++) work(i);
        } catch (...) {
            std::lock_guard<std::mutex> hold(thrownLock);
            if (!thrown) thrown = std::current_exception();
            next = count;
        }
    };
    std::vector<std::thread> helpers;
    const std::size_t extra = std::min<std::size_t>(jobs > 0 ? jobs - 1 : 0, count > 0 ? count - 1 : 0);
    try {
        helpers.reserve(extra);
        for (std::size_t j = 0; j < extra; ++j) helpers.emplace_back(take);
    } catch (const std::system_error&) {
        // Fewer threads: the same work, slower.
    }
    take();
    for (std::thread& helper : helpers) helper.join();
    if (thrown) std::rethrow_exception(thrown);
}
