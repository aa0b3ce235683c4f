/*
 * Keeps one file-level handle to the log file. Until openLogFile has set it, and again after
 * closeLogFile, writeLogLine returns without doing anything. Each line goes from the ANSI code
 * page through UTF-16 to UTF-8, gets its CR LF and is written at the current end of the file.
 */
#include "sfx/log_file.h"

#include "platform/encoding.h"
#include "platform/memory.h"
#include "platform/strings.h"
#include "sfx/sfx_state.h"
#include "sfx/win.h"

namespace {

win::UniqueHandle gLogFile;

void writeBytes(const char* bytes, int length) {
  // Another copy (the elevated one) may have written since: always at the end.
  SetFilePointer(gLogFile.get(), 0, nullptr, FILE_END);
  DWORD done = 0;
  WriteFile(gLogFile.get(), bytes, DWORD(length), &done, nullptr);
}

}  // namespace

bool openLogFile(SfxState& state) {
  if (state.logPath[0] == 0) return true;
  char full[kSfxPathSize];
  DWORD n = GetFullPathNameA(state.logPath, kSfxPathSize, full, nullptr);
  // On success the count leaves out the terminator; kSfxPathSize or more is the size needed, and
  // full is then not usable.
  if (n == 0 || n >= DWORD(kSfxPathSize)) return false;
  DWORD disposition = state.elevatedChild ? OPEN_ALWAYS : CREATE_ALWAYS;
  // Sharing for writing lets the first copy and the elevated one hold the file open together.
  gLogFile.reset(CreateFileA(full, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!gLogFile) return false;
  copyText(state.logPath, full);
  return true;
}

void writeLogLine(const char* text) {
  if (!gLogFile) return;
  int length = textLength(text);
  HeapBlock<char16_t> wide(static_cast<char16_t*>(allocateOrExit(size_t(length + 1) * 2)));
  // The 3 extra bytes leave room for the CR LF appended after the conversion.
  int capacity = utf8Capacity(length) + 3;
  HeapBlock<char> utf8(static_cast<char*>(allocateOrExit(size_t(capacity))));
  char* out = utf8.get();
  if (ansiToWide(text, wide.get(), length + 1)) {
    encodeUtf8(wide.get(), out, capacity, LoneSurrogates::Replace);
  } else {
    // Not text of the code page: its ASCII part, so the file stays UTF-8.
    int i = 0;
    for (; i < length; ++i) out[i] = (text[i] & 0x80) ? '?' : text[i];
    out[i] = 0;
  }
  appendTerminated(out, "\r\n", capacity);
  writeBytes(out, textLength(out));
}

void closeLogFile() { gLogFile.reset(); }
