// The one line of progress jox shows on a terminal: bytes done of the
// total, the speed, and the file at hand, redrawn in place ("\r") at most
// ten times a second and cleared before any other output and at the end.
// It knows nothing of terminals itself: the caller enables it when stderr
// is one and -q was not given.
#pragma once
#include <cstdint>
#include <string>

class ProgressLine {
 public:
  void enable(bool on) { enabled_ = on; }
  bool enabled() const { return enabled_; }
  // The bytes the whole run will handle; 0 when unknown (no percentage).
  void setTotal(int64_t total) { total_ = total; }
  // The file now being handled (UTF-8, as shown to the user).
  void setFile(const std::string& name) { file_ = name; }
  // done of total bytes so far; redraws when the last drawing is a tenth
  // of a second old (always when force).
  void update(int64_t done, bool force = false);
  // Takes the line off the screen when it is shown.
  void clear();
  bool shown() const { return shown_; }

  // The text of the line for done bytes after elapsedMs, width columns at
  // most (the file name is shortened at its start to fit).
  std::string render(int64_t done, uint32_t elapsedMs, int width) const;

 private:
  bool enabled_ = false;
  bool shown_ = false;
  bool started_ = false;
  int64_t total_ = 0;
  std::string file_;
  uint32_t startTick_ = 0;
  uint32_t lastTick_ = 0;
};

// "12.3 MiB", "512 B": the size in binary multiples, three digits.
std::string sizeText(int64_t bytes);
