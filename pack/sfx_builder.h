// The installer assembler: module bytes, an optional message block and an
// archive make one self-extracting file. The archive part is written by the
// archive builder with the module and message block as the prefix of its
// first volume, so the later volumes sit beside the installer under the
// names the installer derives from its own name.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct ArchiveBuildOptions;
struct BuildInput;
struct BuildResult;

// The installer finds its archive only when the marker starts at file
// offset 524,272 or earlier, and its message block only within the first
// 64 overlapping reads of 8,192 bytes.
inline constexpr size_t kMaxArchiveOffset = 524272;
inline constexpr size_t kMaxMessageBlockOffset = 523264;

enum class SfxPartsProblem {
  None,
  EmptyModule,
  ArchiveMarkerInModule,     // the installer would take it for its archive
  MarkerStartInModule,       // its catalog search would stop there, before the message block given
  MessageMarkerInModule,     // the installer would never see the message block given
  MessagesWithoutMarker,     // not a message block
  ArchiveMarkerInMessages,   // the installer would stop its catalog search there
  MessagesTooFar,            // message block beyond the installer's search
  PrefixTooLarge,            // archive marker beyond the installer's search
};

SfxPartsProblem checkSfxParts(const std::vector<uint8_t>& module, const std::vector<uint8_t>& messages);
const char* describeSfxProblem(SfxPartsProblem problem);

// module + messages, to be written before the archive's marker.
std::vector<uint8_t> sfxPrefix(const std::vector<uint8_t>& module, const std::vector<uint8_t>& messages);

// Checks the parts, then builds the archive from the inputs with the prefix
// before it into the installer file outName (and its further volumes).
bool buildSfx(const std::vector<uint8_t>& module, const std::vector<uint8_t>& messages,
              const std::vector<BuildInput>& inputs, const ArchiveBuildOptions& options, const char* outName,
              BuildResult& result);
