#include <vector>

#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/console_services.h"
#include "cli/messages.h"
#include "cli/pack_options.h"
#include "cli/script_lint.h"
#include "pack/sfx_builder.h"
#include "platform/dir.h"
#include "platform/errors.h"
#include "platform/output_files.h"
#include "platform/path.h"
#include "platform/system.h"
#include "platform/terminal.h"

#ifndef QUILLO_SFX_MODULE_DEFAULT
#define QUILLO_SFX_MODULE_DEFAULT ""
#endif

namespace {

enum SfxOptionId { kOptOutput = kPackOptionEnd, kOptModule, kOptScript, kOptMessages };

// The module built alongside the tool.
std::vector<std::string> moduleCandidates() {
  std::vector<std::string> candidates;
  char value[1024];
  if (getEnvVar("JOX_SFX_MODULE", value, int(sizeof value)) && value[0]) {
    std::string ansi;
    std::u16string wide;
    argumentToEngine(value, ansi, wide);
    candidates.push_back(ansi);
  }
  std::string self = executablePath();
  if (!self.empty()) {
    char folder[1024];
    copyFolderPart(self.c_str(), folder, int(sizeof folder));
    candidates.push_back(std::string(folder) + "quillo-sfx.exe");
    // jox in cli/ of a build tree, the module in sfx/ of the same tree.
    candidates.push_back(std::string(folder) + "..\\sfx\\quillo-sfx.exe");
  }
  if (QUILLO_SFX_MODULE_DEFAULT[0]) {
    std::string ansi;
    std::u16string wide;
    argumentToEngine(QUILLO_SFX_MODULE_DEFAULT, ansi, wide);
    candidates.push_back(ansi);
  }
  return candidates;
}

}  // namespace

int runSfx(std::span<const std::string> args, ConsoleServices& console) {
  CommandSpec cmd = commandSpec("sfx");
  addPackOptions(cmd.options);
  cmd.options.push_back({kOptOutput, "output", 'o', OptionKind::Value});
  cmd.options.push_back({kOptModule, "module", 0, OptionKind::Value});
  cmd.options.push_back({kOptScript, "script", 0, OptionKind::Value});
  cmd.options.push_back({kOptMessages, "messages", 0, OptionKind::Value});
  ParsedArgs parsed;
  int code = prepareCommand(cmd, args, parsed);
  if (code >= 0) return code;
  const ParsedOption* output = parsed.last(kOptOutput);
  if (!output) return usageError(cmd, textOf(kTxtSfxNeedsOutput));
  if (parsed.operands.empty()) return usageError(cmd, textOf(kTxtSfxNeedsInput));
  if (parsed.has(kOptScript) && parsed.has(kOptComment))
    return usageError(cmd, textOf(kTxtScriptAndComment));

  ArchiveBuildOptions options;
  std::string error;
  if (!packOptionsFrom(parsed, options, error)) return usageError(cmd, error);
  if (const ParsedOption* script = parsed.last(kOptScript)) {
    if (!readWholeFile(script->value, options.comment)) return usageError(cmd, say(kTxtCannotReadScript, script->value.c_str()));
    options.hasComment = true;
  }
  std::vector<uint8_t> messages;
  if (const ParsedOption* m = parsed.last(kOptMessages)) {
    if (!readWholeFile(m->value, messages)) return usageError(cmd, say(kTxtCannotReadMessages, m->value.c_str()));
  }

  std::vector<uint8_t> module;
  if (const ParsedOption* m = parsed.last(kOptModule)) {
    if (!readWholeFile(m->value, module)) return usageError(cmd, say(kTxtCannotReadModule, m->value.c_str()));
  } else {
    std::string tried;
    bool found = false;
    for (const std::string& candidate : moduleCandidates()) {
      if (fileExists(candidate.c_str()) && readWholeFile(EngineName{candidate, u""}, module)) {
        found = true;
        break;
      }
      tried += (tried.empty() ? "" : ", ") + displayPath(candidate);
    }
    if (!found)
      return usageError(cmd, say(kTxtNoModuleFound, tried.c_str()));
  }

  std::vector<BuildInput> inputs;
  if (!inputsFrom(parsed.operands, inputs, error)) return usageError(cmd, error);
  EngineName out = engineName(output->value);
  if (out.ansi.empty()) return usageError(cmd, textOf(kTxtOutputNotAnsi));

  BuildResult result;
  removeTemporaryOutputsOnSignals();
  console.building = true;
  ConsoleBuildProgress progress(console, parsed.has(kOptVerbose) && !parsed.has(kOptQuiet));
  setUpBuildOutput(parsed, console, options, progress);
  bool ok = buildSfx(module, messages, inputs, options, out.ansi.c_str(), result);
  if (ok && options.hasComment && !result.volumes.empty()) {
    const ParsedOption* script = parsed.last(kOptScript);
    lintBuiltInstaller(console, result.volumes[0], options.password, script ? script->value : parsed.last(kOptComment)->value);
  }
  return finishBuild(console, ok, result, options);
}
