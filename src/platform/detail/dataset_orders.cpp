#include "platform/detail/dataset_orders.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/detail/dataset_sort_key.hpp"

namespace ci::detail {

void RowOrders::purge(RowStore& store) {
  defaultOrder(store);
  if (index_) indexRows(store);
}

// The filtered view loses its rows directly in eraseVisible(), so it has nothing to purge.
void RowOrders::purgeVisible(RowStore& store) {
  if (filtered_) return;
  if (index_)
    indexRows(store);
  else
    defaultOrder(store);
}

void RowOrders::releaseRows() {
  order_.release();
  orderStale_ = false;
  if (index_) {
    index_->rows.release();
    index_->stale = false;
  }
  if (filtered_) filtered_->release();
}

void RowOrders::takeDefaultOrder(RowOrders& from, RowStore& fromStore) {
  from.purge(fromStore);
  order_ = std::move(from.order_);
  orderStale_ = false;
  // The old index rows belong to the former storage; purging them against the new one would test
  // unrelated ids.
  if (index_) index_->stale = false;
}

void RowOrders::purgeDefaultOrder(RowStore& store) {
  order_.removeIf([&](RowId r) { return !store.alive(r); });
  // Cleared before the release check, which would otherwise still see this order as stale.
  orderStale_ = false;
  releaseDeferredIfClean(store);
}

void RowOrders::purgeIndex(RowStore& store) {
  index_->rows.removeIf([&](RowId r) { return !store.alive(r); });
  index_->stale = false;
  releaseDeferredIfClean(store);
}

// An id reused too early would be alive again, and a stale order would then keep its old entry for
// it.
void RowOrders::releaseDeferredIfClean(RowStore& store) const {
  if (!anyStale()) store.releaseDeferred();
}

// ---- index ----------------------------------------------------------------------------------

void RowOrders::selectIndex(IndexDef def, std::vector<int> fields) {
  index_.emplace();
  index_->def = std::move(def);
  index_->fields = std::move(fields);
}

// The index build encodes every row's key through this: it is inlined there.
[[gnu::always_inline]] inline void RowOrders::appendKey(const FieldLayout& layout,
                                                        const RowStore& store, RowId r,
                                                        std::string& out) const {
  // Appends without clearing, so buildIndex() can pack all keys into one buffer. Earlier fields
  // come first and so weigh more in the comparison.
  for (int f : index_->fields) {
    const FieldType type = layout.field(f).type;
    const int slot = layout.slot(f);
    if (type == FieldType::Text) {
      appendTextKey(out, store.text(r, slot), index_->def.caseInsensitive);
    } else if (store.numberNull(r, slot)) {
      appendNullKey(out);
    } else if (type == FieldType::Integer || type == FieldType::Boolean) {
      appendIntegerKey(out, static_cast<std::int64_t>(store.numberRaw(r, slot)));
    } else {
      appendDoubleKey(out, std::bit_cast<double>(store.numberRaw(r, slot)));
    }
  }
}

void RowOrders::encodeKey(const FieldLayout& layout, const RowStore& store, RowId r,
                          std::string& out) const {
  out.clear();
  appendKey(layout, store, r, out);
}

void RowOrders::rememberKey(const FieldLayout& layout, const RowStore& store, RowId r) {
  encodeKey(layout, store, r, oldKey_);
}

namespace {

// Below this many rows a table sorts on one thread: starting threads would cost more.
constexpr std::size_t kParallelIndexRows = 1 << 16;

// The keys of a run of rows, one after another, and where each ends.
struct EncodedKeys {
  std::string bytes;
  std::vector<std::size_t> offsets{0};
  std::string_view key(std::size_t i) const {
    return std::string_view(bytes).substr(offsets[i], offsets[i + 1] - offsets[i]);
  }
};

// Merges two sorted runs of row numbers (a's rows all before b's in the default order), equal
// keys keeping a's first, as the one-run sort keeps ties in default order.
void mergeRuns(const std::vector<std::string_view>& keys, const std::uint32_t* a,
               const std::uint32_t* aEnd, const std::uint32_t* b, const std::uint32_t* bEnd,
               std::uint32_t* out, bool descending) {
  while (a != aEnd && b != bEnd) {
    const int c = keys[*b].compare(keys[*a]);
    if (descending ? c > 0 : c < 0)
      *out++ = *b++;
    else
      *out++ = *a++;
  }
  out = std::copy(a, aEnd, out);
  std::copy(b, bEnd, out);
}

// Encodes the keys of rows from..to (positions in the default order) into `out`.
template <typename Encode>
void encodeRun(std::size_t from, std::size_t to, EncodedKeys& out, Encode encode) {
  out.offsets.reserve(to - from + 1);
  for (std::size_t i = from; i < to; ++i) {
    encode(i, out.bytes);
    out.offsets.push_back(out.bytes.size());
    // The first rows tell the size of the whole buffer, so it is not regrown a score of times.
    const std::size_t count = i - from + 1;
    if (count == 64 && to - from > 64) {
      const std::size_t all = to - from;
      out.bytes.reserve(out.bytes.size() / 64 * all + out.bytes.size() / 64 * all / 8);
    }
  }
}

}  // namespace

void RowOrders::buildIndex(const FieldLayout& layout, RowStore& store, unsigned threads) {
  const GapBuffer<RowId>& base = defaultOrder(store);
  const std::size_t n = base.size();
  std::vector<RowId> rows = base.toVector();
  const bool descending = index_->def.descending;
  constexpr std::size_t kAhead = 8;  // rows whose texts are asked for before they are read
  const auto encode = [&](std::size_t i, std::string& out) {
    if (i + kAhead < n) store.prefetch(rows[i + kAhead]);
    appendKey(layout, store, rows[i], out);
  };
  const std::size_t runs = threads > 1 && n >= kParallelIndexRows
                               ? std::min<std::size_t>(threads, n / (kParallelIndexRows / 4))
                               : 1;
  std::vector<RowId> sorted(n);
  if (runs <= 1) {
    EncodedKeys keys;
    encodeRun(0, n, keys, encode);
    const std::vector<std::uint32_t> ordinals = sortKeyOrder(keys.bytes, keys.offsets, descending);
    for (std::size_t i = 0; i < n; ++i) sorted[i] = rows[ordinals[i]];
  } else {
    // Every run encoded and sorted on a thread of its own; then the runs merged in pairs, each
    // round's merges at once, until one is left.
    std::vector<std::size_t> bounds(runs + 1);
    for (std::size_t r = 0; r <= runs; ++r) bounds[r] = n * r / runs;
    std::vector<EncodedKeys> encoded(runs);
    std::vector<std::string_view> keys(n);
    std::vector<std::uint32_t> order(n), scratch(n);
    {
      std::vector<std::jthread> workers;
      for (std::size_t r = 0; r < runs; ++r) {
        workers.emplace_back([&, r] {
          const std::size_t from = bounds[r], to = bounds[r + 1];
          EncodedKeys& k = encoded[r];
          encodeRun(from, to, k, encode);
          for (std::size_t i = from; i < to; ++i) keys[i] = k.key(i - from);
          const std::vector<std::uint32_t> local = sortKeyOrder(k.bytes, k.offsets, descending);
          for (std::size_t i = 0; i < local.size(); ++i)
            order[from + i] = static_cast<std::uint32_t>(from + local[i]);
        });
      }
    }
    for (std::size_t width = 1; width < runs; width *= 2) {
      std::vector<std::jthread> workers;
      for (std::size_t r = 0; r < runs; r += 2 * width) {
        const std::size_t lo = bounds[r], mid = bounds[std::min(r + width, runs)],
                          hi = bounds[std::min(r + 2 * width, runs)];
        workers.emplace_back([&, lo, mid, hi] {
          mergeRuns(keys, order.data() + lo, order.data() + mid, order.data() + mid,
                    order.data() + hi, scratch.data() + lo, descending);
        });
      }
      workers.clear();
      order.swap(scratch);
    }
    for (std::size_t i = 0; i < n; ++i) sorted[i] = rows[order[i]];
  }
  index_->rows.assign(std::move(sorted));
  index_->stale = false;
}

std::optional<std::size_t> RowOrders::repositionInIndex(const FieldLayout& layout, RowStore& store,
                                                        RowId r, bool inserted,
                                                        std::size_t cursor) {
  encodeKey(layout, store, r, newKey_);
  // An inserted row is always placed, because oldKey_ is not its own earlier key.
  if (!inserted && newKey_ == oldKey_) return std::nullopt;
  GapBuffer<RowId>& rows = indexRows(store);
  // Under a filter the cursor counts positions in the filtered view, so the row is searched for.
  // It leaves the index before the binary search because its cells already hold the new key and
  // could break the sorted order.
  const auto at = filtered_ ? rows.find(r) : std::optional<std::size_t>(cursor);
  if (at) rows.erase(*at);
  // Binary search for the first row whose key sorts after the new one.
  std::size_t lo = 0;
  std::size_t hi = rows.size();
  const bool descending = index_->def.descending;
  // Placing B among A, B, B, C: mid 2 is B, so lo becomes 3; mid 3 is C, so hi becomes 3, and the
  // row goes in at 3, after its equals.
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    encodeKey(layout, store, rows[mid], probe_);
    const int c = std::string_view(probe_).compare(newKey_);
    const bool after = descending ? c < 0 : c > 0;
    if (after)
      hi = mid;
    else
      lo = mid + 1;
  }
  rows.insert(lo, r);
  return lo;
}

// ---- rows going in and out ------------------------------------------------------------------

void RowOrders::insertUnposted(RowStore& store, std::size_t at, RowId r) {
  GapBuffer<RowId>& v = visible();
  const RowId before = at < v.size() ? v[at] : kNoRow;
  // Here the visible sequence is order_ itself, so a second insert would list the row twice.
  if (visibleIsDefault()) {
    order_.insert(at, r);
    return;
  }
  v.insert(at, r);
  if (filtered_ && index_) {
    indexRows(store).push_back(r);  // placed by its key when posted
    defaultOrder(store).push_back(r);
  } else if (filtered_) {
    // With default order {1, 2, 3, 4} and view {2, 4}, inserting 9 at view position 1 finds row 4
    // and gives {1, 2, 3, 9, 4}.
    GapBuffer<RowId>& o = defaultOrder(store);
    const auto p = before == kNoRow ? std::nullopt : o.find(before);
    o.insert(p ? *p : o.size(), r);
  } else {
    // With an index the default order is the order of arrival.
    defaultOrder(store).push_back(r);
  }
}

void RowOrders::eraseUnposted(RowStore& store, std::size_t at, RowId r) {
  visible().erase(at);
  if (visibleIsDefault()) return;
  if (filtered_ && index_) {
    GapBuffer<RowId>& rows = indexRows(store);
    if (auto p = rows.find(r)) rows.erase(*p);
  }
  GapBuffer<RowId>& o = defaultOrder(store);
  if (auto p = o.find(r)) o.erase(*p);
}

// The returned id must be freed in the store before the next purge, which drops only rows that are
// not alive.
RowId RowOrders::eraseVisible(std::size_t at) {
  GapBuffer<RowId>& v = visible();
  const RowId r = v[at];
  v.erase(at);
  // The other orders drop the row lazily, when they are next used.
  if (!visibleIsDefault()) orderStale_ = true;
  // Without a filter the index is the visible sequence and has already lost the row.
  if (filtered_ && index_) index_->stale = true;
  return r;
}

}  // namespace ci::detail
