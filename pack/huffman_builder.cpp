#include "pack/huffman_builder.h"

#include <algorithm>

namespace huff {

namespace {

// One list of the package-merge: items in increasing weight, each either a
// leaf (the sorted symbol of that rank) or a package of two items of the
// previous list. Only the composition of prefixes matters afterwards, so a
// list keeps its weights and a leaf flag per item.
struct MergeList {
  uint64_t weight[2 * kMaxAlphabet];
  bool leaf[2 * kMaxAlphabet];
  int size;
};

}  // namespace

bool buildLengths(const uint32_t* freqs, int count, int maxLength, uint8_t* lengths) {
  int order[kMaxAlphabet];
  int n = 0;
  for (int i = 0; i < count; i++) {
    lengths[i] = 0;
    if (freqs[i]) order[n++] = i;
  }
  if (n == 0) return true;
  if (n == 1) {
    lengths[order[0]] = 1;
    return true;
  }
  if (maxLength < 1 || maxLength > kMaxCodeLength || n > (1 << maxLength)) return false;
  std::stable_sort(order, order + n, [&](int a, int b) { return freqs[a] < freqs[b]; });

  // Package-merge: list 0 is the leaves; list l merges the leaves with the
  // pairs of list l-1. The 2n-2 cheapest items of the last list select the
  // code: a leaf's length is the number of lists in whose selected prefix it
  // appears, and the prefix of list l-1 that is selected is twice the number
  // of packages in the selected prefix of list l.
  static thread_local MergeList lists[kMaxCodeLength];
  MergeList& first = lists[0];
  for (int i = 0; i < n; i++) {
    first.weight[i] = freqs[order[i]];
    first.leaf[i] = true;
  }
  first.size = n;
  for (int l = 1; l < maxLength; l++) {
    const MergeList& prev = lists[l - 1];
    MergeList& cur = lists[l];
    int packages = prev.size / 2;
    int li = 0, pi = 0, k = 0;
    while (li < n || pi < packages) {
      uint64_t pw = pi < packages ? prev.weight[2 * pi] + prev.weight[2 * pi + 1] : UINT64_MAX;
      if (li < n && uint64_t(freqs[order[li]]) <= pw) {
        cur.weight[k] = freqs[order[li++]];
        cur.leaf[k++] = true;
      } else {
        cur.weight[k] = pw;
        cur.leaf[k++] = false;
        pi++;
      }
    }
    cur.size = k;
  }
  int select = 2 * n - 2;
  int depth[kMaxAlphabet] = {};
  for (int l = maxLength - 1; l >= 0 && select > 0; l--) {
    const MergeList& list = lists[l];
    int leaves = 0;
    for (int i = 0; i < select; i++) leaves += list.leaf[i] ? 1 : 0;
    for (int i = 0; i < leaves; i++) depth[i]++;
    select = 2 * (select - leaves);
  }
  for (int i = 0; i < n; i++) lengths[order[i]] = uint8_t(depth[i]);
  return true;
}

void assignCodes(const uint8_t* lengths, int count, uint16_t* codes) {
  uint32_t perLength[kMaxCodeLength + 1] = {};
  for (int i = 0; i < count; i++) perLength[lengths[i]]++;
  perLength[0] = 0;
  uint32_t next[kMaxCodeLength + 2] = {};
  uint32_t code = 0;
  for (int len = 1; len <= kMaxCodeLength; len++) {
    code = (code + perLength[len - 1]) << 1;
    next[len] = code;
  }
  for (int i = 0; i < count; i++) {
    codes[i] = lengths[i] ? uint16_t(next[lengths[i]]++) : 0;
  }
}

uint64_t codedBits(const uint32_t* freqs, const uint8_t* lengths, int count) {
  uint64_t bits = 0;
  for (int i = 0; i < count; i++) bits += uint64_t(freqs[i]) * lengths[i];
  return bits;
}

}  // namespace huff
