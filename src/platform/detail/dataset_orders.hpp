#pragma once
// The orders of a table's rows, kept apart from the storage: the default order (rows as they
// arrived, or where they were inserted), the selected index (the rows sorted on their encoded
// keys, kept in step as rows are posted) and the filtered view (the rows of the index, or of
// the default order, that the filter accepts). The cursor walks visible(): the filtered view
// when there is one, else the index, else the default order.
//
// The visible sequence is always exact. A delete takes the row out of visible() only
// (eraseVisible()); the other orders are marked stale and drop it when next used through
// defaultOrder() or indexRows(). Until then its id must not be handed out again: the row is
// freed in the storage as still listed while anyStale(), and the orders release it there once
// none is stale.
//
// Posting a row under an index: rememberKey() before its cells are written, then
// repositionInIndex() after.
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/dataset.hpp"
#include "platform/detail/dataset_fields.hpp"
#include "platform/detail/dataset_gap_buffer.hpp"
#include "platform/detail/dataset_row_store.hpp"

namespace ci::detail {

// The selected index of a table: its definition and its rows in key order. Kept outside
// RowOrders so that clang sees it complete where the optional that holds it is declared.
struct ActiveIndex {
  IndexDef def;
  std::vector<int> fields;
  GapBuffer<RowId> rows;
  bool stale = false;  // holds deleted rows that still have to be dropped
};

class RowOrders {
 public:
  GapBuffer<RowId>& visible() {
    if (filtered_) return *filtered_;
    if (index_) return index_->rows;
    return order_;
  }
  const GapBuffer<RowId>& visible() const {
    if (filtered_) return *filtered_;
    if (index_) return index_->rows;
    return order_;
  }
  bool visibleIsDefault() const { return !filtered_ && !index_; }

  // The default order without deleted rows.
  GapBuffer<RowId>& defaultOrder(RowStore& store) {
    if (orderStale_) purgeDefaultOrder(store);
    return order_;
  }
  // The default order as it stands: it may still list deleted rows.
  const GapBuffer<RowId>& listedDefaultOrder() const { return order_; }
  // Whether an order still lists a deleted row.
  bool anyStale() const { return orderStale_ || (index_ && index_->stale); }
  // Drops the deleted rows from every order.
  void purge(RowStore& store);
  // The sequence the cursor walks must never list deleted rows.
  void purgeVisible(RowStore& store);

  // No rows in any order; the index and the filter stay selected.
  void releaseRows();
  void reserve(std::size_t rows) { order_.reserve(rows); }
  // The default order of `from`, whose storage this table takes over (purged first, with the
  // storage it had). The index and the filtered view still hold the rows this table had before
  // until they are rebuilt.
  void takeDefaultOrder(RowOrders& from, RowStore& fromStore);

  // ---- index ----
  bool hasIndex() const { return index_.has_value(); }
  // The definition and the field numbers of its fields; the rows come with buildIndex().
  void selectIndex(IndexDef def, std::vector<int> fields);
  void dropIndex() { index_.reset(); }
  // Sorts the rows of the default order into the selected index: every row's key is encoded
  // once into one buffer and the keys are sorted, ties kept in default order. With more than one
  // thread, a large table is cut into runs of rows encoded and sorted at once, then merged.
  void buildIndex(const FieldLayout& layout, RowStore& store, unsigned threads = 1);
  // The key of row r before a post changes its cells (an edit, not an insert).
  void rememberKey(const FieldLayout& layout, const RowStore& store, RowId r);
  // Moves the just-posted row r to where its key now goes in the index: after every row whose
  // key is not greater (not smaller when descending). `cursor` is its position while the index
  // is the visible sequence. Returns the position it went to, or nothing when it stayed: an
  // edit that left its key as rememberKey() found it.
  std::optional<std::size_t> repositionInIndex(const FieldLayout& layout, RowStore& store, RowId r,
                                               bool inserted, std::size_t cursor);

  // ---- filter ----
  bool filtering() const { return filtered_.has_value(); }
  // An empty filtered view, until rebuildFiltered(); nothing when there is one already.
  void startFiltering() {
    if (!filtered_) filtered_.emplace();
  }
  void stopFiltering() { filtered_.reset(); }
  // The filtered view anew: the rows of the index, or of the default order, that accept(row)
  // takes.
  template <typename Accept>
  void rebuildFiltered(RowStore& store, Accept&& accept) {
    const GapBuffer<RowId>& base = index_ ? indexRows(store) : defaultOrder(store);
    std::vector<RowId> rows;
    base.forEach([&](RowId r) {
      if (accept(r)) rows.push_back(r);
    });
    filtered_->assign(std::move(rows));
  }

  // ---- rows going in and out ----
  // A row not yet posted goes into the visible sequence at `at` (its end: appended), and into
  // the orders behind it: before the same row in the default order, or at the end of it and
  // of the index (where the post places it by its key).
  void insertUnposted(RowStore& store, std::size_t at, RowId r);
  // Takes a cancelled insert, at `at` of the visible sequence, out of every order.
  void eraseUnposted(RowStore& store, std::size_t at, RowId r);
  // Takes the row at `at` of the visible sequence out of it; the other orders go stale.
  RowId eraseVisible(std::size_t at);

 private:
  GapBuffer<RowId>& indexRows(RowStore& store) {
    if (index_->stale) purgeIndex(store);
    return index_->rows;
  }
  void purgeDefaultOrder(RowStore& store);
  void purgeIndex(RowStore& store);
  void releaseDeferredIfClean(RowStore& store) const;

  void encodeKey(const FieldLayout& layout, const RowStore& store, RowId r, std::string& out) const;
  void appendKey(const FieldLayout& layout, const RowStore& store, RowId r, std::string& out) const;

  GapBuffer<RowId> order_;
  bool orderStale_ = false;
  std::optional<ActiveIndex> index_;
  std::optional<GapBuffer<RowId>> filtered_;

  std::string oldKey_;  // the key of the row being posted before the post
  std::string newKey_;  // its key after the post
  std::string probe_;   // keys of the rows that the search for its place visits
};

}  // namespace ci::detail
