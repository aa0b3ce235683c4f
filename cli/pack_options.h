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
  kOptQuiet,
  kOptVerbose,
  kOptMtime,
  kOptAllTimes,
  kPackOptionEnd,
};

void addPackOptions(std::vector<OptionDef>& defs);

// False with a one-line message for a bad value.
bool packOptionsFrom(const ParsedArgs& parsed, ArchiveBuildOptions& options, std::string& error);

// The operands as engine names; false with a message for a name that cannot be used.
bool inputsFrom(const std::vector<std::string>& operands, std::vector<BuildInput>& inputs, std::string& error);

// The builder's progress on the console's progress line; with --verbose a
// line for each file as it is packed.
class ConsoleBuildProgress : public BuildProgress {
 public:
  ConsoleBuildProgress(ConsoleServices& console, bool verbose) : console_(console), verbose_(verbose) {}
  void started(uint64_t totalBytes) override;
  void file(const std::string& shownName) override;
  void read(uint64_t bytes) override;

 private:
  ConsoleServices& console_;
  bool verbose_;
  uint64_t done_ = 0;
};

// -q and --verbose of pack and sfx into the console; the progress object
// the build reports to.
void setUpBuildOutput(const ParsedArgs& parsed, ConsoleServices& console, ArchiveBuildOptions& options,
                      ConsoleBuildProgress& progress);

// The end of pack and sfx: the password wiped, then one line on stderr
// about what was written, or the builder's error; the exit code.
int finishBuild(ConsoleServices& console, bool ok, const BuildResult& result, ArchiveBuildOptions& options);
