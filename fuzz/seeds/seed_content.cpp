// The contents the seeds are made of.
#include <string>

#include "fuzz/seeds/seed_set.h"

// The last phrase is cut off at size, so the result has exactly that length; equal arguments give
// equal bytes.
Bytes seedText(size_t size, unsigned variant) {
  static const char* const phrases[] = {
      "The installer copies the files into the destination folder. ",
      "Setup=program.exe\r\nTitle=Example setup\r\nPath=%ProgramFiles%\\Example\r\n",
      "the quick brown fox jumps over the lazy dog; ",
      "0123456789 abracadabra 9876543210 ",
      "Lorem ipsum dolor sit amet, consectetur adipiscing elit. ",
  };
  constexpr unsigned kPhrases = sizeof phrases / sizeof phrases[0];
  Bytes out;
  uint32_t state = 0x9E3779B9u * (variant + 1);
  while (out.size() < size) {
    state = state * 1103515245u + 12345u;
    // The phrase is picked from bit 16 up, since the low bits of this kind of generator repeat
    // after short periods.
    const char* p = phrases[(variant + (state >> 16)) % kPhrases];
    while (*p && out.size() < size) out.push_back(uint8_t(*p++));
  }
  return out;
}

Bytes seedNoise(size_t size, uint32_t seed) {
  Bytes out(size);
  // A zero state would stay zero through the shifts and XORs, so seed 0 gives the same bytes as
  // seed 1.
  uint32_t x = seed ? seed : 1;
  for (uint8_t& b : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = uint8_t(x >> 24);
  }
  return out;
}

Bytes seedWords(size_t size, uint32_t seed) {
  // A vocabulary of made-up words, then words drawn from it with spaces and
  // now and then punctuation: text whose contexts keep branching.
  const Bytes letters = seedNoise(4096, seed);
  std::vector<std::string> words;
  for (size_t i = 0, at = 0; i < 300; i++) {
    std::string w;
    // Lengths run from 2 to 9, so the 300 words use at most 300 * 10 = 3000 of the 4096 bytes and
    // the index never wraps.
    size_t length = 2 + letters[at++ % letters.size()] % 8;
    for (size_t k = 0; k < length; k++) w += char('a' + letters[at++ % letters.size()] % 26);
    words.push_back(w);
  }
  Bytes out;
  uint32_t x = seed * 2654435761u + 1;
  while (out.size() < size) {
    x = x * 1103515245u + 12345u;
    const std::string& w = words[(x >> 8) % words.size()];
    out.insert(out.end(), w.begin(), w.end());
    out.push_back((x >> 4) % 13 == 0 ? '.' : ' ');
  }
  // The last word and its separator can run up to 9 bytes over; this cuts them off.
  out.resize(size);
  return out;
}
