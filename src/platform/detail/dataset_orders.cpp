#include "platform/detail/dataset_orders.hpp"

#include <bit>
#include <cstdint>
#include <string_view>

#include "platform/detail/dataset_sort_key.hpp"

namespace ci::detail {

void RowOrders::purge(RowStore& store) {
  defaultOrder(store);
  if (index_) indexRows(store);
}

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
  if (index_) index_->stale = false;
}

void RowOrders::purgeDefaultOrder(RowStore& store) {
  order_.removeIf([&](RowId r) { return !store.alive(r); });
  orderStale_ = false;
  releaseDeferredIfClean(store);
}

void RowOrders::purgeIndex(RowStore& store) {
  index_->rows.removeIf([&](RowId r) { return !store.alive(r); });
  index_->stale = false;
  releaseDeferredIfClean(store);
}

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

void RowOrders::buildIndex(const FieldLayout& layout, RowStore& store) {
  const GapBuffer<RowId>& base = defaultOrder(store);
  const std::size_t n = base.size();
  std::vector<RowId> rows = base.toVector();
  std::string keys;
  std::vector<std::size_t> offsets;
  offsets.reserve(n + 1);
  offsets.push_back(0);
  constexpr std::size_t kAhead = 8;  // rows whose texts are asked for before they are read
  for (std::size_t i = 0; i < n; ++i) {
    if (i + kAhead < n) store.prefetch(rows[i + kAhead]);
    appendKey(layout, store, rows[i], keys);
    offsets.push_back(keys.size());
    // The first rows tell the size of the whole buffer, so it is not regrown a score of times.
    if (i == 63 && n > 64) keys.reserve(keys.size() / 64 * n + keys.size() / 64 * n / 8);
  }
  const std::vector<std::uint32_t> ordinals = sortKeyOrder(keys, offsets, index_->def.descending);
  std::vector<RowId> sorted(n);
  for (std::size_t i = 0; i < n; ++i) sorted[i] = rows[ordinals[i]];
  index_->rows.assign(std::move(sorted));
  index_->stale = false;
}

std::optional<std::size_t> RowOrders::repositionInIndex(const FieldLayout& layout, RowStore& store,
                                                        RowId r, bool inserted,
                                                        std::size_t cursor) {
  encodeKey(layout, store, r, newKey_);
  if (!inserted && newKey_ == oldKey_) return std::nullopt;
  GapBuffer<RowId>& rows = indexRows(store);
  const auto at = filtered_ ? rows.find(r) : std::optional<std::size_t>(cursor);
  if (at) rows.erase(*at);
  // Binary search for the first row whose key sorts after the new one.
  std::size_t lo = 0;
  std::size_t hi = rows.size();
  const bool descending = index_->def.descending;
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
  if (visibleIsDefault()) {
    order_.insert(at, r);
    return;
  }
  v.insert(at, r);
  if (filtered_ && index_) {
    indexRows(store).push_back(r);  // placed by its key when posted
    defaultOrder(store).push_back(r);
  } else if (filtered_) {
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

RowId RowOrders::eraseVisible(std::size_t at) {
  GapBuffer<RowId>& v = visible();
  const RowId r = v[at];
  v.erase(at);
  // The other orders drop the row lazily, when they are next used.
  if (!visibleIsDefault()) orderStale_ = true;
  if (filtered_ && index_) index_->stale = true;
  return r;
}

}  // namespace ci::detail
