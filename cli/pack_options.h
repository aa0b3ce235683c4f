// The options `jox pack` and `jox sfx` share, and their translation into
// ArchiveBuildOptions.
#pragma once
#include <string>
#include <vector>

#include "cli/args.h"
#include "pack/archive_builder.h"

class ConsoleServices;

enum PackOptionId {
  kOptLevel = 1,
  kOptSolid,
  kOptPassword,
  kOptEncryptHeaders,
  kOptVolumeSize,
  kOptOldVolumeNames,
  kOptComment,
  kOptFilters,
  kOptPpmd,
  kOptForce,
  kOptFollowLinks,
  kOptNoLinks,
  kOptStrict,
  kPackOptionEnd,
};

void addPackOptions(std::vector<OptionDef>& defs);

// False with a one-line message for a bad value.
bool packOptionsFrom(const ParsedArgs& parsed, ArchiveBuildOptions& options, std::string& error);

// The operands as engine names; false with a message for a name that cannot be used.
bool inputsFrom(const std::vector<std::string>& operands, std::vector<BuildInput>& inputs, std::string& error);

// The end of pack and sfx: the password wiped, then one line on stderr
// about what was written, or the builder's error; the exit code.
int finishBuild(ConsoleServices& console, bool ok, const BuildResult& result, ArchiveBuildOptions& options);
