// Walks the blocks of an archive held in memory the way the reader does
// (marker, main header, then one header after the other by its sizes) so
// that fuzz targets can repair what a mutation broke and encrypt what they
// fuzz in plain form.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// Offset of the marker: at the start, or behind a module within the
// reader's search range; -1 when there is none.
int64_t findMarkerIn(const uint8_t* data, size_t size);

// Rewrites the stored checksum of every header (the main header and the
// plain headers after it) with the one the reader computes, over the bytes
// the reader takes for it. Stops at encrypted headers, a header that goes
// backwards or the end of the data.
void fixHeaderCrcs(uint8_t* data, size_t size);

// The same archive with its headers after the main header encrypted as the
// writer encrypts them (a salt, then the header padded to 16 bytes), every
// one with the same salt, so that the key is derived once per process. The
// main header gets the encrypted-headers flag, and with `newer` an
// encryption version of 36 (the newer key derivation) when it has none;
// its checksum is recomputed if it was right. Input without a marker comes
// back unchanged.
std::vector<uint8_t> withEncryptedHeaders(const uint8_t* data, size_t size, const char* password,
                                          const uint8_t salt[8], bool newer);
