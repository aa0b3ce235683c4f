/*
 * Builds archives in memory by running a caller's function on a TestWriter whose output goes to a
 * sink of volumes, and moves byte vectors to and from disk. The entry makers fill in header fields
 * only; the content goes to addEntry separately and has to be the same bytes, since the size and
 * CRC were taken from it.
 */
#include "archive_fixtures.h"

#include <cstring>
#include <fstream>
#include <iterator>

#include "archive/volume.h"
#include "crypto/crc32.h"

Bytes toBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

WriterEntry storedEntry(const std::string& name, const std::string& content) {
  WriterEntry e;
  e.name = name;
  e.unpSize = content.size();
  e.fileCrc = crc32Of(content.data(), content.size());
  e.method = 0x30;
  e.unpVersion = 29;
  e.dosTime = 0x399F0000u;  // 2008-12-31 00:00:00
  return e;
}

WriterEntry folderEntry(const std::string& name) {
  WriterEntry e;
  e.name = name;
  e.directory = true;
  e.attributes = 0x10;
  e.unpVersion = 20;
  e.method = 0x30;
  e.dosTime = 0x399F0000u;
  return e;
}

std::vector<Bytes> buildVolumes(const TestWriterOptions& options, const std::function<void(TestWriter&)>& body) {
  MemoryVolumeSink sink;
  TestWriter writer(sink, options);
  writer.begin();
  body(writer);
  writer.finish();
  return sink.volumes;
}

Bytes buildArchive(const TestWriterOptions& options, const std::function<void(TestWriter&)>& body) {
  auto volumes = buildVolumes(options, body);
  // Volumes after the first are dropped, so the options should not split the archive.
  return volumes.empty() ? Bytes{} : volumes.front();
}

Bytes buildStoredArchive(const std::vector<std::pair<std::string, std::string>>& entries,
                         const TestWriterOptions& options) {
  return buildArchive(options, [&](ArchiveWriter& w) {
    for (const auto& [name, content] : entries)
      w.addEntry(storedEntry(name, content), reinterpret_cast<const uint8_t*>(content.data()), content.size());
  });
}

void writeBytes(const std::string& nativePath, const Bytes& bytes) {
  std::ofstream out(nativePath, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes readBytes(const std::string& nativePath) {
  std::ifstream in(nativePath, std::ios::binary);
  // A file that cannot be opened gives an empty vector, just as an empty file does.
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> volumeNames(const std::string& first, int count, bool oldScheme) {
  std::vector<std::string> names;
  char name[1024];
  // strncpy writes no terminator when it fills its count, so the next line adds one; longer names
  // are cut at 1023 characters.
  std::strncpy(name, first.c_str(), sizeof(name) - 1);
  name[sizeof(name) - 1] = 0;
  // The name is stored before it is advanced in place, so the first result is `first` itself and a
  // count of 0 gives none.
  for (int i = 0; i < count; ++i) {
    names.emplace_back(name);
    nextVolumeName(name, oldScheme);
  }
  return names;
}
