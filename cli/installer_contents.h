// What jox inspect and jox lint read from an installer or archive without
// running it: the comment (the install script), the entries it would
// extract, and the bytes before the archive (the module and its message
// block).
#pragma once
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

struct PayloadEntry {
  std::string name;  // ANSI code page, "\" separated, as the module sees it
  std::string utf8;  // the shown name
  uint64_t size = 0;
  bool directory = false;
  bool encrypted = false;
};

struct InstallerContents {
  bool hasComment = false;
  std::string comment;  // ANSI code page bytes
  std::vector<PayloadEntry> entries;
  bool headersEncrypted = false;
  bool solid = false;
  uint32_t sfxOffset = 0;
  std::vector<uint8_t> prefix;  // the bytes before the archive
  bool complete = true;         // every volume was found
};

// Reads the archive named by the operand (password: the 128-byte buffer of
// encrypted headers). -1 when it was read; otherwise the exit code to end
// with, the reason reported as the other commands report it.
class ConsoleServices;
int readInstaller(ConsoleServices& console, const std::string& operand, char* password, InstallerContents& contents);
// The same for a file named in the engine's form (ANSI and UTF-16; the
// UTF-16 form may be empty).
int readInstaller(ConsoleServices& console, const std::string& ansiName, const std::u16string& wideName,
                  char* password, InstallerContents& contents);

// The file holds an archive marker (a plain archive or an installer), so it
// is read as one rather than as a script.
bool looksLikeArchive(const std::vector<uint8_t>& bytes);

// Text in the ANSI code page as UTF-8 (bytes that do not convert become "?").
std::string utf8FromAnsi(const std::string& ansi);
// Valid UTF-8 text in the ANSI code page; false when it is not UTF-8 or the
// code page cannot hold it.
bool ansiFromUtf8(const std::string& utf8, std::string& ansi);

// The names the payload makes in the destination, folders of files
// included, looked up as the module's file system would: no case, "/" as
// "\", a leading ".\" dropped.
class PayloadIndex {
 public:
  explicit PayloadIndex(const std::vector<PayloadEntry>& entries);
  bool has(const std::string& name) const;
  // The names (ANSI, as stored) that the wildcard mask matches in folder
  // ("" the top), one level deep as Delete enumerates. Each name compared
  // costs one of budget; when it runs out the list stops and false is
  // returned, so that a hostile script cannot make this quadratic.
  bool matching(const std::string& folder, const std::string& mask, std::vector<std::string>& names,
                size_t& budget) const;

 private:
  std::set<std::string> names_;                                  // folded
  std::map<std::string, std::vector<std::string>> byFolder_;      // folded folder -> names there
};
