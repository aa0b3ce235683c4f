// Both match finders against a brute-force search: every reported match is
// real, lengths grow, and with a deep enough search the longest match found
// is the longest there is.
#include "pack/match_finder.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "pack/lz_symbols.h"

namespace {

using namespace lzenc;

// Random bytes from a small alphabet with planted copies, plus a long run.
std::vector<uint8_t> matchRichData(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> d;
  while (d.size() < n) {
    uint32_t r = rng() % 10;
    if (r < 4 && d.size() > 300) {
      size_t dist = 1 + rng() % (d.size() < 3000 ? d.size() : 3000);
      size_t len = 2 + rng() % 300;
      for (size_t i = 0; i < len && d.size() < n; i++) d.push_back(d[d.size() - dist]);
    } else if (r == 4) {
      d.insert(d.end(), 50 + rng() % 100, uint8_t(rng()));
    } else {
      d.push_back(uint8_t('a' + rng() % 4));
    }
  }
  d.resize(n);
  d.resize(n + 16, 0);  // the spare bytes the encoder's buffer keeps
  return d;
}

uint32_t longestAt(const std::vector<uint8_t>& d, uint32_t pos, uint32_t n, uint32_t validStart) {
  uint32_t limit = n - pos < kMaxMatchLength ? n - pos : kMaxMatchLength;
  uint32_t best = 0;
  for (uint32_t c = validStart; c < pos; c++) {
    uint32_t len = 0;
    while (len < limit && d[c + len] == d[pos + len]) len++;
    if (len > best) best = len;
  }
  return best;
}

TEST(MatchFinder, ReportsOnlyRealMatchesAndFindsTheLongest) {
  const uint32_t n = 4000;
  std::vector<uint8_t> d = matchRichData(n, 1);
  for (bool tree : {false, true}) {
    auto finder = makeMatchFinder(FinderConfig{tree, 12, 100000, kMaxMatchLength});
    Match m[kMaxMatches];
    uint32_t agree = 0, total = 0;
    for (uint32_t pos = 0; pos < n; pos++) {
      int k = finder->find(d.data(), pos, n - pos, m);
      uint32_t prevLen = 0;
      for (int i = 0; i < k; i++) {
        ASSERT_GT(m[i].length, prevLen);
        ASSERT_GE(m[i].length, 2u);
        ASSERT_LE(m[i].length, n - pos);
        ASSERT_GE(m[i].distance, 1u);
        ASSERT_LE(m[i].distance, pos);
        for (uint32_t j = 0; j < m[i].length; j++) ASSERT_EQ(d[pos + j], d[pos - m[i].distance + j]) << pos;
        prevLen = m[i].length;
      }
      uint32_t want = longestAt(d, pos, n, 0);
      // Matches of 2 or 3 bytes come from the latest position of their
      // prefix only; from 4 bytes on the search is exhaustive here.
      if (want >= 4) {
        total++;
        agree += (k > 0 && m[k - 1].length == want) ? 1 : 0;
      }
    }
    EXPECT_EQ(agree, total) << (tree ? "tree" : "chains");
  }
}

TEST(MatchFinder, NothingBeforeTheValidStartNorAfterARebase) {
  const uint32_t n = 3000;
  std::vector<uint8_t> d = matchRichData(n, 2);
  for (bool tree : {false, true}) {
    auto finder = makeMatchFinder(FinderConfig{tree, 12, 1000, kMaxMatchLength});
    Match m[kMaxMatches];
    for (uint32_t pos = 0; pos < 1500; pos++) finder->skip(d.data(), pos, n - pos);
    finder->setValidStart(1500);
    for (uint32_t pos = 1500; pos < n; pos++) {
      int k = finder->find(d.data(), pos, n - pos, m);
      for (int i = 0; i < k; i++) ASSERT_LE(m[i].distance, pos - 1500) << pos;
    }
    // Moving everything down by the cyclic size forgets positions that would
    // fall below zero.
    finder->rebase(kCyclicSize);
    finder->setValidStart(0);
    std::vector<uint8_t> again(d.begin(), d.begin() + 100);
    again.resize(116, 0);
    int k = finder->find(again.data(), 50, 50, m);
    for (int i = 0; i < k; i++) EXPECT_LE(m[i].distance, 50u);
  }
}

}  // namespace
