/*
 * Checks that BitWriter fills bytes from the top bit.
 */
#include <gtest/gtest.h>
#include "pack/bit_writer.h"
// 5 is 101, zero-padded to 1010 0000.
TEST(Smoke, BitWriter) { BitWriter w; w.putBits(5, 3); EXPECT_EQ(w.finish()[0], 0xA0); }
