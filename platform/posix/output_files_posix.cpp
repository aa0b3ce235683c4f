#include "platform/output_files.h"

#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/posix/posix_sys.h"

namespace {

// A list the signal handler may walk at any moment: nodes are only ever
// added at the head (published by one atomic store) and never freed; a
// dropped name only loses its live mark.
struct TempNode {
  char* native;
  std::atomic<bool> live;
  TempNode* next;
};
std::atomic<TempNode*> gHead{nullptr};

void removeLive() {
  for (TempNode* n = gHead.load(); n; n = n->next) {
    if (n->live.exchange(false)) unlink(n->native);
  }
}

void onSignal(int signalNumber) {
  int saved = errno;
  removeLive();
  errno = saved;
  signal(signalNumber, SIG_DFL);
  raise(signalNumber);
}

bool nativeOf(const char* name, char* native) { return posix::nativePath(name, nullptr, native); }

}  // namespace

bool renameReplacing(const char* from, const char* to) {
  char a[posix::kNativeCapacity], b[posix::kNativeCapacity];
  if (!nativeOf(from, a) || !nativeOf(to, b)) return false;
  if (rename(a, b) == 0) return true;
  posix::setErrorFromErrno(errno, a);
  return false;
}

uint32_t processNumber() { return uint32_t(getpid()); }

bool addTemporaryOutput(const char* name) {
  char native[posix::kNativeCapacity];
  if (!nativeOf(name, native)) return false;
  for (TempNode* n = gHead.load(); n; n = n->next) {
    if (std::strcmp(n->native, native) == 0) {
      n->live = true;
      return true;
    }
  }
  char* copy = strdup(native);
  auto* node = copy ? new (std::nothrow) TempNode : nullptr;
  if (!node) {
    std::free(copy);
    return false;
  }
  node->native = copy;
  node->live = true;
  node->next = gHead.load();
  gHead.store(node);
  return true;
}

void dropTemporaryOutput(const char* name) {
  char native[posix::kNativeCapacity];
  if (!nativeOf(name, native)) return;
  for (TempNode* n = gHead.load(); n; n = n->next) {
    if (std::strcmp(n->native, native) == 0) n->live = false;
  }
}

void removeTemporaryOutputs() { removeLive(); }

// The handler has removed the files and ended the process already.
bool temporaryOutputsInterrupted() { return false; }

void removeTemporaryOutputsOnSignals() {
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  // Every signal of the set waits while the list is being removed.
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) sigaddset(&action.sa_mask, s);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) sigaction(s, &action, nullptr);
}
