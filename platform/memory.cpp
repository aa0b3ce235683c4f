/*
 * Packs names end to end in one array and reads them back in the order added. Twins sit in a
 * second array, and wideOwners holds the start offset of each name that has one, so reading moves
 * forward through all three in step.
 */
#include "platform/memory.h"

#include "platform/strings.h"

void* allocateOrExit(size_t size) {
  void* block = allocate(size);
  if (!block) reportOutOfMemory();
  return block;
}

int32_t NameList::addName(const char* name, const char16_t* wideName) {
  int32_t offset = names.size;
  int32_t length = textLength(name) + 1;
  names.appendItems(name, length);
  if (wideName && *wideName) {
    wideOwners.append(offset);
    wideNames.appendItems(wideName, textLength(wideName) + 1);
  }
  ++count;
  return offset;
}

void NameList::rewind() {
  readOffset = 0;
  wideReadOffset = 0;
  wideOwnerPos = 0;
}

bool NameList::getNext(const char** name, const char16_t** wideName) {
  if (readOffset >= names.size) {
    if (name) *name = nullptr;
    if (wideName) *wideName = nullptr;
    return false;
  }
  // Points into the array itself, so it holds only until addName or clear moves or frees the
  // block.
  const char* current = names.items + readOffset;
  const char16_t* twin = nullptr;
  // Owner offsets ascend, so checking the next one is enough: after "ab" and "c", with a twin for
  // "c" alone, wideOwners holds 3, matched on the second read.
  if (wideOwnerPos < wideOwners.size && wideOwners[wideOwnerPos] == readOffset) {
    twin = wideNames.items + wideReadOffset;
    ++wideOwnerPos;
    wideReadOffset += textLength(twin) + 1;
  }
  readOffset += textLength(current) + 1;
  if (name) *name = current;
  if (wideName) *wideName = twin;
  return true;
}

bool NameList::getNextCopy(char* destination, char16_t* wideDestination, int32_t size) {
  const char* name;
  const char16_t* twin;
  if (!getNext(&name, &twin)) return false;
  copyTerminated(destination, name, size);
  if (wideDestination) copyTerminated(wideDestination, orEmpty(twin), size);
  return true;
}

void NameList::clear() {
  // Old offsets would make getNext skip names added later.
  rewind();
  names.clear();
  wideNames.clear();
  wideOwners.clear();
  count = 0;
}
