#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/console_services.h"
#include "cli/messages.h"
#include "cli/pack_options.h"
#include "platform/errors.h"
#include "platform/output_files.h"

namespace {

const char kUsage[] =
    "usage: jox pack OUT.jox INPUT... [-m 0..5] [--solid] [-p P|-] [--password-file F]\n"
    "                [-f] [--encrypt-headers] [--volume-size N[k|m|g]] [--old-volume-names]\n"
    "                [--comment FILE] [--filters auto|none|x86|delta|rgb|audio]\n"
    "                [--ppmd[=ORDER:MiB]] [--follow-links | --no-links] [--strict]\n"
    "\n"
    "Packs files and folders (with their contents) into an archive. A folder\n"
    "named with a trailing / is packed without its own name.\n"
    "\n"
    "Symbolic links inside the folders are stored as the file or folder they\n"
    "name when that lies inside the folders being packed; a link that leads out\n"
    "of them, one that leads nowhere, a link back into a folder it is in (a\n"
    "loop) and a second link to a folder packed through a link already are\n"
    "skipped with a warning. Pipes, sockets and devices are skipped with a\n"
    "warning, and so are files and folders that cannot be read (with the\n"
    "system's reason). The pack goes on and ends with exit code 1. Data that\n"
    "does not compress is stored as it is.\n"
    "\n"
    "  -m, --method N         0 stores; 1 (fastest) to 5 (best) compress; default 3\n"
    "  --solid                one compression stream for all files\n"
    "  -p, --password P       encrypt the file data; -p - reads the password from\n"
    "                         standard input (typed without echo on a terminal)\n"
    "  --password-file FILE   the password is the first line of FILE; JOX_PASSWORD\n"
    "                         gives it too (a password on the command line is\n"
    "                         visible to other processes: prefer these)\n"
    "  -f, --force            replace an existing output (never one of the inputs)\n"
    "  --encrypt-headers      encrypt the names and headers too (needs a password)\n"
    "  -v, --volume-size N    split into volumes of N bytes (k, m, g: binary multiples)\n"
    "  --old-volume-names     name volumes OUT.jox, OUT.j00, OUT.j01, ... instead of\n"
    "                         OUT.part1.jox, OUT.part2.jox, ...\n"
    "  -c, --comment FILE     the archive comment (UTF-8 text is stored as UTF-16)\n"
    "  --filters MODE         data filters: auto (by content), none, or one kind\n"
    "  --ppmd[=ORDER:MiB]     PPMd text compression, model order 2..64 and memory\n"
    "                         1..256 MiB, default 6:16 (orders above 16 go in steps\n"
    "                         of 3: 19, 22, ... 64); -m 4 and 5 choose it for text\n"
    "  --follow-links         store what every link names, inside the folders or not\n"
    "  --no-links             leave every link out, without a warning\n"
    "  --strict               the first file or folder skipped ends the pack (exit 2)\n"
    "  --ansi-cp N, --oem-cp N  code pages of names without a Unicode form (936)\n";

}  // namespace

int runPack(std::span<const std::string> args, ConsoleServices& console) {
  CommandSpec cmd{"pack", kUsage, {}};
  addPackOptions(cmd.options);
  ParsedArgs parsed;
  int code = prepareCommand(cmd, args, parsed);
  if (code >= 0) return code;
  if (parsed.operands.size() < 2) return usageError(cmd, textOf(kTxtPackNeedsOperands));
  ArchiveBuildOptions options;
  std::string error;
  if (!packOptionsFrom(parsed, options, error)) return usageError(cmd, error);
  std::vector<BuildInput> inputs;
  std::vector<std::string> rest(parsed.operands.begin() + 1, parsed.operands.end());
  if (!inputsFrom(rest, inputs, error)) return usageError(cmd, error);
  EngineName out = engineName(parsed.operands[0]);
  if (out.ansi.empty()) return usageError(cmd, textOf(kTxtOutputNotAnsi));

  BuildResult result;
  removeTemporaryOutputsOnSignals();
  console.building = true;
  bool ok = buildArchive(inputs, options, out.ansi.c_str(), result);
  return finishBuild(console, ok, result, options);
}
