/*
 * Cuts command and shortcut texts into program or target and arguments, and builds link paths.
 * Results go into buffers of the caller; splitProgramCommand also writes zero bytes into the
 * command itself, so its pointers last only as long as that text and paramsBuffer do. File lookups
 * go through the exists callback.
 */
#include "sfx/action_text.h"

#include "platform/encoding.h"
#include "platform/path.h"
#include "platform/strings.h"

namespace {

bool hasExtensionNoCase(const char* name, const char* dotExtension) {
  const char* extension = pointToExtension(name);
  return extension && compareNoCase(extension, dotExtension) == 0;
}

}  // namespace

ProgramCommand splitProgramCommand(char* command, char* paramsBuffer) {
  ProgramCommand result{command[0] == '"' ? command + 1 : command, nullptr, nullptr};
  bool quoted = false;
  for (char* p = command; *p != 0; ++p) {
    if (quoted) {
      // The closing quote becomes a blank, which then ends the program.
      if (*p == '"') {
        *p = ' ';
        // There is no continue here, so the blank just written reaches the test below and ends the
        // program. For "a b" /s the program is a b, and params is /s with its leading blank.
        quoted = false;
      } else {
        continue;
      }
    } else if (*p == '"') {
      quoted = true;
      continue;
    }
    if (*p == ' ') {
      *p = 0;
      result.params = p + 1;
      result.cut = p;
      return result;
    }
    if (*p == '/' && p > command) {
      // The copy must come first, because the zero byte then replaces the slash: setup/s gives
      // setup and /s.
      copyTerminated(paramsBuffer, p, kSfxPathSize);
      *p = 0;
      result.params = paramsBuffer;
      result.cut = p;
      return result;
    }
  }
  // No end found (also an unclosed quote): the whole text is the program.
  char* end = command;
  while (*end) ++end;
  result.cut = end;
  return result;
}

const char* programVerb(const char* program) {
  return hasExtensionNoCase(program, ".inf") ? "Install" : nullptr;
}

unsigned documentPauseMs(const char* program, bool tempMode, bool wait) {
  if (hasExtensionNoCase(program, ".exe")) return 0;
  return tempMode && !wait ? 7000 : wait ? 200 : 1000;
}

ShortcutKind shortcutKindOf(const char* kind) {
  switch (upperAnsiChar(kind[0])) {
    case 'P':
      return ShortcutKind::Programs;
    case 'S':
      return ShortcutKind::StartMenu;
    case 'T':
      return ShortcutKind::Startup;
    default:
      return ShortcutKind::Desktop;
  }
}

void splitShortcutTarget(const char* field, char* target, char* arguments, NameExists exists,
                         void* context) {
  arguments[0] = 0;
  if (field[0] == '"') {
    copyTerminated(target, field + 1, kSfxPathSize);
    if (target[0] == 0) return;
    char* quote = findChar(charNext(target), '"');
    if (quote) {
      *quote = 0;
      copyTerminated(arguments, quote + 1, kSfxPathSize);
    }
    return;
  }
  copyTerminated(target, field, kSfxPathSize);
  if (exists(target, context)) return;
  char prefix[kSfxPathSize];
  int cut = -1;
  // The loop runs on after a match, so a later one overwrites cut and arguments. With my and my
  // app both existing, "my app -x" is first cut at 2 with "app -x", then at 6 with "-x".
  for (const char* p = target; *p; p = charNext(p)) {
    if (*p != ' ' && *p != '/') continue;
    int at = int(p - target);
    copyTerminated(prefix, target, at + 1);
    if (!exists(prefix, context)) continue;
    cut = at;
    if (*p == '/') {
      copyTerminated(arguments, p, kSfxPathSize);
    } else {
      const char* rest = p + 1;
      while (*rest == ' ') ++rest;
      copyTerminated(arguments, rest, kSfxPathSize);
    }
  }
  // Target is shortened only now, since the loop still reads the text behind each cut.
  if (cut >= 0) target[cut] = 0;
}

bool buildLinkName(const char* folder, const char* subfolder, const char* linkName,
                   const char* targetField, char* link, char* notifyFolder) {
  // Both outputs are emptied first and filled only after the last size check, so a false return
  // leaves them empty.
  link[0] = 0;
  notifyFolder[0] = 0;
  char path[kSfxPathSize];
  copyTerminated(path, folder, kSfxPathSize);
  if (!addEndSeparator(path, kSfxPathSize)) return false;
  if (subfolder[0] != 0) {
    if (textLength(path) + textLength(subfolder) + 2 > kSfxPathSize) return false;
    appendText(path, subfolder);
    if (!addEndSeparator(path, kSfxPathSize)) return false;
  }
  const char* name = pointToName(linkName[0] != 0 ? linkName : targetField);
  // The 5 covers ".lnk" and the zero byte, so link needs kSfxPathSize bytes. Another extension
  // stays: app.exe becomes app.exe.lnk.
  if (textLength(path) + textLength(name) + 5 > kSfxPathSize) return false;
  copyText(notifyFolder, path);
  copyText(link, path);
  appendText(link, name);
  const char* extension = pointToExtension(pointToName(link));
  if (!extension || compareNoCase(extension, ".lnk") != 0) appendText(link, ".lnk");
  return true;
}
