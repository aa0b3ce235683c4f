/*
 * Keeps a list of temporary output names so that those still live can be deleted on request or
 * from the console handler. Adding a name marks its node live, reusing a node with the same name,
 * and dropping it clears the mark. Ctrl+C and Ctrl+Break only set a flag to be polled; other
 * console events delete the files at once.
 */
#include "platform/output_files.h"

#include <new>
#include <string>

#include "platform/win32/win_sys.h"

namespace {

// Nodes are added at the head and never freed, so the console handler's
// thread can walk the list while the main thread adds to it.
struct TempNode {
  std::string name;
  volatile LONG live;
  TempNode* volatile next;
};
TempNode* volatile gHead = nullptr;
volatile LONG gInterrupted = 0;

void removeLive() {
  for (TempNode* n = gHead; n; n = n->next) {
    // The exchange claims the file, so of two threads walking the list only one deletes it.
    if (InterlockedExchange(&n->live, 0) != 0) DeleteFileA(n->name.c_str());
  }
}

BOOL WINAPI onConsoleEvent(DWORD kind) {
  InterlockedExchange(&gInterrupted, 1);
  if (kind == CTRL_C_EVENT || kind == CTRL_BREAK_EVENT) return TRUE;
  removeLive();
  return FALSE;
}

}  // namespace

bool renameReplacing(const char* from, const char* to) {
  return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

uint32_t processNumber() { return uint32_t(GetCurrentProcessId()); }

bool addTemporaryOutput(const char* name) {
  for (TempNode* n = gHead; n; n = n->next) {
    if (n->name == name) {
      InterlockedExchange(&n->live, 1);
      return true;
    }
  }
  auto* node = new (std::nothrow) TempNode;
  if (!node) return false;
  node->name = name;
  node->live = 1;
  node->next = gHead;
  // The node must be complete before the head points to it.
  MemoryBarrier();
  gHead = node;
  return true;
}

void dropTemporaryOutput(const char* name) {
  for (TempNode* n = gHead; n; n = n->next) {
    if (n->name == name) InterlockedExchange(&n->live, 0);
  }
}

void removeTemporaryOutputs() { removeLive(); }

void removeTemporaryOutputsOnSignals() { SetConsoleCtrlHandler(onConsoleEvent, TRUE); }

bool temporaryOutputsInterrupted() { return gInterrupted != 0; }
