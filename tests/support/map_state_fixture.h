#pragma once
// A test that starts and ends with an empty map state, so no test sees what
// another left behind.

#include <gtest/gtest.h>

#include "test_support.h"

class MapStateTest : public ::testing::Test {
protected:
    void SetUp() override { resetMapState(); }
    void TearDown() override { resetMapState(); }
};
