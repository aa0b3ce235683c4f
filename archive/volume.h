// Multi-volume archives: the names of following volumes in both numbering
// schemes, and the switch of a reader (and its stream) to the next volume.
#pragma once
#include <cstdint>

class ArchiveReader;
class PackedStream;

// Closes the current volume, opens and validates the next one (asking the
// user when it is missing) and positions the reader on the continuation of
// the split entry or on the first header of the new volume. False: no next
// volume was opened; the previous volume is open again at its old position.
bool switchVolume(ArchiveReader& reader, PackedStream* stream, char command);

// Changes name (a 1,024-byte buffer) in place into the following volume's name.
void nextVolumeName(char* name, bool oldScheme);

// The UTF-16 name (1,024 units) of the volume after the one named name
// (ANSI) and wideName (UTF-16), given nextName, the following ANSI name; empty
// when wideName is empty or the new name cannot be made.
void nextWideVolumeName(const char* name, const char* nextName, const char16_t* wideName, char16_t* nextWide);

// Index of the last digit of the volume counter in name.
int volumeNumberPosition(const char* name);
