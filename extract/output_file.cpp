#include "extract/output_file.h"

#include "extract/options.h"
#include "platform/dir.h"
#include "platform/encoding.h"
#include "platform/errors.h"
#include "platform/file.h"
#include "platform/path.h"
#include "platform/services.h"
#include "platform/strings.h"

namespace {

// The replace question's answers are looked up here and acted on by their
// position; the question itself only ever gives Y, N, R and C.
constexpr char kAnswerTable[] = "YNANRC";
enum AnswerPosition { AnswerReplace = 0, AnswerLeave = 1, AnswerRename = 4, AnswerCancel = 5 };

int answerPosition(char answer) {
  if (answer == 0) return -1;
  for (int i = 0; kAnswerTable[i]; ++i) {
    if (kAnswerTable[i] == answer) return i;
  }
  return -1;
}

// A copy of name whose name part is replaced by part; false when it does not fit.
bool withNamePart(const char* name, const char* part, char* destination) {
  copyTerminated(destination, name, kPathCapacity);
  char* namePart = pointToName(destination);
  int room = kPathCapacity - int(namePart - destination);
  if (textLength(part) >= room) return false;
  copyTerminated(namePart, part, room);
  return true;
}

}  // namespace

bool createOutput(const ExtractOptions& options, FileHandle* file, char* name, char16_t* wideName,
                  uint32_t dosTime, int64_t unpSize, int32_t overwriteMode, bool* userSkipped, bool nameFree) {
  if (userSkipped) *userSkipped = false;
  bool aliasTried = false;
  bool replacing = false;
  while (!replacing && !nameFree && fileExists(name, wideName)) {
    if (!aliasTried) {
      aliasTried = true;
      if (freeShortName(name, wideName)) continue;
    }
    char buffer[kPathCapacity];
    copyTerminated(buffer, name, kPathCapacity);
    char answer = 0;
    services().askOverwrite(&answer, buffer, dosTime, int64_t(uint32_t(unpSize)));
    switch (answerPosition(answer)) {
      case AnswerReplace:
        // The question has cleared the existing file's attributes, so a
        // read-only file can be replaced.
        replacing = true;
        break;
      case AnswerLeave:
        if (userSkipped) *userSkipped = true;
        return false;
      case AnswerRename: {
        // A bare name stays in the entry's folder; a path is taken as it is.
        if (pointToName(buffer) == buffer) {
          char* namePart = pointToName(name);
          copyTerminated(namePart, buffer, kPathCapacity - int(namePart - name));
        } else {
          copyTerminated(name, buffer, kPathCapacity);
        }
        if (wideName) wideName[0] = 0;
        break;
      }
      case AnswerCancel:
        exitWith(Cancelled);
      default:
        break;
    }
  }
  // The output is written under a temporary name beside its own and only
  // replaces what stands at name once it is complete (FileHandle::replaceInto).
  if (file && file->createTemporary(name, wideName)) return true;
  if (!file) clearAttributes(name, wideName);
  createPath(name, wideName, true);
  if (file) return file->createTemporary(name, wideName);
  return deleteByName(name, wideName);
}

bool freeShortName(const char* name, const char16_t* wideName) {
  FoundEntry found;
  if (!statFile(name, found, wideName)) return false;
  const char* longPart = pointToName(found.name);
  if (found.shortName[0] == 0 || compareNoCase(longPart, found.shortName) == 0) return false;
  if (compareNoCase(pointToName(name), found.shortName) != 0) return false;

  char temporary[kPathCapacity];
  bool haveTemporary = false;
  for (int k = 0; k < 10000; k += 123) {
    char part[32];
    formatText(part, "rtmp%d", k);
    if (!withNamePart(name, part, temporary)) return false;
    if (!fileExists(temporary)) {
      haveTemporary = true;
      break;
    }
  }
  if (!haveTemporary) return false;

  char longName[kPathCapacity];
  if (!withNamePart(name, longPart, longName)) return false;
  if (!moveFile(longName, temporary)) return false;

  // While the other file is away, its old alias is taken by a placeholder,
  // so that on its way back it gets a new alias and the name becomes free.
  FileHandle placeholder;
  bool placed = false;
  if (!fileExists(name)) placed = placeholder.create(name);
  moveFile(temporary, longName);
  if (placed) {
    placeholder.close();
    placeholder.deleteFile();
  }
  return true;
}
