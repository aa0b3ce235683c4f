// Where jox pack and jox sfx write: every volume goes to a temporary file
// beside its final name, and only when the whole set is complete are they
// all renamed to their final names. A build that fails, is interrupted or
// is killed leaves nothing under an output name (the temporary files are
// removed on the way out, by a signal too), so a partial archive can never
// pass for a complete one.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archive/writer.h"

class FileHandle;

class OutputVolumeSink : public VolumeSink {
 public:
  // replace: an existing file under a final name is replaced; otherwise
  // the set is not kept when one is in the way.
  OutputVolumeSink(const char* firstName, bool oldScheme, bool replace);
  // Removes what was written unless commit() succeeded.
  ~OutputVolumeSink() override;
  bool beginVolume(int index) override;
  bool write(const uint8_t* data, size_t size) override;
  bool endVolume() override;

  // Renames every volume to its final name; false with a message (and
  // nothing left under the final names or the temporary ones) otherwise.
  bool commit(std::string& error);
  // Removes every temporary file.
  void discard();

  // Final names of the volumes begun so far.
  std::vector<std::string> names;

 private:
  std::unique_ptr<FileHandle> file_;
  std::vector<std::string> temporary_;
  char name_[kNameCapacity];
  bool oldScheme_;
  bool replace_;
  bool committed_ = false;
};

// The name a temporary file of the final name gets: in the same folder,
// so that the rename never crosses file systems.
std::string temporaryNameFor(const std::string& finalName);
