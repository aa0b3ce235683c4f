// Parsers: turn a stretch of the window buffer into items, choosing among
// literals and every match kind by their prices. The lazy parser (levels
// 1-3) looks one or two positions ahead; the optimal parser (levels 4-5)
// finds the cheapest item sequence over windows of up to a few thousand
// bytes by dynamic programming over prices, carrying the decoder's match
// state (recent distances, last match) along each path.
#pragma once
#include <cstdint>
#include <vector>

#include "pack/lz_item.h"
#include "pack/lz_prices.h"
#include "pack/match_finder.h"

namespace lzenc {

struct ParseRange {
  const uint8_t* buf;   // the window buffer
  uint32_t start;       // first position to parse; all positions before it are in the finder
  uint32_t end;         // parse up to here
  uint32_t dataEnd;     // no match reaches past this (end of the entry's data)
  uint32_t validStart;  // first position of the stream; nothing before it is referenced
};

class LazyParser {
 public:
  LazyParser(int lookahead, uint32_t niceLength) : lookahead_(lookahead), nice_(niceLength) {}
  // Parses [start, end); the last match may run past end. Returns the
  // position after the last item. Every position before it is inserted in
  // the finder.
  uint32_t parse(const ParseRange& r, LzState& state, const Prices& prices, MatchFinder& finder, std::vector<Item>& out);

 private:
  struct Candidate {
    Item item;
    int32_t gain;  // literal bits saved over coding the bytes as literals
  };
  Candidate evaluate(const ParseRange& r, uint32_t pos, const LzState& st, const Prices& prices, MatchFinder& finder);
  // evaluate, remembered for the positions looked ahead at: literals leave
  // the match state alone, so they hold until a match is taken.
  Candidate candidateAt(const ParseRange& r, uint32_t pos, const LzState& st, const Prices& prices,
                        MatchFinder& finder);
  const Match* matchesAt(const ParseRange& r, uint32_t pos, MatchFinder& finder, int& count);

  int lookahead_;
  uint32_t nice_;
  std::vector<uint32_t> literalPrefix_;  // literal bits from start up to each position
  uint32_t prefixBase_ = 0;
  // Finder results of the last few positions, so that looking ahead does not
  // insert a position twice.
  struct Cached {
    uint32_t pos;
    int count;
    Match matches[kMaxMatches];
  };
  Cached cache_[3];
  uint32_t nextInsert_ = 0;
  struct Evaluated {
    uint32_t pos;
    Candidate candidate;
  };
  Evaluated evaluated_[3];
};

class OptimalParser {
 public:
  OptimalParser(uint32_t niceLength, int passes) : nice_(niceLength), passes_(passes) {}
  // Parses exactly [start, end) (matches are cut at end). Runs the finder
  // over every position first, then one parse per pass; from the second
  // pass on, prices come from the previous pass's statistics.
  void parse(const ParseRange& r, LzState& state, const Prices& prices, MatchFinder& finder, std::vector<Item>& out);

 private:
  static constexpr uint32_t kWindow = 4096;
  struct Node {
    uint32_t price;
    uint32_t from;
    Item item;
    LzState state;
  };
  void parsePass(const ParseRange& r, LzState& state, const Prices& prices, std::vector<Item>& out);
  uint32_t window(const ParseRange& r, uint32_t pos, LzState& state, const Prices& prices, std::vector<Item>& out);

  uint32_t nice_;
  int passes_;
  std::vector<uint32_t> index_;  // first cached match of each position, relative to start
  std::vector<Match> matches_;
  std::vector<Node> nodes_;
};

}  // namespace lzenc
