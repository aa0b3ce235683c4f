// Seeds of the LZ decoder target. Its input is a control byte (where a solid
// continuation starts, in sixteenths of the rest; how reads are cut) and
// then the packed data of one entry, or of an entry and its continuation.
#include "fuzz/seeds/seed_set.h"
#include "pack/bit_writer.h"
#include "pack/lz_encoder.h"
#include "pack/ppmd_encoder.h"
#include "pack/stream_encoder.h"

namespace {

constexpr uint8_t kWholeReads = 0x00;
constexpr uint8_t kSmallReads = 0x30;  // reads of 48 bytes
constexpr uint8_t kSplitHalf = 0x08;

Bytes withControl(uint8_t control, const Bytes& packed) {
  Bytes out{control};
  out.insert(out.end(), packed.begin(), packed.end());
  return out;
}

// An entry and its solid continuation, the first padded (past its end the
// decoder reads nothing) or the second (the decoder stops at the entry's
// end), so that the split at half finds the continuation.
Bytes solidPair(const Bytes& first, const Bytes& second) {
  Bytes a = first, b = second;
  if (a.size() < b.size()) a.resize(b.size(), 0);
  if (b.size() < a.size()) b.resize(a.size(), 0);
  Bytes out{kSplitHalf};
  out.insert(out.end(), a.begin(), a.end());
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

Bytes packed(const Bytes& data, int level, FilterMode filters, PpmdOptions ppmd = {false, false, 6, 1}) {
  StreamEncoder enc({level, filters, ppmd});
  return enc.encodeEntry(data.data(), data.size(), false);
}

// 32-bit code: calls and jumps to nearby targets between other bytes.
Bytes x86Code(size_t size) {
  Bytes out = seedNoise(size, 5);
  for (size_t i = 0; i + 5 <= size; i += 11) {
    out[i] = (i / 11) % 3 ? 0xE8 : 0xE9;
    uint32_t target = uint32_t(i * 7 % 4096);
    for (int k = 0; k < 4; k++) out[i + 1 + size_t(k)] = uint8_t(target >> (8 * k));
  }
  return out;
}

// Slowly changing values in interleaved channels: pixels or samples.
Bytes channels(size_t size, unsigned width, unsigned step) {
  Bytes out(size);
  for (size_t i = 0; i < size; i++) out[i] = uint8_t((i / width) * step + (i % width) * 40 + (i * i) % 3);
  return out;
}

// One entry: a PPM block, then an LZ block after the PPM block's end.
Bytes ppmThenLz() {
  BitWriter w;
  PpmBlockEncoder ppm;
  const Bytes text = seedText(300);
  if (!ppm.beginBlock(w, {4, 1, true, -1})) return {};
  ppm.encodeBytes(text.data(), text.size());
  ppm.endBlock();
  lzenc::LzEncoder lz(2);
  const Bytes code = x86Code(400);
  lz.beginEntry(false, w);
  lz.encode(code.data(), code.size(), {}, w);
  lz.endEntry(w);
  return w.finish();
}

}  // namespace

void addLzSeeds(SeedSet& set) {
  const Bytes text = seedText(2000);
  set.add("lz_decoder", "level1_text", withControl(kWholeReads, packed(text, 1, FilterMode::None)));
  set.add("lz_decoder", "level5_text", withControl(kWholeReads, packed(text, 5, FilterMode::None)));
  set.add("lz_decoder", "level3_small_reads", withControl(kSmallReads, packed(text, 3, FilterMode::None)));
  set.add("lz_decoder", "noise", withControl(kWholeReads, packed(seedNoise(500, 9), 3, FilterMode::None)));

  set.add("lz_decoder", "filter_x86", withControl(kWholeReads, packed(x86Code(1500), 3, FilterMode::X86)));
  set.add("lz_decoder", "filter_delta", withControl(kWholeReads, packed(channels(1200, 4, 3), 3, FilterMode::Delta)));
  set.add("lz_decoder", "filter_rgb", withControl(kWholeReads, packed(channels(1200, 3 * 20, 2), 3, FilterMode::Rgb)));
  set.add("lz_decoder", "filter_audio", withControl(kWholeReads, packed(channels(1200, 4, 5), 3, FilterMode::Audio)));

  {
    StreamEncoder enc({3, FilterMode::X86, {false, false, 6, 1}});
    const Bytes a = x86Code(800), b = seedText(900, 1);
    Bytes first = enc.encodeEntry(a.data(), a.size(), false);
    Bytes second = enc.encodeEntry(b.data(), b.size(), true);
    set.add("lz_decoder", "solid_lz", solidPair(first, second));
  }
  {
    // Text to PPM, then binary data: the solid entry starts a fresh LZ state.
    StreamEncoder enc({5, FilterMode::Auto, {false, true, 6, 1}});
    const Bytes a = seedText(700, 2), b = x86Code(900);
    Bytes first = enc.encodeEntry(a.data(), a.size(), false);
    Bytes second = enc.encodeEntry(b.data(), b.size(), true);
    set.add("lz_decoder", "solid_ppm_then_lz", solidPair(first, second));
  }
  {
    // PPM throughout, the x86 filter carried as a record in the PPM bytes.
    StreamEncoder enc({3, FilterMode::X86, {true, false, 8, 1}});
    const Bytes a = seedText(500, 3), b = x86Code(900);
    Bytes first = enc.encodeEntry(a.data(), a.size(), false);
    Bytes second = enc.encodeEntry(b.data(), b.size(), true);
    set.add("lz_decoder", "solid_ppm_filter_record", solidPair(first, second));
  }
  set.add("lz_decoder", "ppm_then_lz", withControl(kWholeReads, ppmThenLz()));
  for (const StdFilterStream& s : stdFilterStreams())
    set.add("lz_decoder", "std_" + s.name, withControl(kWholeReads, s.packed));
}
