/*
 * Gives each test its own directory under the system's temporary folder and removes it with its
 * contents at the end of the scope. Names are relative to that directory and accept either slash:
 * path() returns the backslash form for the engine, native() the form for the file system. The
 * helpers for writing, reading and creating go through native(). A second class switches the
 * working directory for one scope.
 */
#include "temp_dir.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <random>
#include <system_error>

namespace fs = std::filesystem;

namespace {

std::string toEngine(const fs::path& native) {
  std::string s = native.string();
  for (char& c : s)
    if (c == '/') c = '\\';
  return s;
}

// Read-only entries (and folders without write access) would stop the removal.
void makeWritable(const fs::path& root) {
  std::error_code ec;
  // The root comes first, since it cannot be listed without access. Below it, a folder gets its
  // permissions when it is visited, before the next increment descends into it.
  fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ec);
  for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code ignored;
    // Changing permissions follows symbolic links, so a link is skipped to leave its target,
    // perhaps outside the tree, alone.
    if (!it->is_symlink(ignored)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
}

}  // namespace

TempDir::TempDir() {
  static std::atomic<unsigned> counter{0};
  std::random_device rd;
  auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = fs::temp_directory_path() /
                         ("quillo-test-" + std::to_string(rd()) + "-" + std::to_string(stamp % 100000) + "-" +
                          std::to_string(counter++));
    std::error_code ec;
    // create_directory returns false for a name that already exists, so a directory is never
    // shared; the next attempt has a new random number and counter value.
    if (fs::create_directory(candidate, ec)) {
      native_ = fs::canonical(candidate);
      break;
    }
  }
  enginePath_ = toEngine(native_);
}

TempDir::~TempDir() {
  // native_ stays empty if no attempt succeeded, and then there is nothing to remove.
  if (native_.empty()) return;
  makeWritable(native_);
  // The error code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  fs::remove_all(native_, ec);
}

std::string TempDir::path(const std::string& relative) const {
  std::string rel = relative;
  for (char& c : rel)
    if (c == '/') c = '\\';
  return enginePath_ + "\\" + rel;
}

fs::path TempDir::native(const std::string& relative) const {
  if (relative.empty()) return native_;
  std::string rel = relative;
  for (char& c : rel)
    if (c == '\\') c = '/';
  return native_ / fs::u8path(rel);
}

void TempDir::write(const std::string& relative, const std::string& bytes) const {
  fs::path p = native(relative);
  std::error_code ec;
  fs::create_directories(p.parent_path(), ec);
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

std::string TempDir::read(const std::string& relative) const {
  std::ifstream in(native(relative), std::ios::binary);
  // A file that cannot be opened reads as empty; exists() tells the two cases apart.
  if (!in) return {};
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool TempDir::exists(const std::string& relative) const {
  std::error_code ec;
  return fs::exists(native(relative), ec);
}

void TempDir::makeDirs(const std::string& relative) const {
  std::error_code ec;
  fs::create_directories(native(relative), ec);
}

// previous_ is initialised before the body runs, so it holds the directory from before the switch.
ScopedCurrentDir::ScopedCurrentDir(const fs::path& dir) : previous_(fs::current_path()) { fs::current_path(dir); }
ScopedCurrentDir::~ScopedCurrentDir() {
  std::error_code ec;
  fs::current_path(previous_, ec);
}
