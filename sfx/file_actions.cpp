/*
 * Carries out two script commands on disk, resolving relative names against the current folder, so
 * that folder must be set before either runs. Deletion walks the entries matching a mask and falls
 * back to renaming whatever survives. Shortcut creation turns six text fields into a target, a
 * special folder and a link path, and gives up silently when a folder or link name cannot be had.
 */
#include "sfx/file_actions.h"

#include "platform/dir.h"
#include "platform/encoding.h"
#include "platform/path.h"
#include "platform/services.h"
#include "sfx/action_text.h"
#include "platform/strings.h"
#include "platform/system.h"
#include "sfx/setup_launch.h"
#include "sfx/sfx_state.h"
#include "sfx/win.h"

namespace {

// A file in use: moved aside to the first free "<name>.<n>.tmp" and
// removed at the next restart.
void moveAside(const char* name) {
  char target[kFormatCapacity];
  // The longest suffix (".4294967295.tmp") must fit, or the name would be
  // cut back to one that exists.
  if (textLength(name) + 16 >= kFormatCapacity) return;
  for (uint32_t n = 0;; ++n) {
    formatText(target, "%s.%u.tmp", name, n);
    if (!fileExists(target)) break;
    // Tested before the increment, which would wrap to 0 and repeat the search endlessly.
    if (n == 0xFFFFFFFFu) return;
  }
  // The restart removal is requested only after a successful rename and where the NT major version
  // is nonzero; otherwise the renamed file simply stays.
  if (MoveFileA(name, target) && services().ntMajorVersion() != 0)
    MoveFileExA(target, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
}

}  // namespace

bool isRootFolder(const char* folder) {
  int length = textLength(folder);
  // Too short to name anything below a drive root: "C:\" has 3 characters, "C:\a" has 4.
  if (length < 4) return true;
  char root[kPathCapacity];
  getPathRoot(folder, root);
  addEndSeparator(root, kPathCapacity);
  return textLength(root) >= length;
}

void deleteMatching(const char* value) {
  char current[kPathCapacity];
  if (!getCurrentDir(current, kPathCapacity)) return;
  char mask[kPathCapacity];
  if (!joinPath(mask, kPathCapacity, current, value)) return;
  bool wildcards = findPlain(value, '*') || findPlain(value, '?');
  bool root = isRootFolder(current);

  FindIterator find;
  find.setMask(mask);
  FoundEntry entry;
  while (find.next(entry)) {
    const char* name = entry.name;
    // DeleteFileA refuses read-only files, so the attributes are cleared first.
    SetFileAttributesA(name, 0);
    // The return below ends the whole walk, but entries handled earlier stay deleted.
    if (entry.isDirectory && services().ntMajorVersion() != 4) {
      // A wildcard at a drive root would take the whole drive.
      if (root && wildcards) return;
      removeTree(name);
    }
    // A folder that removeTree removed completely ends here; one that survives makes DeleteFileA
    // fail and is renamed.
    if (!fileExists(name)) continue;
    if (DeleteFileA(name)) continue;
    moveAside(name);
  }
}

int shortcutFolderKind(const char* kind) {
  switch (shortcutKindOf(kind)) {
    case ShortcutKind::Programs:
      return CSIDL_PROGRAMS;
    case ShortcutKind::StartMenu:
      return CSIDL_STARTMENU;
    case ShortcutKind::Startup:
      return CSIDL_STARTUP;
    case ShortcutKind::Desktop:
      break;
  }
  return CSIDL_DESKTOPDIRECTORY;
}

void splitShortcutTarget(const char* field, char* target, char* arguments) {
  splitShortcutTarget(
      field, target, arguments, [](const char* name, void*) { return fileExists(name); }, nullptr);
}

void makeShortcut(const char* const fields[6]) {
  int kind = shortcutFolderKind(fields[0]);
  char target[kSfxPathSize];
  char arguments[kSfxPathSize];
  splitShortcutTarget(fields[1], target, arguments);
  fullPathName(target, target);

  char folder[kSfxPathSize];
  specialFolderPath(kind, folder);
  // Without the special folder the link would land in the destination.
  if (folder[0] == 0) return;
  char link[kSfxPathSize];
  char notify[kSfxPathSize];
  if (!buildLinkName(folder, fields[2], fields[4], fields[1], link, notify)) return;
  createPath(link, nullptr, true);
  // Empty optional fields are passed as null rather than as empty strings.
  createShortcut(target, link, fields[3][0] ? fields[3] : nullptr,
                 arguments[0] ? arguments : nullptr, fields[5][0] ? fields[5] : nullptr);
  if (notify[0] != 0) SHChangeNotify(SHCNE_UPDATEDIR, SHCNF_PATHA, notify, nullptr);
}
