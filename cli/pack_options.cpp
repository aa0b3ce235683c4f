/*
 * Turns the parsed command line into the builder's options and inputs, and carries the builder's
 * progress and result back to the console. The option ids registered by addPackOptions are the
 * ones packOptionsFrom looks up, so a new option needs both. During a build ConsoleBuildProgress
 * keeps the running byte count and feeds the progress line. finishBuild closes the run with
 * warnings, then either the error or the summary.
 */
#include "cli/pack_options.h"

#include <cstdio>

#include "cli/command_line.h"
#include "cli/console_services.h"
#include "cli/messages.h"
#include "cli/shown_text.h"
#include "platform/errors.h"
#include "platform/system.h"
#include "platform/terminal.h"

// Appends to defs and leaves what is there. A short name of 0 means the option has a long form
// only.
void addPackOptions(std::vector<OptionDef>& defs) {
  const OptionDef options[] = {
      {kOptLevel, "method", 'm', OptionKind::Value},
      {kOptSolid, "solid", 0, OptionKind::Flag},
      {kOptEncryptHeaders, "encrypt-headers", 0, OptionKind::Flag},
      {kOptVolumeSize, "volume-size", 'v', OptionKind::Value},
      {kOptOldVolumeNames, "old-volume-names", 0, OptionKind::Flag},
      {kOptComment, "comment", 'c', OptionKind::Value},
      {kOptFilters, "filters", 0, OptionKind::Value},
      {kOptPpmd, "ppmd", 0, OptionKind::OptionalValue},
      {kOptForce, "force", 'f', OptionKind::Flag},
      {kOptFollowLinks, "follow-links", 0, OptionKind::Flag},
      {kOptNoLinks, "no-links", 0, OptionKind::Flag},
      {kOptStrict, "strict", 0, OptionKind::Flag},
      {kOptQuiet, "quiet", 'q', OptionKind::Flag},
      // -v is the volume size here, as the forms of the command line fix.
      {kOptVerbose, "verbose", 0, OptionKind::Flag},
      {kOptMtime, "mtime", 0, OptionKind::Value},
      {kOptAllTimes, "all-times", 0, OptionKind::Flag},
  };
  defs.insert(defs.end(), std::begin(options), std::end(options));
  addPasswordOptions(defs, kOptPassword);
}

// Stops at the first fault with error ready to print. By then options may be partly filled, so
// after false the caller must not build with them.
bool packOptionsFrom(const ParsedArgs& parsed, ArchiveBuildOptions& options, std::string& error) {
  if (const ParsedOption* o = parsed.last(kOptLevel)) {
    if (!parseIntInRange(o->value, 0, 5, options.level)) {
      error = say(kTxtLevelRange, o->value.c_str());
      return false;
    }
  }
  options.solid = parsed.has(kOptSolid);
  options.replaceExisting = parsed.has(kOptForce);
  if (!passwordFrom(parsed, kOptPassword, options.password, error)) return false;
  options.encryptHeaders = parsed.has(kOptEncryptHeaders);
  // Has to come after passwordFrom, since it tests the password stored there.
  if (options.encryptHeaders && options.password.empty()) {
    error = textOf(kTxtEncryptHeadersNeedPassword);
    return false;
  }
  if (const ParsedOption* o = parsed.last(kOptVolumeSize)) {
    int64_t size = 0;
    if (!parseByteSize(o->value, size)) {
      error = say(kTxtBadVolumeSize, o->value.c_str());
      return false;
    }
    // A volume must hold at least the marker, a main header, an entry
    // header and an end block beside its data.
    if (size < 1024) {
      error = textOf(kTxtVolumeTooSmall);
      return false;
    }
    options.volumeSize = uint64_t(size);
  }
  options.oldVolumeNames = parsed.has(kOptOldVolumeNames);
  if (const ParsedOption* o = parsed.last(kOptComment)) {
    if (!readWholeFile(o->value, options.comment)) {
      error = say(kTxtCannotReadComment, o->value.c_str());
      return false;
    }
    // A flag of its own, so that whether a comment was given does not depend on the length of the
    // text.
    options.hasComment = true;
  }
  if (const ParsedOption* o = parsed.last(kOptFilters)) {
    const std::string& v = o->value;
    // Names match exactly, in lower case: "Auto" is refused.
    if (v == "auto") options.filters = FilterMode::Auto;
    else if (v == "none") options.filters = FilterMode::None;
    else if (v == "x86") options.filters = FilterMode::X86;
    else if (v == "delta") options.filters = FilterMode::Delta;
    else if (v == "rgb") options.filters = FilterMode::Rgb;
    else if (v == "audio") options.filters = FilterMode::Audio;
    else {
      error = say(kTxtFiltersTake, v.c_str());
      return false;
    }
  }
  if (const ParsedOption* o = parsed.last(kOptPpmd)) {
    options.ppmd.enabled = true;
    options.ppmd.automatic = false;
    if (o->hasValue) {
      // The value is order[:MiB]. "16:64" gives order 16 and 64 MiB; "16" has no colon, so substr
      // takes all of it as the order and memoryMiB keeps its default.
      size_t colon = o->value.find(':');
      std::string order = o->value.substr(0, colon);
      std::string mib = colon == std::string::npos ? std::string() : o->value.substr(colon + 1);
      if (!parseIntInRange(order, 2, 64, options.ppmd.order) ||
          (colon != std::string::npos && !parseIntInRange(mib, 1, 256, options.ppmd.memoryMiB))) {
        error = say(kTxtPpmdTakes, o->value.c_str());
        return false;
      }
    }
    // Checked outside the value test, so a bare --ppmd with level 0 is refused as well.
    if (options.level == 0) {
      error = textOf(kTxtPpmdNeedsLevel);
      return false;
    }
  }
  if (parsed.has(kOptFollowLinks) && parsed.has(kOptNoLinks)) {
    error = textOf(kTxtLinksExclusive);
    return false;
  }
  if (parsed.has(kOptFollowLinks)) options.links = LinkMode::Follow;
  if (parsed.has(kOptNoLinks)) options.links = LinkMode::Skip;
  options.strict = parsed.has(kOptStrict);
  // A reproducible archive: --mtime, else SOURCE_DATE_EPOCH (pack/entry_times.h).
  FileTime latest;
  // With --mtime the environment is not read at all, so a bad SOURCE_DATE_EPOCH cannot fail the
  // run. An empty variable counts as unset.
  if (const ParsedOption* o = parsed.last(kOptMtime)) {
    if (!parseBuildDate(o->value.c_str(), latest)) {
      error = say(kTxtBadMtime, o->value.c_str());
      return false;
    }
    options.times.latest = latest;
  } else {
    char epoch[64];
    if (getEnvVar("SOURCE_DATE_EPOCH", epoch, int(sizeof epoch)) && epoch[0]) {
      if (epoch[0] == '@' || !parseBuildDate(epoch, latest)) {
        error = say(kTxtBadSourceDateEpoch, epoch);
        return false;
      }
      options.times.latest = latest;
    }
  }
  options.times.keepCreatedAndAccessed = parsed.has(kOptAllTimes);
  return true;
}

// Only the wide form is required. An input whose name has no ANSI form is accepted here, while
// runPack refuses such an output name.
bool inputsFrom(const std::vector<std::string>& operands, std::vector<BuildInput>& inputs, std::string& error) {
  for (const std::string& operand : operands) {
    EngineName name = engineName(operand);
    if (name.wide.empty()) {
      error = say(kTxtCannotUseInput, operand.c_str());
      return false;
    }
    inputs.push_back({name.ansi, name.wide});
  }
  return true;
}

void ConsoleBuildProgress::started(uint64_t totalBytes) {
  // Drawn first with the first file, so that even a short pack names one.
  console_.progressLine.setTotal(int64_t(totalBytes));
}

void ConsoleBuildProgress::file(const std::string& shownName) {
  const std::string shown = shownUtf8(displayPath(shownName));
  if (verbose_) console_.noteLine(shown);
  console_.progressLine.setFile(shown);
  // The count has not changed; the call passes the new name on to the line.
  console_.progressLine.update(int64_t(done_));
}

void ConsoleBuildProgress::read(uint64_t bytes) {
  // bytes is an increment, not a total: calls with 4096 and 1000 leave done_ at 5096.
  done_ += bytes;
  console_.progressLine.update(int64_t(done_));
}

void setUpBuildOutput(const ParsedArgs& parsed, ConsoleServices& console, ArchiveBuildOptions& options,
                      ConsoleBuildProgress& progress) {
  console.progress = !parsed.has(kOptQuiet);
  console.startProgress();
  // Only the address is stored, so progress must outlive the buildArchive call.
  options.progress = &progress;
}

int finishBuild(ConsoleServices& console, bool ok, const BuildResult& result, ArchiveBuildOptions& options) {
  // Overwritten in place with the length kept, so these options cannot serve a second build.
  for (char& c : options.password) c = 0;
  console.building = false;
  // What was left out is told even when the build failed afterwards.
  // The builder words names in engine form: shown with the host's separators.
  for (const std::string& warning : result.warnings) console.errorLine(translateBuilderMessage(displayPath(warning)));
  if (!result.warnings.empty()) errorReporter().setCode(Warned);
  if (!ok) {
    std::string line = translateBuilderMessage(displayPath(result.error));
    // The engine's report of the same fault was held back: only its reason
    // is worth adding.
    if (!console.heldReason.empty()) line += ": " + displayPath(console.heldReason);
    console.errorLine(line);
    errorReporter().setCode(Failed);
    return finalExitCode(console);
  }
  std::string summary = say(kTxtPackSummary, static_cast<long long>(result.files),
                            static_cast<long long>(result.folders), static_cast<unsigned long long>(result.bytesIn),
                            result.volumes.size());
  for (const std::string& v : result.volumes) summary += " " + displayPath(v);
  // Under --quiet the summary is dropped, but the warnings and errors above are still printed.
  if (console.progress) console.noteLine(summary);
  return finalExitCode(console);
}
