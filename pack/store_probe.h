// Tells from a few samples whether data is beyond compression (media and
// archives packed already, encrypted or random bytes), so that such an entry
// is stored at once: coding it in full only to throw the result away runs
// at a small fraction of copy speed.
#pragma once
#include <cstddef>
#include <cstdint>

// True only when every sampled stretch has byte frequencies as flat as
// random data and no repeated strings: such data comes out of the coder
// larger than it went in. Short data gives false (a full trial is cheap).
bool looksIncompressible(const uint8_t* data, size_t size);
