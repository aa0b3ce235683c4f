/*
 * Builds an installer from the command line: module, optional message block and archive, in one
 * run. Options, script, messages, branding, module and inputs are read and checked in turn, and
 * the first fault ends the command before buildSfx is called. After a successful build the
 * checksum is stamped if the module was rewritten, then the script is linted, and finishBuild
 * gives the exit code.
 */
#include <vector>

#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/console_services.h"
#include "cli/messages.h"
#include "cli/pack_options.h"
#include "cli/script_lint.h"
#include "cli/sfx_branding.h"
#include "cli/sfx_module.h"
#include "cli/shipped_messages.h"
#include "pack/sfx_builder.h"
#include "pe/installer_checksum.h"
#include "platform/dir.h"
#include "platform/errors.h"
#include "platform/output_files.h"
#include "platform/path.h"
#include "platform/system.h"
#include "platform/terminal.h"

namespace {

// Numbering starts where the pack options end, because both sets go into the same option list and
// parsed.last and parsed.has look options up by id.
enum SfxOptionId {
  kOptOutput = kPackOptionEnd,
  kOptModule,
  kOptScript,
  kOptMessages,
  kOptIcon,
  kOptBitmap,
  kOptVersionInfo,
};


}  // namespace

int runSfx(std::span<const std::string> args, ConsoleServices& console) {
  CommandForm cmd = commandForm("sfx");
  addPackOptions(cmd.options);
  cmd.options.push_back({kOptOutput, "output", 'o', OptionKind::Value});
  cmd.options.push_back({kOptModule, "module", 0, OptionKind::Value});
  cmd.options.push_back({kOptScript, "script", 0, OptionKind::Value});
  cmd.options.push_back({kOptMessages, "messages", 0, OptionKind::Value});
  cmd.options.push_back({kOptIcon, "icon", 0, OptionKind::Value});
  cmd.options.push_back({kOptBitmap, "bitmap", 0, OptionKind::Value});
  cmd.options.push_back({kOptVersionInfo, "version-info", 0, OptionKind::Value});
  ParsedArgs parsed;
  // A result of 0 or more is a final exit code; a negative one means the command goes on.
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
  // The script travels as the archive comment, which is why it cannot be combined with --comment.
  // hasComment is set even when the script file is empty.
  if (const ParsedOption* script = parsed.last(kOptScript)) {
    if (!readWholeFile(script->value, options.comment)) return usageError(cmd, say(kTxtCannotReadScript, script->value.c_str()));
    options.hasComment = true;
  }
  std::vector<uint8_t> messages;
  if (const ParsedOption* m = parsed.last(kOptMessages)) {
    std::vector<std::string> errors;
    // A translation file can have several problems, so each gets its own line and the command ends
    // with Failed instead of a single usage message.
    if (!messageBlockFromArgument(m->value, messages, errors)) {
      for (const std::string& e : errors) console.errorLine(e);
      return Failed;
    }
  }

  BrandingRequest request;
  if (const ParsedOption* o = parsed.last(kOptIcon)) request.icon = o->value;
  if (const ParsedOption* o = parsed.last(kOptBitmap)) request.bitmap = o->value;
  // Every --version-info counts, unlike the other options here, where the last one wins. The order
  // is kept because brandingFrom lets a later value replace an earlier one with the same key.
  for (const ParsedOption& o : parsed.options)
    if (o.id == kOptVersionInfo) request.versionInfo.push_back(o.value);
  Branding branding;
  if (!brandingFrom(request, branding, error)) return usageError(cmd, error);

  std::vector<uint8_t> module;
  const ParsedOption* given = parsed.last(kOptModule);
  // loadSfxModule takes an empty name to mean that no module was given and would search for one,
  // so an explicitly empty --module has to be refused here.
  if (given && given->value.empty()) return usageError(cmd, say(kTxtModuleNeedsName));
  if (!loadSfxModule(given ? given->value : std::string(), module, error)) return usageError(cmd, error);
  // A reproducible installer's module carries the same date as its entries.
  if (options.times.latest) branding.timestamp = unixSecondsOf(*options.times.latest);
  // Must be worked out after the timestamp is set: a date alone also rewrites the module. The same
  // flag later decides whether the checksum is stamped.
  const bool rewritten = branding.changesResources() || branding.timestamp.has_value();
  if (rewritten &&
      !brandSfxModule(module, given ? given->value : std::string("quillo-sfx.exe"), branding, error))
    return usageError(cmd, error);

  std::vector<BuildInput> inputs;
  if (!inputsFrom(parsed.operands, inputs, error)) return usageError(cmd, error);
  // Both forms of the name are needed: an empty wide form means the name cannot be used at all,
  // and an empty ANSI form means that buildSfx, which takes the ANSI name, could not be given it.
  EngineName out = engineName(output->value);
  if (out.wide.empty()) return usageError(cmd, say(kTxtCannotUseOutput, (output->value).c_str()));
  if (out.ansi.empty()) return usageError(cmd, textOf(kTxtOutputNotAnsi));

  BuildResult result;
  removeTemporaryOutputsOnSignals();
  console.building = true;
  ConsoleBuildProgress progress(console, parsed.has(kOptVerbose) && !parsed.has(kOptQuiet));
  setUpBuildOutput(parsed, console, options, progress);
  bool ok = buildSfx(module, messages, inputs, options, out.ansi.c_str(), result);
  // A rewritten module's checksum covers the whole first volume, so it is
  // written last. (An unchanged module keeps its own bytes.)
  if (ok && rewritten && !result.volumes.empty() && !stampInstallerChecksum(result.volumes[0].c_str())) {
    // The installer is kept and ok stays true; the failure shows as a message and the Warned code.
    console.errorLine(say(kTxtCannotStampChecksum, displayPath(result.volumes[0]).c_str()));
    errorReporter().setCode(Warned);
  }
  // Linting follows the stamping, so it reads the first volume in its final state. Without
  // --script the comment is taken to come from --comment, whose last value then serves as the name
  // shown in warnings.
  if (ok && options.hasComment && !result.volumes.empty()) {
    const ParsedOption* script = parsed.last(kOptScript);
    lintBuiltInstaller(console, result.volumes[0], options.password, script ? script->value : parsed.last(kOptComment)->value);
  }
  return finishBuild(console, ok, result, options);
}
