// Unpredictable bytes from the operating system's own generator, for what
// must not be guessed: encryption salts and the names of files that carry a
// secret between processes. Never seeded by the program, so two runs, or
// two writers in one run, never share a value by construction.
#pragma once
#include <cstddef>

// Fills size bytes; false (the buffer then holds no usable value) when the
// system cannot provide them.
bool systemRandomBytes(void* buffer, size_t size);
