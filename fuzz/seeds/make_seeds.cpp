// make_seeds OUTDIR: writes the fuzz targets' seeds to OUTDIR/<target>/,
// replacing what an earlier run left there. The output depends on nothing
// but this program: fixed times, fixed salts, fixed pseudo-random bytes.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>

#include "fuzz/seeds/seed_set.h"
#include "fuzz/support/fuzz_keys.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds OUTDIR\n");
    return 2;
  }
  // Encrypted seeds are made with the targets' key derivation.
  useFuzzKeyDerivation();
  SeedSet set;
  addArchiveSeeds(set);
  addLzSeeds(set);
  addPpmdSeeds(set);
  addSfxTextSeeds(set);
  addVolumeNameSeeds(set);
  addArgsSeeds(set);

  const fs::path root = argv[1];
  std::set<std::string> targets;
  for (const Seed& s : set.seeds) targets.insert(s.target);
  std::error_code ec;
  for (const std::string& t : targets) {
    fs::remove_all(root / t, ec);
    fs::create_directories(root / t, ec);
    if (ec) {
      std::fprintf(stderr, "make_seeds: cannot create %s: %s\n", (root / t).c_str(), ec.message().c_str());
      return 1;
    }
  }
  for (const Seed& s : set.seeds) {
    if (s.bytes.empty()) {
      std::fprintf(stderr, "make_seeds: %s/%s came out empty\n", s.target.c_str(), s.name.c_str());
      return 1;
    }
    const fs::path path = root / s.target / s.name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(s.bytes.data()), std::streamsize(s.bytes.size()));
    if (!out.flush()) {
      std::fprintf(stderr, "make_seeds: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
