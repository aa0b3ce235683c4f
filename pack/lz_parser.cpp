/*
 * Chooses the items for a stretch of the window by weighing match prices in bits against the price
 * of the same bytes as literals. The lazy parser walks forward, compares the gain here with the
 * gain one or two bytes on, and commits at once; it caches finder results because a find also
 * inserts its position and so must not be repeated. The optimal parser collects the matches of the
 * whole range first, then runs a cheapest-path search window by window, each starting from the
 * match state the last one left. Both hand back that state as it stands after the emitted items.
 */
#include "pack/lz_parser.h"

#include <algorithm>
#include <cstdint>

namespace lzenc {

namespace {

inline uint32_t minU(uint32_t a, uint32_t b) { return a < b ? a : b; }

}  // namespace

// ---------------------------------------------------------------------------
// Lazy parsing

const Match* LazyParser::matchesAt(const ParseRange& r, uint32_t pos, MatchFinder& finder, int& count) {
  // Three slots are enough because parse asks for p, p + 1 and p + 2 at most, and three
  // neighbouring positions never share a remainder. The returned pointer is good until another
  // position takes the slot.
  Cached& slot = cache_[pos % 3];
  if (slot.pos != pos) {
    // Positions are looked at in order; each is inserted exactly once.
    while (nextInsert_ < pos) {
      finder.skip(r.buf, nextInsert_, r.dataEnd - nextInsert_);
      nextInsert_++;
    }
    slot.pos = pos;
    slot.count = finder.find(r.buf, pos, r.dataEnd - pos, slot.matches);
    nextInsert_ = pos + 1;
  }
  count = slot.count;
  return slot.matches;
}

// Scores each usable match kind by the bits it saves and keeps the best, starting from a plain
// literal with gain 0. Only a strictly larger gain wins, so a match that merely breaks even loses
// to the literal.
LazyParser::Candidate LazyParser::evaluate(const ParseRange& r, uint32_t pos, const LzState& st, const Prices& prices,
                                           MatchFinder& finder) {
  int n;
  const Match* m = matchesAt(r, pos, finder, n);
  const uint8_t* p = r.buf + pos;
  uint32_t limit = minU(r.dataEnd - pos, kMaxMatchLength);
  // Shifted so that lit[k] - lit[0] is the cost of k bytes from pos as literals. Four bytes of 8
  // bits against a match priced 20 give a gain of 32 - 20 = 12.
  const uint32_t* lit = literalPrefix_.data() + (pos - prefixBase_);
  Candidate best{literalItem(*p), 0};
  auto consider = [&](const Item& it, uint32_t price) {
    int32_t gain = int32_t(lit[it.length] - lit[0]) - int32_t(price);
    if (gain > best.gain) best = Candidate{it, gain};
  };
  uint32_t history = pos - r.validStart;
  for (uint32_t k = 0; k < 4; k++) {
    uint32_t d = st.recent[k];
    // Zero marks a distance not set yet, and one above history would reach before the stream's
    // start.
    if (d == 0 || d > history || p[-int64_t(d)] != p[0]) continue;
    uint32_t len = matchLength(p - d, p, 0, minU(limit, kMaxRecentLength));
    if (len >= kMinRecentLength) consider(Item{ItemKind::Recent, uint8_t(k), uint16_t(len), d}, prices.recentMatch(k, len));
  }
  // A repeat is coded without a length, so it is usable only if the full last length matches here
  // and fits in the data.
  if (st.lastLength && st.lastLength <= limit && st.lastDistance <= history &&
      matchLength(p - st.lastDistance, p, 0, st.lastLength) == st.lastLength) {
    consider(Item{ItemKind::RepeatLast, 0, uint16_t(st.lastLength), st.lastDistance}, prices.repeatLast);
  }
  for (int i = 0; i < n; i++) {
    uint32_t d = m[i].distance;
    uint32_t len = minU(m[i].length, limit);
    if (d <= kMaxShortDistance && len >= 2) consider(Item{ItemKind::Short, 0, 2, d}, prices.shortDistance[d - 1]);
    if (len >= minNewLength(d)) {
      len = minU(len, maxNewLength(d));
      consider(Item{ItemKind::NewMatch, 0, uint16_t(len), d}, prices.newMatch(len, d));
    }
  }
  return best;
}

LazyParser::Candidate LazyParser::candidateAt(const ParseRange& r, uint32_t pos, const LzState& st,
                                              const Prices& prices, MatchFinder& finder) {
  // A remembered result holds for one match state and one set of prices, so parse empties these
  // slots at its start and after each match.
  Evaluated& e = evaluated_[pos % 3];
  if (e.pos != pos) e = Evaluated{pos, evaluate(r, pos, st, prices, finder)};
  return e.candidate;
}

uint32_t LazyParser::parse(const ParseRange& r, LzState& st, const Prices& prices, MatchFinder& finder,
                           std::vector<Item>& out) {
  // A match may start just before r.end and run past it, so the prefix sums must extend by a full
  // match length or up to the end of the data.
  uint32_t top = minU(r.dataEnd, r.end + kMaxMatchLength);
  prefixBase_ = r.start;
  literalPrefix_.resize(top - r.start + 1);
  literalPrefix_[0] = 0;
  for (uint32_t i = r.start; i < top; i++) {
    literalPrefix_[i - r.start + 1] = literalPrefix_[i - r.start] + prices.literal[r.buf[i]];
  }
  // Positions are numbered anew when the window slides, and prices change between calls, so
  // nothing remembered may outlive a call.
  for (Cached& c : cache_) c.pos = kEmpty;
  for (Evaluated& e : evaluated_) e.pos = kEmpty;
  nextInsert_ = r.start;

  uint32_t p = r.start;
  uint32_t quiet = 0;  // literals in a row
  while (p < r.end) {
    Candidate c0 = candidateAt(r, p, st, prices, finder);
    if (c0.gain > 0 && lookahead_ >= 1 && c0.item.length < nice_ && p + 1 < r.end) {
      // A literal now may allow a better match one or two bytes on.
      Candidate c1 = candidateAt(r, p + 1, st, prices, finder);
      // Gains compare directly because the literal put out in between has gain 0. With 12 at p and
      // 15 at p + 1, p becomes a literal and p + 1 is judged again next round, from the cache.
      bool later = c1.gain > c0.gain;
      if (!later && lookahead_ >= 2 && c0.item.length > 2 && p + 2 < r.end) {
        Candidate c2 = candidateAt(r, p + 2, st, prices, finder);
        later = c2.gain > c0.gain && c2.gain > c1.gain;
      }
      if (later) c0.gain = 0;
    }
    if (c0.gain <= 0 && lookahead_ == 0) {
      // Greedy parsing speeds through stretches without matches, looking
      // at fewer positions the longer nothing is found; the positions passed
      // over are not entered in the finder either.
      quiet++;
      // quiet counts rounds, not bytes: the first 63 misses advance one byte each, the 64th to
      // 127th two, the 128th three.
      uint32_t step = 1 + (quiet >> 6);
      if (step > 1) {
        if (step > r.end - p) step = r.end - p;
        for (uint32_t k = 0; k < step; k++) out.push_back(literalItem(r.buf[p + k]));
        p += step;
        // Moving the mark forward keeps matchesAt from inserting the skipped positions later.
        if (nextInsert_ < p) nextInsert_ = p;
        continue;
      }
    } else {
      quiet = 0;
    }
    Item it = c0.gain > 0 ? c0.item : literalItem(r.buf[p]);
    out.push_back(it);
    if (it.kind != ItemKind::Literal) {
      st.apply(it);
      // The new state changes which recent distances apply. The finder results in cache_ do not
      // depend on it and must stay, or a position would be inserted twice.
      for (Evaluated& e : evaluated_) e.pos = kEmpty;
    }
    uint32_t next = p + it.length;
    // Bytes covered by the item are still entered, so later matches can refer to them; looking
    // ahead may already have inserted some.
    while (nextInsert_ < next) {
      finder.skip(r.buf, nextInsert_, r.dataEnd - nextInsert_);
      nextInsert_++;
    }
    p = next;
  }
  return p;
}

// ---------------------------------------------------------------------------
// Optimal parsing

void OptimalParser::parse(const ParseRange& r, LzState& state, const Prices& prices, MatchFinder& finder,
                          std::vector<Item>& out) {
  uint32_t n = r.end - r.start;
  index_.resize(n + 1);
  matches_.clear();
  Match found[kMaxMatches];
  for (uint32_t q = r.start; q < r.end; q++) {
    // The matches of q run from its own index entry to the next one, hence the extra entry after
    // the loop.
    index_[q - r.start] = uint32_t(matches_.size());
    int k = finder.find(r.buf, q, r.dataEnd - q, found);
    matches_.insert(matches_.end(), found, found + k);
  }
  index_[n] = uint32_t(matches_.size());
  // The last position expanded in a window can still reach a full match length beyond it.
  if (nodes_.empty()) nodes_.resize(kWindow + kMaxMatchLength + 2);

  Prices passPrices = prices;
  LzState start = state;
  size_t outBase = out.size();
  for (int pass = 0; pass < passes_; pass++) {
    // Each later pass prices its symbols by what the previous pass chose, then drops those items
    // and restarts from the same state. Items the caller already had in out are kept.
    if (pass > 0) {
      SymbolStats stats;
      for (size_t i = outBase; i < out.size(); i++) stats.add(out[i]);
      pricesFromStats(stats, passPrices);
      out.resize(outBase);
      state = start;
    }
    parsePass(r, state, passPrices, out);
  }
}

void OptimalParser::parsePass(const ParseRange& r, LzState& state, const Prices& prices, std::vector<Item>& out) {
  uint32_t p = r.start;
  while (p < r.end) p = window(r, p, state, prices, out);
}

// Forward dynamic programming: nodes[i] holds the lowest price found for reaching p0 + i and the
// item that got there. Edges only lead forward, so a node is final once i arrives at it. Returns a
// position past p0, since a literal step is always offered.
uint32_t OptimalParser::window(const ParseRange& r, uint32_t p0, LzState& state, const Prices& prices,
                               std::vector<Item>& out) {
  const uint8_t* buf = r.buf;
  uint32_t maxLen = minU(r.end - p0, kWindow);
  Node* nodes = nodes_.data();
  nodes[0].price = 0;
  nodes[0].from = 0;
  nodes[0].state = state;
  uint32_t lenEnd = 0;
  uint32_t stop = 0;
  for (uint32_t i = 0;; i++) {
    Node& cur = nodes[i];
    if (i > 0) {
      // The state is formed only now that the cheapest way here is settled. Costlier paths with
      // other recent distances are not kept.
      cur.state = nodes[cur.from].state;
      cur.state.apply(cur.item);
      // When no item reaches beyond i, all paths meet here and the choice up to i is final. If p0
      // has no usable match, only node 1 is reached and the window ends with one literal.
      if (i == lenEnd || i == maxLen) {
        stop = i;
        break;
      }
    }
    const uint32_t pos = p0 + i;
    const uint8_t* p = buf + pos;
    const uint32_t base = cur.price;
    const LzState& S = cur.state;
    const uint32_t limit = minU(r.end - pos, kMaxMatchLength);
    const uint32_t history = pos - r.validStart;

    auto relax = [&](uint32_t len, uint32_t price, const Item& it) {
      uint32_t t = i + len;
      while (lenEnd < t) nodes[++lenEnd].price = UINT32_MAX;
      // Nodes reached for the first time were just set to UINT32_MAX, because nodes_ still holds
      // prices from earlier windows.
      Node& nd = nodes[t];
      if (price < nd.price) {
        nd.price = price;
        nd.from = i;
        nd.item = it;
      }
    };

    relax(1, base + prices.literal[*p], literalItem(*p));

    const Match* m = matches_.data() + index_[pos - r.start];
    const int count = int(index_[pos - r.start + 1] - index_[pos - r.start]);

    // Recent distances.
    uint32_t longestRecent = 0, longestRecentK = 0;
    uint32_t recentLen[4] = {};
    for (uint32_t k = 0; k < 4; k++) {
      uint32_t d = S.recent[k];
      if (d == 0 || d > history) continue;
      bool dup = false;
      for (uint32_t j = 0; j < k; j++) dup |= S.recent[j] == d;
      if (dup) continue;  // an earlier index codes the same bytes at least as cheaply
      uint32_t len = matchLength(p - d, p, 0, minU(limit, kMaxRecentLength));
      recentLen[k] = len;
      if (len > longestRecent) longestRecent = len, longestRecentK = k;
    }
    // Relies on the finder listing its matches by rising length, as does the loop over covered
    // below.
    uint32_t longestNew = count ? minU(m[count - 1].length, limit) : 0;
    bool lastFits = S.lastLength && S.lastLength <= limit && S.lastDistance <= history &&
                    matchLength(p - S.lastDistance, p, 0, S.lastLength) == S.lastLength;

    // A long enough match ends the window: the search would pass it anyway.
    // Of the long candidates, the one that saves the most bits is taken.
    if (longestRecent >= nice_ || longestNew >= nice_ || (lastFits && S.lastLength >= nice_)) {
      uint32_t literalBits[kMaxMatchLength + 1];
      literalBits[0] = 0;
      uint32_t top = longestRecent > longestNew ? longestRecent : longestNew;
      if (lastFits && S.lastLength > top) top = S.lastLength;
      for (uint32_t k = 0; k < top; k++) literalBits[k + 1] = literalBits[k] + prices.literal[p[k]];
      Item pick{};
      // Stays at INT64_MIN if no candidate has a codable length; the normal search then goes on
      // from here.
      int64_t bestGain = INT64_MIN;
      uint32_t pickPrice = 0;
      auto offer = [&](const Item& it, uint32_t price) {
        int64_t gain = int64_t(literalBits[it.length]) - int64_t(price);
        if (gain > bestGain) bestGain = gain, pick = it, pickPrice = price;
      };
      if (longestRecent >= kMinRecentLength) {
        offer(Item{ItemKind::Recent, uint8_t(longestRecentK), uint16_t(longestRecent), S.recent[longestRecentK]},
              prices.recentMatch(longestRecentK, longestRecent));
      }
      if (count) {
        uint32_t d = m[count - 1].distance;
        uint32_t len = minU(longestNew, maxNewLength(d));
        if (len >= minNewLength(d)) offer(Item{ItemKind::NewMatch, 0, uint16_t(len), d}, prices.newMatch(len, d));
      }
      if (lastFits) offer(Item{ItemKind::RepeatLast, 0, uint16_t(S.lastLength), S.lastDistance}, prices.repeatLast);
      if (bestGain != INT64_MIN) {
        // Going through relax keeps a cheaper path that already ends at the same position.
        relax(pick.length, base + pickPrice, pick);
        stop = i + pick.length;
        break;
      }
    }

    for (uint32_t k = 0; k < 4; k++) {
      uint32_t len = recentLen[k];
      if (len < kMinRecentLength) continue;
      uint32_t d = S.recent[k];
      uint32_t sym = base + prices.recentSymbol[k];
      // Shorter cuts are offered too, since ending a match early can let a cheaper item follow.
      for (uint32_t l = kMinRecentLength; l <= len; l++) {
        relax(l, sym + prices.recentLength[l - 2], Item{ItemKind::Recent, uint8_t(k), uint16_t(l), d});
      }
    }
    if (lastFits) {
      relax(S.lastLength, base + prices.repeatLast,
            Item{ItemKind::RepeatLast, 0, uint16_t(S.lastLength), S.lastDistance});
    }
    // Each length is priced with the first match able to code it. With 5 bytes at one distance and
    // 9 at the next, the second is tried only for 6 to 9, if its bonus allows those lengths.
    uint32_t covered = 2;  // new-distance lengths up to here are done
    for (int j = 0; j < count; j++) {
      uint32_t d = m[j].distance;
      uint32_t len = minU(m[j].length, limit);
      if (d <= kMaxShortDistance && len >= 2) relax(2, base + prices.shortDistance[d - 1], Item{ItemKind::Short, 0, 2, d});
      uint32_t lo = covered + 1;
      uint32_t minLen = minNewLength(d);
      if (lo < minLen) lo = minLen;
      uint32_t hi = minU(len, maxNewLength(d));
      if (lo > hi) continue;
      uint32_t dist = base + prices.distance(d);
      // Subtracting this from a length gives the coded length, the same value SymbolStats::add
      // counts.
      uint32_t bonus = lengthBonus(d) + kMinNewLength;
      for (uint32_t l = lo; l <= hi; l++) {
        relax(l, dist + prices.newLength[l - bonus], Item{ItemKind::NewMatch, 0, uint16_t(l), d});
      }
      covered = hi;
    }
  }

  // A stop after a taken long match has no state yet; forming it again
  // elsewhere gives the same result.
  Node& last = nodes[stop];
  if (stop > 0) {
    last.state = nodes[last.from].state;
    last.state.apply(last.item);
  }
  size_t first = out.size();
  // The links lead backwards, so the items come out last first; only the part added here is
  // reversed.
  for (uint32_t k = stop; k > 0; k = nodes[k].from) out.push_back(nodes[k].item);
  std::reverse(out.begin() + long(first), out.end());
  state = last.state;
  return p0 + stop;
}

}  // namespace lzenc
