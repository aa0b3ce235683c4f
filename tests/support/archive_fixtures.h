// Small archives built at test time with the tests' block writer, for the tests of
// every layer: stored entries from text, whole archives in memory, and the
// volumes of a set written under their names into a folder.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "archive/writer.h"
#include "support/test_writer.h"

using Bytes = std::vector<uint8_t>;

Bytes toBytes(const std::string& text);

// A file entry stored with method "0": name, sizes and CRC set from content.
WriterEntry storedEntry(const std::string& name, const std::string& content);
// A folder entry.
WriterEntry folderEntry(const std::string& name);

// Runs body between begin() and finish() of a TestWriter and returns the
// volumes written.
std::vector<Bytes> buildVolumes(const TestWriterOptions& options, const std::function<void(TestWriter&)>& body);
// The same for an archive that is one file.
Bytes buildArchive(const TestWriterOptions& options, const std::function<void(TestWriter&)>& body);
// One archive of stored entries {name, content}.
Bytes buildStoredArchive(const std::vector<std::pair<std::string, std::string>>& entries,
                         const TestWriterOptions& options = {});

// Writes bytes to a native path.
void writeBytes(const std::string& nativePath, const Bytes& bytes);
Bytes readBytes(const std::string& nativePath);

// Names of the volumes of a set whose first volume is `first`, as
// nextVolumeName derives them.
std::vector<std::string> volumeNames(const std::string& first, int count, bool oldScheme);
