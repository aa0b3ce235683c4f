// The starting inputs of the fuzz targets, made by our own writers when the
// fuzz tree is built: each generator adds files under the target's folder.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

struct Seed {
  std::string target;  // fuzz target: archive, extract, lz_decoder, ppmd
  std::string name;    // file name in the target's folder
  Bytes bytes;
};

class SeedSet {
 public:
  void add(const std::string& target, const std::string& name, Bytes bytes) {
    seeds.push_back({target, name, std::move(bytes)});
  }
  std::vector<Seed> seeds;
};

// Archives for the archive reader and the extraction (both targets).
void addArchiveSeeds(SeedSet& set);
// Packed data of entries for the LZ decoder.
void addLzSeeds(SeedSet& set);
// PPM blocks, and inputs of the target's damaging mode.
void addPpmdSeeds(SeedSet& set);
// Install scripts, message blocks and command lines of the module.
void addSfxTextSeeds(SeedSet& set);

// Packed entries whose filter records carry the seven standard programs
// (one each), with what they decode to; for the LZ and extraction seeds.
struct StdFilterStream {
  std::string name;
  Bytes packed;
  Bytes unpacked;
};
std::vector<StdFilterStream> stdFilterStreams();

// Names for the volume-name derivation.
void addVolumeNameSeeds(SeedSet& set);
// jox command lines.
void addArgsSeeds(SeedSet& set);

// Contents of the seeds' entries: text that compresses well (repeated
// phrases) and bytes that do not (a fixed pseudo-random sequence).
Bytes seedText(size_t size, unsigned variant = 0);
Bytes seedNoise(size_t size, uint32_t seed);
// Words of a made-up vocabulary, in a fixed pseudo-random order.
Bytes seedWords(size_t size, uint32_t seed);
