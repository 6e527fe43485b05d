/*
 * Turns GoogleTest's capture on around the call and returns the captured text.
 */
#include "captured_stderr.h"

#include <gtest/gtest.h>

std::string stderrOf(const std::function<void()>& work) {
    testing::internal::CaptureStderr();
    work();
    return testing::internal::GetCapturedStderr();
}
