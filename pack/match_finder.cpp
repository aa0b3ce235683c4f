/*
 * Finds earlier copies of the bytes at a position, either along hash chains or down binary search
 * trees, both bucketed by a hash of four bytes. Each search first asks two small tables for near
 * matches of two or three bytes, then follows its own links from the newest candidate to older
 * ones, reporting a match only when it beats the best length so far. Positions must be passed in
 * rising order, each once, through find or skip, because both look up older positions and then
 * record the current one. Rebasing shifts the stored positions of all these tables together.
 */
#include "pack/match_finder.h"

#include "pack/lz_symbols.h"
#include "unpack/aligned_buffer.h"

namespace lzenc {

static_assert(kMaxDistance <= (1u << 22) - 512, "finder distance limit follows the format's");

namespace {

constexpr int kHash3Bits = 16;

inline uint32_t load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline uint32_t hash2(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
inline uint32_t hash3(const uint8_t* p) {
  return ((uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16) * 0x9E3779B1u) >> (32 - kHash3Bits);
}
inline uint32_t hash4(const uint8_t* p, int bits) { return (load32(p) * 0x9E3779B1u) >> (32 - bits); }

// An entry below shift has left the buffer and becomes kEmpty: with a shift of 4194304, entry
// 4194310 becomes 6 and entry 100 becomes kEmpty. Testing kEmpty first matters, since subtracting
// from it would yield something that looks like a position.
void rebaseEntries(uint32_t* t, size_t n, uint32_t shift) {
  for (size_t i = 0; i < n; i++) t[i] = (t[i] == kEmpty || t[i] < shift) ? kEmpty : t[i] - shift;
}
void rebaseEntries(std::vector<uint32_t>& t, uint32_t shift) { rebaseEntries(t.data(), t.size(), shift); }

// The short heads shared by both finders: the latest position of each
// 2-byte value and of each 3-byte hash. They find the near, short matches
// the 4-byte structures cannot.
class ShortHeads {
 public:
  ShortHeads() : head2_(1u << 16, kEmpty), head3_(1u << kHash3Bits, kEmpty) {}

  // Needs limit >= 2, because hash2 reads two bytes, and must run before insert, which overwrites
  // the heads with pos itself.
  template <typename Valid>
  int find(const uint8_t* buf, uint32_t pos, uint32_t limit, Valid valid, Match* out, uint32_t& best) {
    int n = 0;
    const uint8_t* p = buf + pos;
    uint32_t c = head2_[hash2(p)];
    // The 2-byte value is the index itself, so a valid entry matches at least two bytes. Beyond
    // kMaxShortDistance a length of 2 has no short-match symbol.
    if (valid(c) && pos - c <= kMaxShortDistance) {
      uint32_t len = matchLength(buf + c, p, 0, limit);
      if (len > best) {
        out[n++] = Match{len, pos - c};
        best = len;
      }
    }
    if (limit >= 3) {
      c = head3_[hash3(p)];
      // A longer match must also agree at offset best, so this one byte rejects most losers
      // cheaply; best < limit keeps the read within the data.
      if (valid(c) && best < limit && buf[c + best] == p[best]) {
        uint32_t len = matchLength(buf + c, p, 0, limit);
        if (len > best) {
          out[n++] = Match{len, pos - c};
          best = len;
        }
      }
    }
    return n;
  }
  void insert(const uint8_t* p, uint32_t pos, uint32_t avail) {
    if (avail >= 2) head2_[hash2(p)] = pos;
    if (avail >= 3) head3_[hash3(p)] = pos;
  }
  void rebase(uint32_t shift) {
    rebaseEntries(head2_, shift);
    rebaseEntries(head3_, shift);
  }

 private:
  std::vector<uint32_t> head2_, head3_;
};

class HashChainFinder final : public MatchFinder {
 public:
  explicit HashChainFinder(const FinderConfig& c)
      : bits_(c.hashBits), depth_(c.depth), nice_(c.niceLength), head_(1u << c.hashBits, kEmpty) {
    // Links are written before they are read, so fresh zero pages will do.
    chain_ = reinterpret_cast<uint32_t*>(chainMemory_.allocate(sizeof(uint32_t) * kCyclicSize));
  }

  int find(const uint8_t* buf, uint32_t pos, uint32_t avail, Match* out) override {
    uint32_t limit = avail < kMaxMatchLength ? avail : kMaxMatchLength;
    int n = 0;
    if (limit >= 2) {
      uint32_t best = 1;
      auto isValid = [&](uint32_t c) { return valid(c, pos); };
      n = heads_.find(buf, pos, limit, isValid, out, best);
      if (limit >= 4) {
        const uint8_t* p = buf + pos;
        uint32_t nice = nice_ < limit ? nice_ : limit;
        uint32_t h = hash4(p, bits_);
        uint32_t c = head_[h];
        uint32_t prev = pos;
        // Once a good match is in hand, only a few more candidates are tried.
        uint32_t good = nice / 4 > 8 ? nice / 4 : 8;
        // Every valid candidate lies in [low, pos); the chain leads back.
        uint32_t low = lowestValid(pos);
        // c < prev stops at kEmpty, which is larger than any position, and guarantees that the
        // walk moves backwards. c >= low also ensures that the slot read for the next link still
        // belongs to c.
        for (uint32_t d = depth_; d > 0 && c < prev && c >= low; d--) {
          if (best >= nice) break;
          // The hash can collide, so the four bytes are compared before matchLength is told to
          // start at 4.
          if (buf[c + best] == p[best] && load32(buf + c) == load32(p)) {
            uint32_t len = matchLength(buf + c, p, 4, limit);
            if (len > best) {
              out[n++] = Match{len, pos - c};
              // Happens at most once per search, as best then reaches good. With nice 128, good is
              // 32; a match of 40 found at d = 48 sets d to 13, leaving 12 more candidates.
              if (best < good && len >= good && d > 4) d = d / 4 + 1;
              best = len;
            }
          }
          prev = c;
          c = chain_[c & (kCyclicSize - 1)];
        }
      }
    }
    insert(buf, pos, avail);
    return n;
  }
  void skip(const uint8_t* buf, uint32_t pos, uint32_t avail) override { insert(buf, pos, avail); }
  void rebase(uint32_t shift) override {
    heads_.rebase(shift);
    rebaseTable(head_, shift);
    rebaseEntries(chain_, kCyclicSize, shift);
  }

 private:
  void insert(const uint8_t* buf, uint32_t pos, uint32_t avail) {
    const uint8_t* p = buf + pos;
    heads_.insert(p, pos, avail);
    if (avail >= 4) {
      uint32_t h = hash4(p, bits_);
      // The old head has to be saved as this position's link before the head is replaced, or the
      // rest of the chain would be lost. The slot's former owner is kCyclicSize back, already out
      // of reach.
      chain_[pos & (kCyclicSize - 1)] = head_[h];
      head_[h] = pos;
    }
  }

  int bits_;
  uint32_t depth_, nice_;
  ShortHeads heads_;
  std::vector<uint32_t> head_;
  AlignedBuffer chainMemory_;
  uint32_t* chain_;
};

// Binary tree per 4-byte hash: each node orders the earlier positions of its
// bucket by the bytes that follow, so one descent finds the longest matches
// and re-roots the tree at the new position.
class BinaryTreeFinder final : public MatchFinder {
 public:
  explicit BinaryTreeFinder(const FinderConfig& c)
      : bits_(c.hashBits), depth_(c.depth), nice_(c.niceLength), head_(1u << c.hashBits, kEmpty) {
    // Two links per position, smaller child first: 8 bytes times 4194304 slots, 32 MiB.
    tree_ = reinterpret_cast<uint32_t*>(treeMemory_.allocate(sizeof(uint32_t) * 2 * size_t(kCyclicSize)));
  }

  int find(const uint8_t* buf, uint32_t pos, uint32_t avail, Match* out) override { return walk(buf, pos, avail, out); }
  // Skipping costs a full descent too, since inserting a position means splitting its bucket's
  // tree around it.
  void skip(const uint8_t* buf, uint32_t pos, uint32_t avail) override { walk(buf, pos, avail, nullptr); }
  void rebase(uint32_t shift) override {
    heads_.rebase(shift);
    rebaseTable(head_, shift);
    rebaseEntries(tree_, 2 * size_t(kCyclicSize), shift);
  }

 private:
  int walk(const uint8_t* buf, uint32_t pos, uint32_t avail, Match* out) {
    uint32_t limit = avail < kMaxMatchLength ? avail : kMaxMatchLength;
    const uint8_t* p = buf + pos;
    int n = 0;
    uint32_t best = 1;
    auto isValid = [&](uint32_t c) { return valid(c, pos); };
    if (out && limit >= 2) n = heads_.find(buf, pos, limit, isValid, out, best);
    heads_.insert(p, pos, avail);
    if (limit < 4) return n;

    uint32_t nice = nice_ < limit ? nice_ : limit;
    uint32_t h = hash4(p, bits_);
    uint32_t c = head_[h];
    // The new position becomes the root, so children are always older than their parent. Walking
    // the same position twice would find itself here, fail the validity test and empty the bucket.
    head_[h] = pos;
    uint32_t* left = &tree_[2 * size_t(pos & (kCyclicSize - 1))];  // where the next smaller node hangs
    uint32_t* right = left + 1;                                     // where the next larger node hangs
    uint32_t lenLeft = 0, lenRight = 0;
    for (uint32_t d = depth_;; d--) {
      // Both open ends must be closed on every exit, or they would keep stale links from the
      // slot's earlier use. Running out of depth drops whatever part of the tree is still
      // unvisited.
      if (d == 0 || !valid(c, pos)) {
        *left = *right = kEmpty;
        break;
      }
      uint32_t* pair = &tree_[2 * size_t(c & (kCyclicSize - 1))];
      const uint8_t* q = buf + c;
      // Nodes still ahead sort between the last smaller and last larger node, so they share at
      // least the shorter of the two lengths with p. With 5 and 7, comparison resumes at byte 5.
      uint32_t len = lenLeft < lenRight ? lenLeft : lenRight;
      if (q[len] == p[len]) {
        len = matchLength(q, p, len + 1, limit);
        if (out && len > best) {
          out[n++] = Match{len, pos - c};
          best = len;
        }
        // As nice never exceeds limit, a match that reaches limit stops here, and the ordering
        // test below only compares bytes inside it.
        if (len >= nice) {
          // Equal as far as we look: the new position takes c's place.
          *left = pair[0];
          *right = pair[1];
          break;
        }
      }
      // A smaller c keeps its smaller subtree and hangs on the left; only its larger child can
      // still lie on either side of p, so that link becomes the new open end. The other branch
      // mirrors this.
      if (q[len] < p[len]) {
        *left = c;
        left = pair + 1;
        c = *left;
        lenLeft = len;
      } else {
        *right = c;
        right = pair;
        c = *right;
        lenRight = len;
      }
    }
    return n;
  }

  int bits_;
  uint32_t depth_, nice_;
  ShortHeads heads_;
  std::vector<uint32_t> head_;
  AlignedBuffer treeMemory_;
  uint32_t* tree_;
};

}  // namespace

void MatchFinder::rebaseTable(std::vector<uint32_t>& t, uint32_t shift) { rebaseEntries(t, shift); }

std::unique_ptr<MatchFinder> makeMatchFinder(const FinderConfig& config) {
  if (config.binaryTree) return std::make_unique<BinaryTreeFinder>(config);
  return std::make_unique<HashChainFinder>(config);
}

}  // namespace lzenc
