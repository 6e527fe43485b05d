#pragma once
// Work spread over threads: each takes the next index until none is left.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

// Runs work(i) for every i in [0, count) on up to `jobs` threads, this one
// among them, and returns when all are done.
template <class Work>
void forEachOnThreads(std::size_t count, unsigned jobs, const Work& work) {
    std::atomic<std::size_t> next{0};
    auto take = [&] {
        for (std::size_t i = next++; i < count; i = next++) work(i);
    };
    std::vector<std::thread> helpers;
    const std::size_t extra = std::min<std::size_t>(jobs > 0 ? jobs - 1 : 0, count > 0 ? count - 1 : 0);
    for (std::size_t j = 0; j < extra; ++j) helpers.emplace_back(take);
    take();
    for (std::thread& helper : helpers) helper.join();
}
