#pragma once
// Pixel work split into bands of rows, one thread each.
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

// Runs work(band) for every band in [0, bands), each on a thread of its own
// but the first, which runs on this one; so does a band whose thread the
// system will not start. What a band throws (no memory) is thrown again
// here once all are done.
template <class Work>
void forEachBand(unsigned bands, const Work& work) {
    std::exception_ptr thrown;
    std::mutex thrownLock;
    auto guarded = [&](unsigned band) {
        try {
            work(band);
        } catch (...) {
            std::lock_guard<std::mutex> hold(thrownLock);
            if (!thrown) thrown = std::current_exception();
        }
    };
    std::vector<std::thread> workers;
    std::vector<unsigned> here = {0};
    workers.reserve(bands);
    here.reserve(bands);
    for (unsigned band = 1; band < bands; ++band) {
        try {
            workers.emplace_back(guarded, band);
        } catch (const std::system_error&) {
            here.push_back(band);
        }
    }
    for (const unsigned band : here) guarded(band);
    for (std::thread& worker : workers) worker.join();
    if (thrown) std::rethrow_exception(thrown);
}
