#include "platform/terminal.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/encoding.h"
#include "platform/path.h"

namespace {

volatile sig_atomic_t gInterrupted = 0;

constexpr int kInterruptSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT};

// The first interrupt asks the engine to stop at its next check; a second
// one ends the process at once. A closed output pipe raises SIGPIPE at every
// console line, so it only ever asks: a second one must not end the process
// before the half-written file is removed.
void onInterrupt(int signalNumber) {
  if (gInterrupted && signalNumber != SIGPIPE) {
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
    return;
  }
  gInterrupted = 1;
}

// Waits until standard input has something to read; false once an
// interrupt has come. The signals are held back between the look at the
// flag and the wait, so that one arriving just before the wait ends it
// instead of being noticed only after the next key.
bool waitForInput() {
  sigset_t held, previous;
  sigemptyset(&held);
  for (int signalNumber : kInterruptSignals) sigaddset(&held, signalNumber);
  sigprocmask(SIG_BLOCK, &held, &previous);
  bool ready = false;
  while (!gInterrupted) {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    int n = ppoll(&p, 1, nullptr, &previous);
    // A failure other than a signal is left to the read to report.
    if (n > 0 || (n < 0 && errno != EINTR)) {
      ready = true;
      break;
    }
  }
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  return ready;
}

std::string wideToUtf8(const std::u16string& wide) {
  std::vector<char> out(wide.size() * 3 + 1);
  encodeUtf8(wide.c_str(), out.data(), int(out.size()), LoneSurrogates::Replace);
  return out.data();
}

// What the user typed or gave as an argument, as UTF-16. False when the bytes
// are not UTF-8: the codec would cut the text at the first bad byte, and read
// an overlong form as the character it spells ("\xC1\x9C" as a "\"), so that
// a name would stand for another one (a root folder, a shorter name).
bool utf8ToWide(const std::string& text, std::u16string& wide) {
  std::vector<char16_t> units(text.size() + 1);
  decodeUtf8(text.c_str(), units.data(), int(units.size()));
  wide = units.data();
  for (char16_t& u : units) u = 0;
  return wideToUtf8(wide) == text;
}

bool wideToAnsiString(const std::u16string& wide, std::string& ansi) {
  std::vector<char> out(wide.size() * 4 + 1);
  if (!wideToAnsi(wide.c_str(), out.data(), int(out.size()))) return false;
  ansi = out.data();
  return true;
}

}  // namespace

bool stderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

bool canAsk() { return isatty(STDIN_FILENO) == 1 && stderrIsTerminal(); }

bool readAnswer(std::string& ansiLine, bool echo) {
  termios saved{};
  bool restore = false;
  if (!echo && tcgetattr(STDIN_FILENO, &saved) == 0) {
    termios quiet = saved;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    quiet.c_lflag |= ECHONL;
    restore = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
  }
  std::string line;
  bool ok = false;
  for (;;) {
    char c;
    if (!waitForInput()) break;
    ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n == 1) {
      if (c == '\n') {
        ok = true;
        break;
      }
      line += c;
      continue;
    }
    if (n < 0 && errno == EINTR && !gInterrupted) continue;
    ok = n == 0 && !line.empty();
    break;
  }
  if (restore) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  std::u16string wide;
  bool converted = ok && utf8ToWide(line, wide) && wideToAnsiString(wide, ansiLine);
  // The typed text may be a password: no copy stays behind.
  for (char& c : line) c = 0;
  for (char16_t& u : wide) u = 0;
  return converted;
}

void writeConsole(FILE* stream, const std::string& ansiText) {
  std::vector<char16_t> wide(ansiText.size() + 1);
  std::string out;
  if (ansiToWide(ansiText.c_str(), wide.data(), int(wide.size())))
    out = wideToUtf8(wide.data());
  else
    out = ansiText;
  fwrite(out.data(), 1, out.size(), stream);
}

void writeConsoleUtf8(FILE* stream, const std::string& utf8Text) {
  fwrite(utf8Text.data(), 1, utf8Text.size(), stream);
}

std::string displayPath(const std::string& ansiPath) {
  std::vector<char16_t> wide(ansiPath.size() + 1);
  std::string out = ansiToWide(ansiPath.c_str(), wide.data(), int(wide.size())) ? wideToUtf8(wide.data()) : ansiPath;
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

int terminalColumns() {
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

void argumentToEngine(const std::string& argument, std::string& ansi, std::u16string& wide) {
  if (!utf8ToWide(argument, wide)) {
    wide.clear();
    ansi.clear();
    return;
  }
  for (char16_t& c : wide)
    if (c == u'/') c = u'\\';
  if (!wideToAnsiString(wide, ansi)) ansi.clear();
}

bool argumentToWide(const std::string& argument, std::u16string& wide) {
  return utf8ToWide(argument, wide);
}

bool argumentToAnsi(const std::string& argument, std::string& ansi) {
  std::u16string wide;
  return utf8ToWide(argument, wide) && wideToAnsiString(wide, ansi);
}

std::string executablePath() {
  char buffer[4096];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return std::string();
  buffer[n] = 0;
  std::string ansi;
  std::u16string wide;
  argumentToEngine(buffer, ansi, wide);
  return ansi;
}

void installInterruptHandler() {
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no restart: a question waiting for input ends
  // Every signal whose default ends the process while a file is half
  // written: the terminal hanging up, the quit key, a reader of the
  // output going away, and the usual two.
  for (int signalNumber : kInterruptSignals) sigaction(signalNumber, &action, nullptr);
}

bool interruptRequested() { return gInterrupted != 0; }
