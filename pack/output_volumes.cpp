#include "pack/output_volumes.h"

#include <cstring>

#include "archive/volume.h"
#include "platform/dir.h"
#include "platform/file.h"
#include "platform/output_files.h"
#include "platform/system.h"

std::string temporaryNameFor(const std::string& finalName) {
  return finalName + ".jox-" + std::to_string(processNumber()) + ".tmp";
}

OutputVolumeSink::OutputVolumeSink(const char* firstName, bool oldScheme, bool replace)
    : oldScheme_(oldScheme), replace_(replace) {
  std::strncpy(name_, firstName, sizeof(name_) - 1);
  name_[sizeof(name_) - 1] = 0;
}

OutputVolumeSink::~OutputVolumeSink() {
  if (!committed_) discard();
}

bool OutputVolumeSink::beginVolume(int index) {
  if (index > 0) nextVolumeName(name_, oldScheme_);
  std::string temporary = temporaryNameFor(name_);
  // On the list before it exists: a signal between the two steps still
  // finds it.
  if (!addTemporaryOutput(temporary.c_str())) return false;
  temporary_.push_back(temporary);
  names.emplace_back(name_);
  file_ = std::make_unique<FileHandle>();
  return file_->createReported(temporary.c_str(), nullptr);
}

bool OutputVolumeSink::write(const uint8_t* data, size_t size) {
  if (temporaryOutputsInterrupted() || !file_) return false;
  while (size > 0) {
    const int chunk = size > (1u << 30) ? (1 << 30) : static_cast<int>(size);
    // A failed write asks to retry and, refused, ends the run as a write
    // error; the fatal exit removes the temporary files.
    file_->write(data, chunk);
    data += chunk;
    size -= static_cast<size_t>(chunk);
  }
  return true;
}

bool OutputVolumeSink::endVolume() {
  bool ok = file_ && file_->close();
  file_.reset();
  return ok && !temporaryOutputsInterrupted();
}

bool OutputVolumeSink::commit(std::string& error) {
  if (file_ || temporary_.size() != names.size()) {
    error = "the output is not complete";
    discard();
    return false;
  }
  size_t done = 0;
  for (; done < names.size(); ++done) {
    const char* from = temporary_[done].c_str();
    const char* to = names[done].c_str();
    bool moved = replace_ ? renameReplacing(from, to) : moveFile(from, to);
    if (!moved) {
      error = fileExists(to) && !replace_ ? names[done] + " exists (-f replaces it)"
                                          : "cannot rename the output to " + names[done];
      break;
    }
    dropTemporaryOutput(from);
  }
  if (done == names.size()) {
    committed_ = true;
    return true;
  }
  // A set is kept whole or not at all: the volumes already renamed go too.
  for (size_t i = 0; i < done; ++i) deleteByName(names[i].c_str());
  discard();
  return false;
}

void OutputVolumeSink::discard() {
  if (file_) {
    file_->close();
    file_.reset();
  }
  for (const std::string& t : temporary_) {
    deleteByName(t.c_str());
    dropTemporaryOutput(t.c_str());
  }
  temporary_.clear();
}
