// Code pages through the system. By default the system's ANSI and OEM code
// pages are used with the calls the engine has always made (CP_ACP,
// OemToCharA, CompareStringA, CharUpperA); setCodePages can choose other code
// pages, which then go through MultiByteToWideChar / WideCharToMultiByte and
// the wide comparison.
#include "platform/encoding.h"
#include "platform/encoding_internal.h"
#include "platform/memory.h"
#include "platform/strings.h"
#include "platform/win32/win_sys.h"

namespace {

UINT gAnsi = 0;  // 0: the system's (CP_ACP)
UINT gOem = 0;   // 0: the system's (OemToCharA and friends)

UINT ansiPage() { return gAnsi ? gAnsi : CP_ACP; }
UINT oemPage() { return gOem ? gOem : CP_OEMCP; }
bool systemPages() { return gAnsi == 0 && gOem == 0; }

// Cut at an ANSI character boundary to fit capacity bytes.
void copyCut(char* destination, const char* text, int capacity) {
  if (capacity <= 0) return;
  int n = 0;
  const char* p = text;
  while (*p) {
    const char* next = charNext(p);
    if (n + int(next - p) > capacity - 1) break;
    n += int(next - p);
    p = next;
  }
  MoveMemory(destination, text, size_t(n));
  destination[n] = 0;
}

// The whole zero-terminated text to UTF-16 (capacity 0: only the count).
// A character that does not convert becomes one "?", two bytes long when a
// lead byte has a byte after it, as charNext steps: were only the lead byte
// replaced, a following "/" or "." that every scan of the name took for a
// trail byte would come out as a separator or a dot. Returns the units
// written with the terminator, 0 on failure.
int toWide(UINT page, const char* text, wchar_t* out, int capacity) {
  int n = MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, text, -1, out, capacity);
  if (n > 0) return n;
  DWORD error = GetLastError();
  if (error == ERROR_INVALID_FLAGS) return MultiByteToWideChar(page, 0, text, -1, out, capacity);
  if (error != ERROR_NO_UNICODE_TRANSLATION) return 0;
  int o = 0;
  for (const char* p = text;;) {
    if (*p == 0) {
      if (capacity > 0 && o >= capacity) break;
      if (capacity > 0) out[o] = 0;
      return o + 1;
    }
    int length = IsDBCSLeadByteEx(page, BYTE(*p)) && p[1] ? 2 : 1;
    wchar_t units[2];
    int got = MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, p, length, units, 2);
    if (got <= 0) {
      units[0] = L'?';
      got = 1;
    }
    if (capacity > 0) {
      if (o + got > capacity - 1) break;
      for (int i = 0; i < got; ++i) out[o + i] = units[i];
    }
    o += got;
    p += length;
  }
  SetLastError(ERROR_INSUFFICIENT_BUFFER);
  return 0;
}

// text from one code page to another through UTF-16, into a heap block
// (null when it cannot be converted).
char* convertPages(UINT from, UINT to, const char* text) {
  int units = toWide(from, text, nullptr, 0);
  if (units <= 0) return nullptr;
  wchar_t* wide = static_cast<wchar_t*>(allocate(size_t(units) * sizeof(wchar_t)));
  if (!wide) return nullptr;
  toWide(from, text, wide, units);
  int bytes = WideCharToMultiByte(to, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  char* out = bytes > 0 ? static_cast<char*>(allocate(size_t(bytes))) : nullptr;
  if (out) WideCharToMultiByte(to, 0, wide, -1, out, bytes, nullptr, nullptr);
  release(wide);
  return out;
}

void convertText(bool toAnsi, const char* text, char* destination, int capacity) {
  if (capacity <= 0) return;
  if (systemPages()) {
    int length = lstrlenA(text);
    if (length + 1 <= capacity) {
      if (toAnsi)
        OemToCharBuffA(text, destination, DWORD(length + 1));
      else
        CharToOemBuffA(text, destination, DWORD(length + 1));
      return;
    }
  }
  char* converted = toAnsi ? convertPages(oemPage(), ansiPage(), text) : convertPages(ansiPage(), oemPage(), text);
  if (converted) {
    copyCut(destination, converted, capacity);
    release(converted);
  } else {
    copyCut(destination, text, capacity);
  }
}

int compareWide(const char* a, int la, const char* b, int lb) {
  wchar_t wa[2048], wb[2048];
  int na = la ? MultiByteToWideChar(ansiPage(), 0, a, la, wa, 2048) : 0;
  int nb = lb ? MultiByteToWideChar(ansiPage(), 0, b, lb, wb, 2048) : 0;
  if ((la && !na) || (lb && !nb)) return -2;
  return CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE | SORT_STRINGSORT, wa, na, wb, nb) - 2;
}

int boundedLength(const char* text, int n) {
  int length = 0;
  while (length < n && text[length]) ++length;
  return length;
}

}  // namespace

void initLeadByteTable() {
  LeadByteTable& table = mutableLeadBytes();
  CPINFO info;
  table.multiByte = GetCPInfo(ansiPage(), &info) && info.MaxCharSize > 1;
  for (int b = 0; b < 256; ++b)
    table.isLead[b] = gAnsi ? IsDBCSLeadByteEx(gAnsi, BYTE(b)) != 0 : IsDBCSLeadByte(BYTE(b)) != 0;
}

bool setCodePages(int ansi, int oem) {
  CPINFO info;
  if (ansi != 0 && !GetCPInfo(UINT(ansi), &info)) return false;
  if (oem != 0 && !GetCPInfo(UINT(oem), &info)) return false;
  if (ansi != 0) gAnsi = UINT(ansi) == GetACP() ? 0 : UINT(ansi);
  if (oem != 0) gOem = UINT(oem) == GetOEMCP() ? 0 : UINT(oem);
  initLeadByteTable();
  return true;
}

int ansiCodePage() { return int(gAnsi ? gAnsi : GetACP()); }
int oemCodePage() { return int(gOem ? gOem : GetOEMCP()); }

bool ansiToWide(const char* text, char16_t* destination, int capacity) {
  return capacity > 0 && toWide(ansiPage(), text, win::wide(destination), capacity) != 0;
}

bool wideToAnsi(const char16_t* text, char* destination, int capacity) {
  return WideCharToMultiByte(ansiPage(), 0, win::wide(text), -1, destination, capacity, nullptr, nullptr) != 0;
}

void oemToAnsi(const char* text, char* destination, int capacity) { convertText(true, text, destination, capacity); }
void ansiToOem(const char* text, char* destination, int capacity) { convertText(false, text, destination, capacity); }

void oemCharToAnsi(char* oneByte) {
  if (systemPages()) {
    OemToCharBuffA(oneByte, oneByte, 1);
    return;
  }
  char text[2] = {oneByte[0], 0};
  char* converted = convertPages(oemPage(), ansiPage(), text);
  if (converted && lstrlenA(converted) == 1) oneByte[0] = converted[0];
  release(converted);
}

void ansiCharToOem(char* oneByte) {
  if (systemPages()) {
    CharToOemBuffA(oneByte, oneByte, 1);
    return;
  }
  char text[2] = {oneByte[0], 0};
  char* converted = convertPages(ansiPage(), oemPage(), text);
  if (converted && lstrlenA(converted) == 1) oneByte[0] = converted[0];
  release(converted);
}

int compareNoCase(const char* a, const char* b) {
  if (gAnsi) return compareWide(a, lstrlenA(a), b, lstrlenA(b));
  return CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE | SORT_STRINGSORT, a, -1, b, -1) - 2;
}

// Both lengths stop at a terminator before n, so neither text is read
// beyond its end.
int compareNoCaseN(const char* a, const char* b, int n) {
  int la = boundedLength(a, n), lb = boundedLength(b, n);
  if (gAnsi) return compareWide(a, la, b, lb);
  return CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE | SORT_STRINGSORT, a, la, b, lb) - 2;
}

char upperAnsiChar(char c) {
  if (!gAnsi) return char(uintptr_t(CharUpperA(reinterpret_cast<LPSTR>(uintptr_t(uint8_t(c))))));
  uint8_t byte = uint8_t(c);
  if (byte >= 'a' && byte <= 'z') return char(byte - 32);
  if (byte < 0x80 || leadBytes().multiByte) return c;
  wchar_t unit[2];
  char in[2] = {c, 0};
  if (!MultiByteToWideChar(gAnsi, 0, in, -1, unit, 2)) return c;
  CharUpperW(unit);
  char back[8];
  if (!WideCharToMultiByte(gAnsi, 0, unit, -1, back, 8, nullptr, nullptr) || lstrlenA(back) != 1) return c;
  return back[0];
}
