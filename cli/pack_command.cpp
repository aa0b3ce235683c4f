/*
 * Runs the pack command: options, inputs and output name are all checked first, and each fault
 * there ends in a usage error before the build begins. Only then is the console switched to
 * building and buildArchive called. finishBuild follows on success and failure alike, and its
 * result is the exit code.
 */
#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/console_services.h"
#include "cli/messages.h"
#include "cli/pack_options.h"
#include "platform/errors.h"
#include "platform/output_files.h"

int runPack(std::span<const std::string> args, ConsoleServices& console) {
  CommandForm cmd = commandForm("pack");
  addPackOptions(cmd.options);
  ParsedArgs parsed;
  int code = prepareCommand(cmd, args, parsed);
  if (code >= 0) return code;
  // The archive name and at least one input; operand 0 is the archive, the rest are packed.
  if (parsed.operands.size() < 2) return usageError(cmd, textOf(kTxtPackNeedsOperands));
  ArchiveBuildOptions options;
  std::string error;
  if (!packOptionsFrom(parsed, options, error)) return usageError(cmd, error);
  std::vector<BuildInput> inputs;
  std::vector<std::string> rest(parsed.operands.begin() + 1, parsed.operands.end());
  if (!inputsFrom(rest, inputs, error)) return usageError(cmd, error);
  EngineName out = engineName(parsed.operands[0]);
  if (out.wide.empty()) return usageError(cmd, say(kTxtCannotUseOutput, (parsed.operands[0]).c_str()));
  if (out.ansi.empty()) return usageError(cmd, textOf(kTxtOutputNotAnsi));

  BuildResult result;
  removeTemporaryOutputsOnSignals();
  console.building = true;
  // --quiet wins over --verbose when both are given.
  ConsoleBuildProgress progress(console, parsed.has(kOptVerbose) && !parsed.has(kOptQuiet));
  setUpBuildOutput(parsed, console, options, progress);
  bool ok = buildArchive(inputs, options, out.ansi.c_str(), result);
  return finishBuild(console, ok, result, options);
}
