// The compressed UTF-16 name form of file headers (an OEM name, a zero byte,
// then the encoded units) and the UTF-8 form, both ways.
#pragma once
#include <cstdint>
#include <string>

// Decodes the encoded bytes that follow the zero byte of a name field.
// `field` is the whole zero-padded name buffer (at least fieldSize bytes;
// copy units index it at the output position plus an offset, so bytes beyond
// the OEM name, up to fieldSize, take part as a careless writer left them).
// Writes at most capacity - 1 units and a terminator; returns the unit count.
int decodeCompressedName(const uint8_t* field, int fieldSize, const uint8_t* encoded, int encodedSize,
                         char16_t* out, int capacity);

// Encodes `wide` against the OEM form `oem` (which may be shorter or longer
// than wide; both as the writer will store them). The result is what follows
// the zero byte. Picks the cheapest of the four codes at every unit.
std::string encodeCompressedName(const std::string& oem, const std::u16string& wide);

// UTF-8 of a UTF-16 text by the engine's codec (platform/encoding.h) under
// the names' rule: surrogate pairs joined, unpaired surrogates written as
// their 3-byte form, which the reader's decoder accepts.
std::string utf16ToUtf8(const std::u16string& wide);
