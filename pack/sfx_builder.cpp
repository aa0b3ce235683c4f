/*
 * Builds a self-extracting file by placing a module and optional messages in front of an archive.
 * The parts are first searched for byte patterns and sizes that would mislead the installer's own
 * search; the first problem found becomes the error text and nothing is built. Parts that pass are
 * joined into one prefix, which goes to the archive builder with the inputs.
 */
#include "pack/sfx_builder.h"

#include <algorithm>
#include <cstring>

#include "pack/archive_builder.h"

namespace {

// The installer takes the first full seven-byte marker for its archive, and
// stops its message-block search at the first six bytes of one.
constexpr uint8_t kArchiveMarker[7] = {'J', 'o', 'x', '!', 0x1A, 0x07, 0x00};
constexpr size_t kMarkerStartSize = 6;
constexpr char kMessageMarker[] = "***messages**";

// Exact byte search; a pattern longer than the bytes is simply not found.
bool contains(const std::vector<uint8_t>& bytes, const void* pattern, size_t size) {
  auto p = static_cast<const uint8_t*>(pattern);
  return std::search(bytes.begin(), bytes.end(), p, p + size) != bytes.end();
}

}  // namespace

// The order decides which problem is reported: a full marker also holds its six-byte start, so it
// is tested first. That start alone is refused only when messages are given.
SfxPartsProblem checkSfxParts(const std::vector<uint8_t>& module, const std::vector<uint8_t>& messages) {
  if (module.empty()) return SfxPartsProblem::EmptyModule;
  if (contains(module, kArchiveMarker, sizeof kArchiveMarker)) return SfxPartsProblem::ArchiveMarkerInModule;
  if (!messages.empty()) {
    // strlen leaves out the terminating NUL, which sizeof would make part of the pattern.
    const size_t markerSize = std::strlen(kMessageMarker);
    if (contains(module, kArchiveMarker, kMarkerStartSize)) return SfxPartsProblem::MarkerStartInModule;
    if (contains(module, kMessageMarker, markerSize)) return SfxPartsProblem::MessageMarkerInModule;
    if (!contains(messages, kMessageMarker, markerSize)) return SfxPartsProblem::MessagesWithoutMarker;
    if (contains(messages, kArchiveMarker, kMarkerStartSize)) return SfxPartsProblem::ArchiveMarkerInMessages;
    // The module's size is the offset where the messages begin: 523,264 passes, 523,265 does not.
    if (module.size() > kMaxMessageBlockOffset) return SfxPartsProblem::MessagesTooFar;
  }
  // The sum is the archive's offset, checked with or without messages. A module of 523,264 bytes
  // leaves room for 1,008 bytes of messages.
  if (module.size() + messages.size() > kMaxArchiveOffset) return SfxPartsProblem::PrefixTooLarge;
  return SfxPartsProblem::None;
}

const char* describeSfxProblem(SfxPartsProblem problem) {
  switch (problem) {
    case SfxPartsProblem::None:
      return "";
    case SfxPartsProblem::EmptyModule:
      return "the module file is empty";
    case SfxPartsProblem::ArchiveMarkerInModule:
      return "the module contains an archive marker; the installer would not find its archive";
    case SfxPartsProblem::MarkerStartInModule:
      return "the module contains the start of an archive marker; the installer would stop looking for the "
             "messages there";
    case SfxPartsProblem::MessageMarkerInModule:
      return "the module contains a message-block marker; the installer would never see the messages given";
    case SfxPartsProblem::MessagesWithoutMarker:
      return "the messages file has no ***messages** marker";
    case SfxPartsProblem::ArchiveMarkerInMessages:
      return "the messages file contains an archive marker; the installer would stop reading it there";
    case SfxPartsProblem::MessagesTooFar:
      return "the module is too large: the installer would not find the message block behind it";
    case SfxPartsProblem::PrefixTooLarge:
      // The number is spelled out here and must change together with kMaxArchiveOffset.
      return "module and messages exceed 524,272 bytes: the installer would not find its archive";
  }
  return "";
}

std::vector<uint8_t> sfxPrefix(const std::vector<uint8_t>& module, const std::vector<uint8_t>& messages) {
  std::vector<uint8_t> prefix;
  prefix.reserve(module.size() + messages.size());
  prefix.insert(prefix.end(), module.begin(), module.end());
  prefix.insert(prefix.end(), messages.begin(), messages.end());
  return prefix;
}

bool buildSfx(const std::vector<uint8_t>& module, const std::vector<uint8_t>& messages,
              const std::vector<BuildInput>& inputs, const ArchiveBuildOptions& options, const char* outName,
              BuildResult& result) {
  SfxPartsProblem problem = checkSfxParts(module, messages);
  if (problem != SfxPartsProblem::None) {
    // Clears whatever an earlier build left in the caller's result.
    result = BuildResult();
    result.error = describeSfxProblem(problem);
    return false;
  }
  // Works on a copy, so the caller's options stay as they were; a prefix already set in them is
  // replaced.
  ArchiveBuildOptions withPrefix = options;
  withPrefix.prefix = sfxPrefix(module, messages);
  return buildArchive(inputs, withPrefix, outName, result);
}
