// A fresh folder per test, removed with everything in it afterwards, and
// small file helpers on it. Paths given to the engine are engine paths
// ("\" separated on every platform); native paths are for the test's own
// checks through std::filesystem.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The folder as an engine path, without a trailing separator.
  const std::string& path() const { return enginePath_; }
  // folder + "\" + relative (relative may use "\" or "/"), as an engine path.
  std::string path(const std::string& relative) const;
  // The same as a native path.
  std::filesystem::path native(const std::string& relative = "") const;

  // Writes bytes to relative (its folders are created first).
  void write(const std::string& relative, const std::string& bytes) const;
  // The file's bytes; empty when it cannot be read.
  std::string read(const std::string& relative) const;
  bool exists(const std::string& relative) const;
  void makeDirs(const std::string& relative) const;

 private:
  std::filesystem::path native_;
  std::string enginePath_;
};

// Runs the statement with the current folder set to dir (restored after).
class ScopedCurrentDir {
 public:
  explicit ScopedCurrentDir(const std::filesystem::path& dir);
  ~ScopedCurrentDir();

 private:
  std::filesystem::path previous_;
};
