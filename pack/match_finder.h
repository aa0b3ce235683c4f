// Match finders over the encoder's window buffer. Positions are indexes into
// that buffer; the finder keeps hash heads and chains (or a binary tree) of
// earlier positions and reports, for a position, matches of strictly
// increasing length, each with the nearest distance found for its length.
//
// Invariants: a stored position is valid for pos when validStart <= it < pos
// and pos - it <= kMaxDistance; chain and tree links are indexed by position
// modulo kCyclicSize, which is larger than any usable distance, so a link
// reached from a valid position either leads further back or is rejected.
// rebase(shift) moves every stored position down by shift (a multiple of
// kCyclicSize, so the cyclic indexes stay put).
#pragma once
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace lzenc {

struct Match {
  uint32_t length;
  uint32_t distance;
};

constexpr uint32_t kCyclicSize = 1u << 22;
constexpr uint32_t kEmpty = 0xFFFFFFFFu;
// Room for the longest list find() can report.
constexpr int kMaxMatches = 280;

// Bytes equal at a and b, at most limit. The buffer keeps 8 spare bytes
// after its data so word reads never leave it.
inline uint32_t matchLength(const uint8_t* a, const uint8_t* b, uint32_t start, uint32_t limit) {
  uint32_t len = start;
  while (len + 8 <= limit) {
    uint64_t x, y;
    std::memcpy(&x, a + len, 8);
    std::memcpy(&y, b + len, 8);
    if (x != y) return len + uint32_t(__builtin_ctzll(x ^ y) >> 3);
    len += 8;
  }
  while (len < limit && a[len] == b[len]) len++;
  return len;
}

class MatchFinder {
 public:
  virtual ~MatchFinder() = default;
  // Matches for pos (at most min(avail, kMaxMatchLength) long), strictly
  // increasing in length; inserts pos. Returns how many were written to out.
  virtual int find(const uint8_t* buf, uint32_t pos, uint32_t avail, Match* out) = 0;
  // Inserts pos without reporting.
  virtual void skip(const uint8_t* buf, uint32_t pos, uint32_t avail) = 0;
  virtual void rebase(uint32_t shift) = 0;

  // Positions before start are never reported again (a new, independent stream).
  void setValidStart(uint32_t start) { validStart_ = start; }

 protected:
  bool valid(uint32_t c, uint32_t pos) const {
    return c < pos && c >= validStart_ && pos - c <= kMaxDistanceForFinder;
  }
  uint32_t lowestValid(uint32_t pos) const {
    return pos - validStart_ > kMaxDistanceForFinder ? pos - kMaxDistanceForFinder : validStart_;
  }
  static void rebaseTable(std::vector<uint32_t>& t, uint32_t shift);
  static constexpr uint32_t kMaxDistanceForFinder = (1u << 22) - 512;

  uint32_t validStart_ = 0;
};

struct FinderConfig {
  bool binaryTree;
  int hashBits;        // hash table of 4-byte prefixes
  uint32_t depth;      // candidates examined per position
  uint32_t niceLength; // a match this long ends the search
};

std::unique_ptr<MatchFinder> makeMatchFinder(const FinderConfig& config);

}  // namespace lzenc
