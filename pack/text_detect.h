// Tells text from other content, for the choice between PPM and LZ: prose,
// markup and source code in 8-bit encodings (ASCII, UTF-8, Latin-1 and the
// Windows code pages, double-byte code pages such as GBK) or in UTF-16 of
// either byte order.
#pragma once
#include <cstddef>
#include <cstdint>

enum class TextEncoding { None, EightBit, Utf16Le, Utf16Be };

// The encoding in which the bytes read as text, or None.
TextEncoding detectText(const uint8_t* data, size_t size);
