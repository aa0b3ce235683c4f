/*
 * Composes the progress line and draws it over itself on stderr. update decides from the clock
 * whether to draw, render builds the text without touching the screen or the object, and clear
 * removes what update drew. The first update starts the clock that the speed is measured by, so it
 * belongs at the start of the work.
 */
#include "cli/progress.h"

#include <cstdio>

#include "cli/utf8_sequence.h"
#include "platform/system.h"
#include "platform/terminal.h"

namespace {

constexpr uint32_t kRedrawMs = 100;

// Columns of UTF-8 text: a CJK character takes two.
int columnsOf(const std::string& text) {
  int columns = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  for (size_t i = 0; i < text.size();) {
    uint32_t cp = 0;
    size_t n = utf8Sequence(p + i, text.size() - i, cp);
    // A byte that does not decode is stepped over alone; without this the loop would not advance.
    if (n == 0) n = 1;
    // Everything from U+1100 up counts as two. Some of it is narrower, but a count too high only
    // shortens the name, while one too low could wrap the line.
    columns += cp >= 0x1100 ? 2 : 1;
    i += n;
  }
  return columns;
}

// The end of text that fits in columns, after "...".
std::string tailFitting(const std::string& text, int columns) {
  if (columnsOf(text) <= columns) return text;
  if (columns <= 3) return std::string();
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  size_t start = 0;
  // Drops whole characters from the front: folder/file.txt in 11 columns becomes ...file.txt.
  while (start < text.size() && columnsOf(text.substr(start)) > columns - 3) {
    uint32_t cp = 0;
    size_t n = utf8Sequence(p + start, text.size() - start, cp);
    start += n ? n : 1;
  }
  return "..." + text.substr(start);
}

}  // namespace

std::string sizeText(int64_t bytes) {
  static const char* const units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  double value = double(bytes < 0 ? 0 : bytes);
  int unit = 0;
  while (value >= 1024 && unit < 4) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  if (unit == 0)
    std::snprintf(text, sizeof text, "%lld B", static_cast<long long>(bytes < 0 ? 0 : bytes));
  else
    std::snprintf(text, sizeof text, value < 10 ? "%.2f %s" : value < 100 ? "%.1f %s" : "%.0f %s", value, units[unit]);
  return text;
}

std::string ProgressLine::render(int64_t done, uint32_t elapsedMs, int width) const {
  std::string line;
  char head[32];
  if (total_ > 0) {
    const int64_t shownDone = done > total_ ? total_ : done;
    std::snprintf(head, sizeof head, "%3d%% ", int(shownDone * 100 / total_));
    line = head + sizeText(shownDone) + " / " + sizeText(total_);
  } else {
    line = sizeText(done);
  }
  // The speed waits for 200 ms, which also rules out a division by zero.
  if (elapsedMs >= 200) line += "  " + sizeText(int64_t(double(done) * 1000 / elapsedMs)) + "/s";
  if (!file_.empty()) {
    // Leaves the last column free and two for the gap: width 80 with 40 used gives 37.
    const int room = width - 1 - columnsOf(line) - 2;
    if (room >= 8) line += "  " + tailFitting(file_, room);
  }
  return line;
}

void ProgressLine::update(int64_t done, bool force) {
  if (!enabled_) return;
  const uint32_t now = tickCount();
  if (!started_) {
    started_ = true;
    startTick_ = now;
    lastTick_ = now;
  } else if (!force && now - lastTick_ < kRedrawMs) {
    return;
  }
  lastTick_ = now;
  const std::string text = render(done, now - startTick_, terminalColumns());
  // The line is written whole and the rest of the old one erased, so that a
  // shorter line leaves nothing of the longer one behind it.
  writeConsoleUtf8(stderr, "\r" + text + "\x1b[K");
  std::fflush(stderr);
  shown_ = true;
}

void ProgressLine::clear() {
  if (!shown_) return;
  std::fputs("\r\x1b[K", stderr);
  std::fflush(stderr);
  shown_ = false;
}
