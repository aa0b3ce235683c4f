// Shared set-up of the archive tests: scripted services, a fresh error
// reporter, a temporary folder, and helpers to open built archives.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "archive/reader.h"
#include "support/archive_fixtures.h"
#include "platform/errors.h"
#include "platform/file.h"
#include "platform/memory.h"
#include "platform/strings.h"
#include "support/scripted_services.h"
#include "support/temp_dir.h"

class ArchiveTest : public ::testing::Test {
 protected:
  ArchiveTest() : scoped_(ui) { errorReporter().reset(); }
  ~ArchiveTest() override { errorReporter().reset(); }

  // Writes bytes under name in the temporary folder; returns the engine path.
  std::string put(const std::string& name, const Bytes& bytes) {
    writeBytes(dir.native(name).string(), bytes);
    return dir.path(name);
  }
  // A reader opened on bytes written as name (openArchive's result in opened).
  std::unique_ptr<ArchiveReader> open(const Bytes& bytes, const std::string& name = "a.jox",
                                      char* password = nullptr) {
    auto reader = std::make_unique<ArchiveReader>(password);
    opened = reader->openArchive(put(name, bytes).c_str(), nullptr);
    return reader;
  }
  // The text the services show for a message id with one argument.
  std::string message(int id, const char* argument = nullptr) {
    char out[kFormatCapacity];
    formatText(out, ui.stringById(id), argument);
    return out;
  }
  int32_t code() const { return errorReporter().exitCode; }

  ScriptedServices ui;
  TempDir dir;
  bool opened = false;

 private:
  ScopedServices scoped_;
};

inline const uint8_t* bytesOf(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }
// The bytes of an array (a stream's memory output, a comment) as a string.
inline std::string textOf(const DynArray<uint8_t>& a) {
  return std::string(reinterpret_cast<const char*>(a.data()), static_cast<size_t>(a.size));
}
