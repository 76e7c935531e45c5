// The table's cursor and states over its parts in platform/detail/: FieldLayout (which slot or
// column holds each field), RowStore (the rows' cells), RowOrders (default order, index,
// filtered view), StagedRow (the cells of the row being edited) and ChangeNotifier (listeners
// and display suspension). Impl owns one of each and routes every change through them.
#include "platform/dataset.hpp"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "platform/detail/dataset_change_notifier.hpp"
#include "platform/detail/dataset_fields.hpp"
#include "platform/detail/dataset_gap_buffer.hpp"
#include "platform/detail/dataset_orders.hpp"
#include "platform/detail/dataset_row_store.hpp"
#include "platform/detail/dataset_staged_row.hpp"
#include "platform/error.hpp"
#include "platform/text.hpp"

namespace ci {

using detail::GapBuffer;

struct Dataset::Impl {
  std::string name;
  detail::FieldLayout layout;

  detail::RowStore store;

  // The default order always exists; an index and a filtered view when selected.
  detail::RowOrders orders;
  std::vector<IndexDef> indexDefs;
  // The selected order, by index name or by a list of field names. The two setters clear the other
  // string, and `selectedIndexDef` lets the field names win. The selection and the filter outlive
  // `close()`, so a table that is created again comes back with both.
  std::string indexName;
  std::string indexFieldNames;
  Predicate filter;

  bool open = false;
  DatasetState state = DatasetState::Inactive;
  // Position in the visible order, not a row id. It must stay below the size of that order while
  // it has rows, because `current()` indexes with it unchecked, and it is 0 when there are none.
  // The end flags are kept apart from it: after `next()` fails on the last row, `pos` still points
  // to that row and `eof` alone tells that the walk is over.
  std::size_t pos = 0;
  bool eof = true;
  bool bof = true;

  // Set from the start of an edit or insert until it is posted or cancelled. While it is set,
  // `current()` returns it instead of looking at `pos`, and `rebuildFiltered` leaves that row out.
  RowId editRow = kNoRow;
  detail::StagedRow staged;
  std::size_t returnPos = 0;  // where the cursor goes back to when an insert is cancelled

  detail::ChangeNotifier changes;
  Dataset* owner = nullptr;
  unsigned indexThreads = 1;  // the table that filters are called with

  // ---- structure ----------------------------------------------------------------------------

  void defineFields(std::vector<FieldDef> defs) {
    // Replaces the structure and drops the rows, whose slots were laid out for the old fields. The
    // staged row is resized along with it, because its cells are addressed by field number.
    layout = detail::FieldLayout::of(std::move(defs), name);
    staged.define(layout.count());
    resetStorage();
  }

  int findField(std::string_view n) const { return layout.find(n); }
  int fieldIndex(std::string_view n) const {
    const int f = findField(n);
    if (f < 0) throw Error(fmt::format("Campo '{}' não encontrado em '{}'", n, name));
    return f;
  }
  void checkField(int f) const {
    if (f < 0 || f >= static_cast<int>(layout.count())) [[unlikely]]
      throwFieldRange(f);
  }
  [[noreturn]] void throwFieldRange(int f) const {
    throw Error(fmt::format("O campo número {} está fora dos limites em '{}'", f, name));
  }
  bool isText(int f) const { return layout.isText(f); }

  // Drops the rows and puts the cursor back to an empty table. It leaves `open` and `state` alone,
  // so the caller must set them; `emptyDataset` relies on this when it asks `editing()` after the
  // reset. Clearing `editRow` matters because `current()` would otherwise return a row that is
  // gone.
  void resetStorage() {
    store.reset(layout.textFields().size(), layout.numberFields().size());
    orders.releaseRows();
    pos = 0;
    eof = bof = true;
    editRow = kNoRow;
  }

  void requireOpen() const {
    if (!open) [[unlikely]]
      throwNotOpen();
  }
  [[noreturn]] void throwNotOpen() const {
    throw Error(fmt::format("A tabela '{}' não está aberta", name));
  }

  // ---- storage ------------------------------------------------------------------------------

  void reserve(std::size_t n) {
    store.reserve(n);
    orders.reserve(n);
  }

  RowId newRow() {
    const RowId r = store.newRow();
    if (r == kNoRow) [[unlikely]]
      throwFull();
    return r;
  }
  [[noreturn]] void throwFull() const {
    throw Error(fmt::format("A tabela '{}' está cheia", name));
  }

  void freeRow(RowId r) { store.freeRow(r, orders.anyStale()); }

  void checkRowText(std::size_t total) const {
    if (total > detail::RowStore::kMaxRowTextBytes) [[unlikely]]
      throw Error(fmt::format("Uma linha de '{}' tem mais de 4 GiB de texto", name));
  }

  // A text cell has no null mark of its own: an empty text is null, and storing "" cannot be told
  // from storing nothing. Numbers carry a separate mark, so 0 and null stay different.
  bool storedNull(RowId r, int f) const {
    const int s = layout.slot(f);
    if (isText(f)) return store.text(r, s).empty();
    return store.numberNull(r, s);
  }

  Value storedValue(RowId r, int f) const {
    const int s = layout.slot(f);
    if (isText(f)) {
      const std::string_view t = store.text(r, s);
      return t.empty() ? Value() : Value(std::string(t));
    }
    return store.numberNull(r, s)
               ? Value()
               : detail::decodeNumber(layout.field(f).type, store.numberRaw(r, s));
  }

  void checkRow(RowId r) const {
    if (!store.exists(r)) throw Error(fmt::format("A linha {} não existe em '{}'", r, name));
  }

  // Writes the staged cells of row r into the storage.
  void writeRow(RowId r, bool all) {
    const std::vector<int>& textFields = layout.textFields();
    bool textChanged = all;
    for (std::size_t i = 0; i < textFields.size() && !textChanged; ++i)
      textChanged = staged.changed(textFields[i]);
    if (textChanged && !textFields.empty()) {
      std::size_t total = 0;
      for (int f : textFields) total += staged.text(f).size();
      checkRowText(total);
      // The staged texts live outside the arena, so they can be written over the row's entry.
      const auto cellAt = [this, &textFields](std::size_t slot) {
        return staged.text(textFields[slot]);
      };
      if (!store.rewriteTexts(r, total, cellAt)) {
        store.dropTexts(r);
        store.packTexts(r, total, cellAt);
      }
    }
    const std::vector<int>& numberFields = layout.numberFields();
    for (std::size_t i = 0; i < numberFields.size(); ++i) {
      const int f = numberFields[i];
      if (all || staged.changed(f)) store.setNumber(r, i, staged.raw(f), staged.isNull(f));
    }
  }

  // Whether a row can go straight into the storage: nothing would observe the steps between
  // append() and post(), and the row only lands at the end of the default order.
  bool directAppendAllowed() const {
    return open && !editing() && orders.visibleIsDefault() && !changes.heard();
  }

  // Adds a posted row from its cells, without staging: numbers converted first (a failure
  // leaves the table as it was), then one arena entry written from the cut texts. The row goes
  // at the end, or before the current row (`atCursor`) where insert() puts it.
  void appendDirect(std::span<const std::string_view> texts, std::span<const Value> values,
                    bool atCursor = false) {
    const std::vector<int>& textFields = layout.textFields();
    const std::vector<int>& numberFields = layout.numberFields();
    constexpr std::size_t kStackCuts = 128;
    std::uint32_t cutsOnStack[kStackCuts];
    std::vector<std::uint32_t> cutsOnHeap;
    std::uint32_t* cuts = cutsOnStack;
    if (textFields.size() > kStackCuts) {
      cutsOnHeap.resize(textFields.size());
      cuts = cutsOnHeap.data();
    }
    std::size_t total = 0;
    const std::size_t* sizes = layout.textFieldSizes().data();
    const int* textField = textFields.data();
    const std::string_view* cells = texts.data();
    for (std::size_t i = 0, count = textFields.size(); i < count; ++i) {
      const std::string_view t = cells[static_cast<std::size_t>(textField[i])];
      // No more bytes than characters allowed: nothing to cut, whatever the bytes are.
      const std::size_t n = utf8Prefix(t, sizes[i]).size();
      cuts[i] = static_cast<std::uint32_t>(n);
      total += n;
    }
    checkRowText(total);
    constexpr std::size_t kStackNumbers = 64;
    std::uint64_t rawOnStack[kStackNumbers];
    bool nullOnStack[kStackNumbers];
    std::vector<std::uint64_t> rawOnHeap;
    std::unique_ptr<bool[]> nullOnHeap;
    std::uint64_t* raws = rawOnStack;
    bool* nulls = nullOnStack;
    if (numberFields.size() > kStackNumbers) {
      rawOnHeap.resize(numberFields.size());
      nullOnHeap = std::make_unique<bool[]>(numberFields.size());
      raws = rawOnHeap.data();
      nulls = nullOnHeap.get();
    }
    for (std::size_t i = 0; i < numberFields.size(); ++i) {
      const int f = numberFields[i];
      detail::encodeNumber(layout.field(f).type, values[static_cast<std::size_t>(f)], raws[i],
                           nulls[i]);
    }

    const RowId r = newRow();
    // The cell pointers are captured by value, so the copy loop keeps them in registers.
    store.packTexts(r, total, [cells, textField, cuts](std::size_t slot) {
      return std::string_view(cells[static_cast<std::size_t>(textField[slot])].data(), cuts[slot]);
    });
    for (std::size_t i = 0; i < numberFields.size(); ++i) store.setNumber(r, i, raws[i], nulls[i]);
    GapBuffer<RowId>& o = orders.defaultOrder(store);
    if (atCursor && !o.empty()) {
      o.insert(pos, r);
    } else {
      o.push_back(r);
      pos = o.size() - 1;
    }
    eof = bof = false;
  }

  // ---- staging ------------------------------------------------------------------------------

  // The posted cells of row r, for an edit.
  void stageFrom(RowId r) {
    staged.restart();
    const detail::RowStore::RowTexts texts = store.rowTexts(r);
    staged.setTexts(texts.bytes(), layout.textFields(),
                    [&texts](std::size_t slot) { return texts.end(slot); });
    const std::vector<int>& numberFields = layout.numberFields();
    for (std::size_t i = 0; i < numberFields.size(); ++i)
      staged.setNumber(numberFields[i], store.numberRaw(r, static_cast<int>(i)),
                       store.numberNull(r, static_cast<int>(i)));
  }

  bool editing() const { return state == DatasetState::Edit || state == DatasetState::Insert; }

  // ---- orders -------------------------------------------------------------------------------

  void rebuildFiltered() {
    // The row being edited is left out because the filter would judge it by its stored cells, not
    // by the staged ones. `post()` therefore clears `editRow` before it comes here.
    orders.rebuildFiltered(store, [this](RowId r) { return r != editRow && filter(*owner, r); });
  }

  // Puts the cursor on row r when it is visible; otherwise keeps the position in range.
  void seek(RowId r) {
    const GapBuffer<RowId>& v = orders.visible();
    if (r != kNoRow) {
      if (auto p = v.find(r)) {
        pos = *p;
        eof = bof = false;
        return;
      }
    }
    // With the row not visible, the cursor keeps its position and so lands on whatever row now
    // stands there. Position 2 in a view cut down to 2 rows becomes 1; in an empty view it becomes
    // 0 and both end flags are set.
    pos = std::min(pos, v.empty() ? 0 : v.size() - 1);
    eof = bof = v.empty();
  }

  RowId current() const {
    if (editRow != kNoRow) return editRow;
    const GapBuffer<RowId>& v = orders.visible();
    return v.empty() ? kNoRow : v[pos];
  }

  // Selects the index definition (or none) and rebuilds what the cursor sees, keeping the row
  // under the cursor current.
  void applyIndex(std::optional<IndexDef> def) {
    const RowId keep = open ? current() : kNoRow;
    if (!def) {
      orders.dropIndex();
    } else {
      std::vector<int> ids;
      for (const std::string& f : def->fields) ids.push_back(fieldIndex(f));
      orders.selectIndex(std::move(*def), std::move(ids));
      if (open) orders.buildIndex(layout, store, indexThreads);
    }
    if (open) {
      if (orders.filtering()) rebuildFiltered();
      orders.purgeVisible(store);
      seek(keep);
    }
  }

  // Returns nothing both when no order is selected and when the selected name no longer has a
  // definition; callers then fall back to the default order. Field names are turned into a
  // definition on the spot, without an entry in `indexDefs`.
  std::optional<IndexDef> selectedIndexDef() const {
    if (!indexFieldNames.empty()) {
      IndexDef def;
      for (std::string_view f : detail::splitFieldNames(indexFieldNames))
        def.fields.emplace_back(f);
      return def;
    }
    if (indexName.empty()) return std::nullopt;
    for (const IndexDef& d : indexDefs)
      if (detail::NameEqual{}(d.name, indexName)) return d;
    return std::nullopt;
  }

  // After the rows were replaced: rebuild the selected order and the filter, first row current.
  void rebuildViews() {
    if (orders.hasIndex()) {
      std::optional<IndexDef> def = selectedIndexDef();
      bool usable = def.has_value();
      if (usable)
        for (const std::string& f : def->fields) usable = usable && findField(f) >= 0;
      if (usable) {
        applyIndex(std::move(def));
      } else {
        // The new structure lacks a field of the order: the table falls back to its
        // default order rather than failing after its content was already replaced.
        orders.dropIndex();
        indexName.clear();
        indexFieldNames.clear();
      }
    }
    if (filter) {
      orders.startFiltering();
      rebuildFiltered();
    }
    // Overrides the position that `applyIndex` may have kept: after a replacement the cursor
    // starts on the first row, with `bof` set even when there are rows.
    pos = 0;
    eof = bof = orders.visible().empty();
    bof = true;
  }

  // Adds an unposted row: before the current row, or at the end.
  void beginInsert(bool atEndWanted) {
    const GapBuffer<RowId>& v = orders.visible();
    const bool atEnd = atEndWanted || v.empty();
    const std::size_t at = atEnd ? v.size() : pos;
    // Either way this is the position before the insert. With 5 rows and the cursor at 2,
    // `append()` puts the new row at 5 and remembers 2; `cancel()` takes the row out at 5 and
    // returns to 2.
    returnPos = atEnd ? pos : at;
    const RowId r = newRow();
    staged.clear();
    // The unposted row enters the visible order at once, so a grid can show it where it is being
    // typed. `recordCount()` and `rowsInDefaultOrder()` have to leave it out again until it is
    // posted.
    orders.insertUnposted(store, at, r);
    editRow = r;
    pos = at;
    eof = bof = false;
    state = DatasetState::Insert;
    notify(DatasetChange::StateChanged);
    notify(DatasetChange::DataChanged);
  }

  void notify(DatasetChange change) { changes.notify(change); }
};

// ---- construction ---------------------------------------------------------------------------

Dataset::Dataset(std::string name, std::vector<FieldDef> fields) : d_(std::make_unique<Impl>()) {
  d_->owner = this;
  d_->name = std::move(name);
  d_->defineFields(std::move(fields));
}

Dataset::~Dataset() = default;

// The hooks belong to the table and not to the Impl, so they are moved one by one. The source is
// left without an Impl and can then only be destroyed or assigned to, since its methods use `d_`
// unchecked.
Dataset::Dataset(Dataset&& other) noexcept
    : beforeInsert(std::move(other.beforeInsert)),
      afterEdit(std::move(other.afterEdit)),
      afterPost(std::move(other.afterPost)),
      d_(std::move(other.d_)) {
  if (d_) d_->owner = this;
}

Dataset& Dataset::operator=(Dataset&& other) noexcept {
  if (this != &other) {
    beforeInsert = std::move(other.beforeInsert);
    afterEdit = std::move(other.afterEdit);
    afterPost = std::move(other.afterPost);
    d_ = std::move(other.d_);
    if (d_) d_->owner = this;
  }
  return *this;
}

const std::string& Dataset::name() const { return d_->name; }

void Dataset::setFields(std::vector<FieldDef> fields) {
  if (d_->open)
    throw Error(
        fmt::format("A tabela '{}' está aberta: seus campos não podem ser substituídos", d_->name));
  d_->defineFields(std::move(fields));
}
const std::vector<FieldDef>& Dataset::fields() const { return d_->layout.fields(); }
int Dataset::fieldCount() const { return static_cast<int>(d_->layout.count()); }
const FieldDef& Dataset::fieldDef(int field) const {
  d_->checkField(field);
  return d_->layout.field(field);
}
FieldDef& Dataset::fieldDef(int field) {
  d_->checkField(field);
  return d_->layout.field(field);
}
int Dataset::findField(std::string_view name) const { return d_->findField(name); }
int Dataset::fieldIndex(std::string_view name) const { return d_->fieldIndex(name); }

// Opens the table empty. On a table that is already open it discards the rows and a pending edit
// without posting them, and listeners hear no StateChanged, only DataChanged. The selected order
// is applied again, and a selected name without a definition falls back to the default order.
void Dataset::createDataset() {
  Impl& d = *d_;
  const bool wasOpen = d.open;
  d.resetStorage();
  d.open = true;
  d.state = DatasetState::Browse;
  d.staged.clear();
  if (auto def = d.selectedIndexDef()) {
    d.applyIndex(std::move(def));
  } else {
    d.orders.dropIndex();
  }
  if (d.filter) d.orders.startFiltering();
  if (!wasOpen) d.notify(DatasetChange::StateChanged);
  d.notify(DatasetChange::DataChanged);
}

void Dataset::close() {
  Impl& d = *d_;
  if (!d.open) return;
  d.resetStorage();
  d.open = false;
  d.state = DatasetState::Inactive;
  d.notify(DatasetChange::StateChanged);
  d.notify(DatasetChange::DataChanged);
}

bool Dataset::active() const { return d_->open; }

void Dataset::emptyDataset() {
  Impl& d = *d_;
  d.requireOpen();
  d.resetStorage();
  const bool wasEditing = d.editing();
  d.state = DatasetState::Browse;
  if (wasEditing) d.notify(DatasetChange::StateChanged);
  d.notify(DatasetChange::DataChanged);
}

// Takes over the rows of the other table without copying them; the index selection and filter of
// this table stay and are applied to the new rows. A pending edit is dropped on both sides, not
// posted. From a closed source only the field structure comes over, and this table still ends up
// open, with no rows.
void Dataset::loadFrom(Dataset&& other) {
  if (&other == this) return;
  if (other.d_->editing()) other.cancel();
  Impl& d = *d_;
  Impl& o = *other.d_;
  const bool wasOpen = d.open;
  const bool wasEditing = d.editing();
  if (!o.open) {
    d.defineFields(o.layout.fields());
  } else {
    // The order has to be taken first, while the source still has the store that this call reads.
    // The staged cells are then sized for the new layout, which must already be in place.
    d.orders.takeDefaultOrder(o.orders, o.store);
    d.layout = std::move(o.layout);
    d.staged.define(d.layout.count());
    d.store = std::move(o.store);
    d.store.releaseDeferred();
    d.editRow = kNoRow;
  }
  d.open = true;
  d.state = DatasetState::Browse;
  d.rebuildViews();
  // The source gives its content away; it is left closed and empty.
  std::string sourceName = std::move(o.name);
  o = Impl();
  // A fresh Impl has no owner, and a filter set later on the source would be called through that
  // null pointer. The source loses its index definitions and its filter along with its rows.
  o.owner = &other;
  o.name = std::move(sourceName);
  if (!wasOpen || wasEditing) d.notify(DatasetChange::StateChanged);
  d.notify(DatasetChange::DataChanged);
}

void Dataset::copyRowsFrom(const Dataset& other) {
  Impl& d = *d_;
  d.requireOpen();
  if (&other == this) return;
  const Impl& o = *other.d_;
  const bool wasEditing = d.editing();
  d.resetStorage();
  d.state = DatasetState::Browse;
  std::vector<int> source(d.layout.count());
  for (std::size_t f = 0; f < d.layout.count(); ++f)
    source[f] = o.findField(d.layout.fields()[f].name);
  const std::vector<RowId> rows = other.rowsInDefaultOrder();
  d.reserve(rows.size());
  for (RowId sr : rows) {
    d.staged.clear();
    for (std::size_t f = 0; f < d.layout.count(); ++f) {
      const int sf = source[f];
      if (sf < 0) continue;
      const int field = static_cast<int>(f);
      const auto size = static_cast<std::size_t>(d.layout.field(field).size);
      if (d.layout.isText(field) && o.isText(sf)) {
        const std::string_view t = o.store.text(sr, o.layout.slot(sf));
        d.staged.setText(field, utf8Prefix(t, size));
        d.staged.markChanged(field);
        continue;
      }
      const Value v = o.storedValue(sr, sf);
      if (v.isEmpty()) continue;
      d.staged.markChanged(field);
      // Different types under one name convert as an assignment would.
      if (d.layout.isText(field)) {
        const std::string t = v.asText();
        d.staged.setText(field, utf8Prefix(t, size));
      } else {
        std::uint64_t raw = 0;
        bool null = true;
        detail::encodeNumber(d.layout.field(field).type, v, raw, null);
        d.staged.setNumber(field, raw, null);
      }
    }
    const RowId r = d.newRow();
    d.writeRow(r, true);
    d.orders.defaultOrder(d.store).push_back(r);
  }
  d.staged.clear();
  d.rebuildViews();
  if (wasEditing) d.notify(DatasetChange::StateChanged);
  d.notify(DatasetChange::DataChanged);
}

// ---- cursor ---------------------------------------------------------------------------------

namespace {
// Moving the cursor commits a pending edit instead of losing it. Posting can move the row in an
// index or drop it from a filtered view, and it runs `afterPost`, so callers read `pos` and the
// size of the visible order after this call, not before.
void checkBrowseMode(Dataset& t) {
  if (t.state() == DatasetState::Edit || t.state() == DatasetState::Insert) t.post();
}
}  // namespace

void Dataset::first() {
  Impl& d = *d_;
  d.requireOpen();
  checkBrowseMode(*this);
  const std::size_t before = d.pos;
  d.pos = 0;
  d.bof = true;
  d.eof = d.orders.visible().empty();
  if (before != d.pos) d.notify(DatasetChange::Scrolled);
}

void Dataset::last() {
  Impl& d = *d_;
  d.requireOpen();
  checkBrowseMode(*this);
  const std::size_t before = d.pos;
  const std::size_t n = d.orders.visible().size();
  d.pos = n == 0 ? 0 : n - 1;
  d.eof = true;
  d.bof = n == 0;
  if (before != d.pos) d.notify(DatasetChange::Scrolled);
}

// Past the last row the cursor stays where it is and only `eof` changes. With 3 rows and the
// cursor at 2, this leaves `pos` at 2 and sets `eof`, so a loop that runs until `eof()` handles
// the last row once.
void Dataset::next() {
  Impl& d = *d_;
  d.requireOpen();
  checkBrowseMode(*this);
  const std::size_t n = d.orders.visible().size();
  d.bof = false;
  if (d.pos + 1 < n) {
    ++d.pos;
    d.eof = false;
    d.notify(DatasetChange::Scrolled);
  } else {
    d.eof = true;
  }
}

void Dataset::prior() {
  Impl& d = *d_;
  d.requireOpen();
  checkBrowseMode(*this);
  d.eof = false;
  if (d.pos > 0) {
    --d.pos;
    d.bof = false;
    d.notify(DatasetChange::Scrolled);
  } else {
    d.bof = true;
    d.eof = d.orders.visible().empty();
  }
}

// A closed table answers true here and in `bof()`, so a loop that walks until the end stops at
// once instead of throwing.
bool Dataset::eof() const { return !d_->open || d_->eof; }
bool Dataset::bof() const { return !d_->open || d_->bof; }
bool Dataset::isEmpty() const { return !d_->open || d_->orders.visible().empty(); }

int Dataset::recordCount() const {
  const Impl& d = *d_;
  if (!d.open) return 0;
  std::size_t n = d.orders.visible().size();
  if (d.state == DatasetState::Insert && n > 0) --n;  // the unposted row is not a record yet
  return static_cast<int>(n);
}

int Dataset::recNo() const {
  const Impl& d = *d_;
  if (!d.open || d.orders.visible().empty()) return 0;
  return static_cast<int>(d.pos) + 1;
}

// Counts from 1 and clamps instead of failing: with 5 rows, 0 goes to the first and 9 to the
// fifth. An empty table ignores the call.
void Dataset::setRecNo(int recNo) {
  Impl& d = *d_;
  d.requireOpen();
  checkBrowseMode(*this);
  const std::size_t n = d.orders.visible().size();
  if (n == 0) return;
  const std::size_t target =
      static_cast<std::size_t>(std::clamp(recNo, 1, static_cast<int>(n))) - 1;
  d.eof = d.bof = false;
  if (target != d.pos) {
    d.pos = target;
    d.notify(DatasetChange::Scrolled);
  }
}

RowId Dataset::currentRow() const { return d_->open ? d_->current() : kNoRow; }

// ---- editing --------------------------------------------------------------------------------

DatasetState Dataset::state() const { return d_->state; }

void Dataset::append() {
  d_->requireOpen();
  checkBrowseMode(*this);
  if (beforeInsert) beforeInsert(*this);
  d_->beginInsert(true);
}

void Dataset::insert() {
  d_->requireOpen();
  checkBrowseMode(*this);
  if (beforeInsert) beforeInsert(*this);
  d_->beginInsert(false);
}

// On an empty view there is nothing to edit, so an insert starts instead; then `beforeInsert` runs
// and `afterEdit` does not. Calling it during an edit or insert changes nothing, which lets the
// setters start an edit on demand.
void Dataset::edit() {
  Impl& d = *d_;
  d.requireOpen();
  if (d.editing()) return;
  if (d.orders.visible().empty()) {
    insert();
    return;
  }
  const RowId r = d.orders.visible()[d.pos];
  d.stageFrom(r);
  d.editRow = r;
  d.state = DatasetState::Edit;
  d.notify(DatasetChange::StateChanged);
  if (afterEdit) afterEdit(*this);
}

void Dataset::post() {
  Impl& d = *d_;
  d.requireOpen();
  if (!d.editing()) return;
  const RowId r = d.editRow;
  const bool inserted = d.state == DatasetState::Insert;
  // The old key has to be taken before `writeRow` overwrites the cells it comes from. An inserted
  // row has no earlier key.
  if (d.orders.hasIndex() && !inserted) d.orders.rememberKey(d.layout, d.store, r);
  d.writeRow(r, inserted);
  d.state = DatasetState::Browse;
  // Cleared before the views are updated: `rebuildFiltered` skips `editRow`, so a row still marked
  // as edited would vanish from the filtered view.
  d.editRow = kNoRow;

  bool moved = false;
  if (d.orders.hasIndex()) {
    if (const auto to = d.orders.repositionInIndex(d.layout, d.store, r, inserted, d.pos)) {
      // The new place counts in the index, which is what the cursor sees only without a filter.
      // With one, the view is rebuilt below and the row is looked up in it by id.
      if (!d.orders.filtering()) d.pos = *to;
      moved = true;
    }
  }
  if (d.orders.filtering()) {
    if (moved) {
      d.rebuildFiltered();
      d.seek(r);
    } else if (!d.filter(*this, r)) {
      d.orders.visible().erase(d.pos);  // the filtered view
      d.seek(kNoRow);
    }
  }
  d.eof = d.bof = d.orders.visible().empty();
  d.store.compactIfWorthIt();
  d.notify(DatasetChange::StateChanged);
  d.notify(DatasetChange::DataChanged);
  if (afterPost) afterPost(*this);
}

void Dataset::cancel() {
  Impl& d = *d_;
  d.requireOpen();
  if (!d.editing()) return;
  const RowId r = d.editRow;
  if (d.state == DatasetState::Insert) {
    // The row leaves the order before it is freed, so the order does not go on listing a freed
    // row. `pos` still points to it, since moving the cursor would have posted the insert.
    d.orders.eraseUnposted(d.store, d.pos, r);
    d.editRow = kNoRow;
    d.state = DatasetState::Browse;
    d.freeRow(r);
    const std::size_t n = d.orders.visible().size();
    d.pos = n == 0 ? 0 : std::min(d.returnPos, n - 1);
    d.eof = d.bof = n == 0;
    d.notify(DatasetChange::StateChanged);
    d.notify(DatasetChange::DataChanged);
  } else {
    // The storage was not written during the edit, so forgetting the staged cells is enough, and
    // RecordChanged tells listeners that the one row shows its posted values again.
    d.editRow = kNoRow;
    d.state = DatasetState::Browse;
    d.notify(DatasetChange::StateChanged);
    d.notify(DatasetChange::RecordChanged);
  }
}

void Dataset::remove() {
  Impl& d = *d_;
  d.requireOpen();
  if (d.state == DatasetState::Insert) {
    cancel();
    return;
  }
  if (d.state == DatasetState::Edit) cancel();
  if (d.orders.visible().empty())
    throw Error(fmt::format("A tabela '{}' está vazia: não há linha para excluir", d.name));
  const RowId r = d.orders.eraseVisible(d.pos);
  d.freeRow(r);
  const std::size_t n = d.orders.visible().size();
  if (d.pos >= n) {
    d.pos = n == 0 ? 0 : n - 1;
    d.eof = true;  // the last row went: a loop that deletes while walking ends here
  } else {
    d.eof = false;
  }
  d.bof = n == 0;
  d.store.compactIfWorthIt();
  d.notify(DatasetChange::DataChanged);
}

// ---- fields of the current row --------------------------------------------------------------

Value Dataset::value(int field) const {
  const Impl& d = *d_;
  d.requireOpen();
  d.checkField(field);
  // During an edit or insert the staged cells answer, so a caller reads back what it has just set.
  // `valueAt()` reads the storage and still gives the posted cells of the same row.
  if (d.editing()) {
    if (d.staged.isNull(field)) return {};
    return d.isText(field) ? Value(d.staged.text(field))
                           : detail::decodeNumber(d.layout.field(field).type, d.staged.raw(field));
  }
  const RowId r = d.current();
  return r == kNoRow ? Value() : d.storedValue(r, field);
}

Value Dataset::value(std::string_view name) const { return value(d_->fieldIndex(name)); }

std::string Dataset::text(std::string_view name) const {
  const int f = d_->fieldIndex(name);
  if (d_->isText(f)) return std::string(textView(f));
  return value(f).asText();
}

// The view does not own its characters: it points into the staged row or the storage. Copy it
// before changing the table. A field that is not text gives an empty view, not its number as text.
std::string_view Dataset::textView(int field) const {
  const Impl& d = *d_;
  d.requireOpen();
  d.checkField(field);
  if (!d.isText(field)) return {};
  if (d.editing()) return d.staged.text(field);
  const RowId r = d.current();
  return r == kNoRow ? std::string_view() : d.store.text(r, d.layout.slot(field));
}

bool Dataset::isNull(int field) const {
  const Impl& d = *d_;
  d.requireOpen();
  d.checkField(field);
  if (d.editing()) return d.staged.isNull(field);
  const RowId r = d.current();
  return r == kNoRow || d.storedNull(r, field);
}

void Dataset::setValue(int field, const Value& v) {
  Impl& d = *d_;
  d.requireOpen();
  d.checkField(field);
  const FieldDef& def = d.layout.field(field);
  if (def.type == FieldType::Text) {
    if (v.kind() == ValueKind::Text)
      setText(field, v.textRef());
    else
      setText(field, v.asText());
    return;
  }
  // Convert before any state change, so a value that does not convert changes nothing.
  bool null = true;
  std::uint64_t raw = 0;
  detail::encodeNumber(def.type, v, raw, null);
  if (!d.editing()) edit();
  d.staged.setNumber(field, raw, null);
  d.staged.markChanged(field);
  d.notify(DatasetChange::RecordChanged);
}

void Dataset::setValue(std::string_view name, const Value& v) { setValue(d_->fieldIndex(name), v); }

void Dataset::setText(int field, std::string_view text) {
  Impl& d = *d_;
  d.requireOpen();
  d.checkField(field);
  const FieldDef& def = d.layout.field(field);
  if (def.type != FieldType::Text) {
    setValue(field, Value(text));
    return;
  }
  if (!d.editing()) edit();
  const auto size = static_cast<std::size_t>(def.size);
  // No more bytes than characters allowed: nothing to cut, whatever the bytes are.
  d.staged.setText(field, utf8Prefix(text, size));
  d.staged.markChanged(field);
  d.notify(DatasetChange::RecordChanged);
}

void Dataset::setNull(int field) { setValue(field, Value()); }

namespace {

// The cells of the row just appended or inserted, field by field so that whatever observes the
// steps sees each of them, then posted; a value that does not convert cancels the row.
void setCellsAndPost(Dataset& t, std::span<const std::string_view> texts,
                     std::span<const Value> values) {
  try {
    for (int field = 0; field < t.fieldCount(); ++field) {
      const auto f = static_cast<std::size_t>(field);
      if (t.fieldDef(field).type == FieldType::Text)
        t.setText(field, texts[f]);
      else
        t.setValue(field, values[f]);
    }
  } catch (...) {
    t.cancel();
    throw;
  }
  t.post();
}

}  // namespace

void Dataset::appendRow(std::span<const std::string_view> texts, std::span<const Value> values) {
  Impl& d = *d_;
  d.requireOpen();
  if (texts.size() < d.layout.count() || values.size() < d.layout.count())
    throw Error(fmt::format("Uma linha de '{}' precisa de {} células", d.name, d.layout.count()));
  if (!beforeInsert && !afterPost && d.directAppendAllowed()) {
    d.appendDirect(texts, values);
    return;
  }
  // Something observes the steps: take them one by one.
  append();
  setCellsAndPost(*this, texts, values);
}

void Dataset::insertRow(std::span<const std::string_view> texts, std::span<const Value> values) {
  Impl& d = *d_;
  d.requireOpen();
  if (texts.size() < d.layout.count() || values.size() < d.layout.count())
    throw Error(fmt::format("Uma linha de '{}' precisa de {} células", d.name, d.layout.count()));
  if (!beforeInsert && !afterPost && d.directAppendAllowed()) {
    d.appendDirect(texts, values, true);
    return;
  }
  insert();
  setCellsAndPost(*this, texts, values);
}

void Dataset::setIndexThreads(unsigned threads) { d_->indexThreads = std::max(threads, 1u); }

void Dataset::appendRows(Dataset&& other) {
  Impl& d = *d_;
  Impl& o = *other.d_;
  d.requireOpen();
  o.requireOpen();
  if (&other == this)
    throw Error(fmt::format("Uma tabela não pode acrescentar as próprias linhas ('{}')", d.name));
  const std::size_t n = d.layout.count();
  bool same = o.layout.count() == n;
  for (std::size_t f = 0; same && f < n; ++f) {
    const FieldDef& a = d.layout.field(static_cast<int>(f));
    const FieldDef& b = o.layout.field(static_cast<int>(f));
    same = a.type == b.type && (a.type != FieldType::Text || a.size == b.size);
  }
  if (!same)
    throw Error(fmt::format("As linhas de '{}' não cabem nos campos de '{}'", o.name, d.name));
  std::vector<RowId> rows = other.rowsInDefaultOrder();
  if (d.store.liveRows() + rows.size() >= kNoRow) d.throwFull();
  if (!beforeInsert && !afterPost && d.directAppendAllowed()) {
    std::vector<RowId> ids;
    ids.reserve(rows.size());
    d.store.takeRows(o.store, rows, ids);
    GapBuffer<RowId>& order = d.orders.defaultOrder(d.store);
    for (const RowId r : ids) order.push_back(r);
    if (!ids.empty()) {
      d.pos = order.size() - 1;
      d.eof = d.bof = false;
    }
  } else {
    // Something observes every append: the rows go in one by one.
    std::vector<std::string_view> texts(n);
    std::vector<Value> values(n);
    for (const RowId r : rows) {
      for (std::size_t f = 0; f < n; ++f) {
        const int field = static_cast<int>(f);
        if (o.isText(field))
          texts[f] = other.textViewAt(r, field);
        else
          values[f] = o.storedValue(r, field);
      }
      appendRow(texts, values);
    }
  }
  other.close();
}

// ---- rows by id -----------------------------------------------------------------------------

Value Dataset::valueAt(RowId row, int field) const {
  d_->checkField(field);
  d_->checkRow(row);
  return d_->storedValue(row, field);
}

std::string_view Dataset::textViewAt(RowId row, int field) const {
  d_->checkField(field);
  d_->checkRow(row);
  if (!d_->isText(field)) return {};
  return d_->store.text(row, d_->layout.slot(field));
}

bool Dataset::isNullAt(RowId row, int field) const {
  d_->checkField(field);
  d_->checkRow(row);
  return d_->storedNull(row, field);
}

void Dataset::textViewsAt(RowId row, std::span<const int> fields,
                          std::span<std::string_view> out) const {
  const Impl& d = *d_;
  d.checkRow(row);
  if (out.size() < fields.size())
    throw Error(fmt::format("Leitura de {} campos de '{}' em {} textos", fields.size(), d.name,
                            out.size()));
  const detail::RowStore::RowTexts texts = d.store.rowTexts(row);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const int f = fields[i];
    d.checkField(f);
    out[i] =
        d.isText(f) ? texts.cell(static_cast<std::size_t>(d.layout.slot(f))) : std::string_view();
  }
}

void Dataset::prefetchRow(RowId row) const { d_->store.prefetch(row); }

std::vector<RowId> Dataset::visibleRows() const {
  if (!d_->open) return {};
  return d_->orders.visible().toVector();
}

std::vector<RowId> Dataset::rowsInDefaultOrder() const {
  const Impl& d = *d_;
  std::vector<RowId> rows;
  if (!d.open) return rows;
  rows.reserve(d.store.liveRows());
  // The row of a pending insert is left out because it has no posted cells yet. A row under edit
  // stays in the list, and its id still leads to the posted cells. The `alive` test below skips
  // entries whose row was freed.
  const RowId pending = d.state == DatasetState::Insert ? d.editRow : kNoRow;
  d.orders.listedDefaultOrder().forEach([&](RowId r) {
    if (d.store.alive(r) && r != pending) rows.push_back(r);
  });
  return rows;
}

std::size_t Dataset::textBytes() const { return d_->store.liveTextBytes(); }

void Dataset::reserve(std::size_t rows) { d_->reserve(rows); }

// ---- locate ---------------------------------------------------------------------------------

bool Dataset::locate(std::string_view fieldNames, const std::vector<Value>& values,
                     LocateOptions options) {
  Impl& d = *d_;
  d.requireOpen();
  checkBrowseMode(*this);
  std::vector<int> ids;
  for (std::string_view f : detail::splitFieldNames(fieldNames)) ids.push_back(d.fieldIndex(f));
  if (ids.size() != values.size())
    throw Error(fmt::format("Locate in '{}' names {} fields but gives {} values", d.name,
                            ids.size(), values.size()));
  struct Wanted {
    int field;
    bool text;
    bool null;
    std::string str;
    std::uint64_t raw;
  };
  std::vector<Wanted> wanted;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const int f = ids[i];
    const Value& v = values[i];
    Wanted w{f, d.isText(f), false, {}, 0};
    if (w.text) {
      w.str = v.kind() == ValueKind::Text ? v.textRef() : v.asText();
      if (options.caseInsensitive) w.str = upperUtf8(w.str);
      w.null = w.str.empty();
    } else {
      detail::encodeNumber(d.layout.field(f).type, v, w.raw, w.null);
    }
    wanted.push_back(std::move(w));
  }
  std::string upper;
  auto matches = [&](RowId r) {
    for (const Wanted& w : wanted) {
      const int s = d.layout.slot(w.field);
      if (w.text) {
        std::string_view t = d.store.text(r, s);
        if (options.caseInsensitive) {
          upper.clear();
          appendUpperUtf8(t, upper);
          t = upper;
        }
        if (options.partialKey ? !t.starts_with(w.str) : t != w.str) return false;
      } else {
        if (d.store.numberNull(r, s) != w.null) return false;
        if (w.null) continue;
        const std::uint64_t raw = d.store.numberRaw(r, s);
        const auto type = d.layout.field(w.field).type;
        if (type == FieldType::Float || type == FieldType::DateTime) {
          if (std::bit_cast<double>(raw) != std::bit_cast<double>(w.raw)) return false;
        } else if (raw != w.raw) {
          return false;
        }
      }
    }
    return true;
  };
  const GapBuffer<RowId>& v = d.orders.visible();
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (matches(v[i])) {
      const bool movedTo = i != d.pos;
      d.pos = i;
      d.eof = d.bof = false;
      if (movedTo) d.notify(DatasetChange::Scrolled);
      return true;
    }
  }
  return false;
}

// ---- filter ---------------------------------------------------------------------------------

void Dataset::setFilter(Predicate predicate) {
  Impl& d = *d_;
  if (d.open) checkBrowseMode(*this);
  if (!predicate) {
    clearFilter();
    return;
  }
  // On a closed table the filter is just kept, and it takes effect when the table is created or
  // loaded.
  d.filter = std::move(predicate);
  d.orders.startFiltering();
  if (d.open) {
    d.rebuildFiltered();
    d.pos = 0;
    d.bof = true;
    d.eof = d.orders.visible().empty();
    d.notify(DatasetChange::DataChanged);
  }
}

void Dataset::clearFilter() {
  Impl& d = *d_;
  if (d.open) checkBrowseMode(*this);
  if (!d.filter) return;
  d.filter = nullptr;
  d.orders.stopFiltering();
  if (d.open) {
    d.orders.purgeVisible(d.store);
    d.pos = 0;
    d.bof = true;
    d.eof = d.orders.visible().empty();
    d.notify(DatasetChange::DataChanged);
  }
}

bool Dataset::filtered() const { return static_cast<bool>(d_->filter); }

// ---- orders ---------------------------------------------------------------------------------

void Dataset::addIndex(IndexDef index) {
  Impl& d = *d_;
  if (index.name.empty()) throw Error(fmt::format("Um índice de '{}' precisa de um nome", d.name));
  for (IndexDef& existing : d.indexDefs) {
    if (detail::NameEqual{}(existing.name, index.name)) {
      existing = std::move(index);
      return;
    }
  }
  d.indexDefs.push_back(std::move(index));
}

void Dataset::deleteIndexes() {
  Impl& d = *d_;
  d.indexDefs.clear();
  // An order chosen by field names does not depend on the definitions and survives. An order
  // chosen by name gives way to the default order.
  if (!d.indexName.empty()) {
    if (d.open) checkBrowseMode(*this);
    d.indexName.clear();
    d.applyIndex(std::nullopt);
    if (d.open) d.notify(DatasetChange::DataChanged);
  }
}

const std::vector<IndexDef>& Dataset::indexes() const { return d_->indexDefs; }

void Dataset::setIndexName(std::string_view name) {
  Impl& d = *d_;
  if (d.open) checkBrowseMode(*this);
  std::optional<IndexDef> def;
  if (!name.empty()) {
    for (const IndexDef& x : d.indexDefs)
      if (detail::NameEqual{}(x.name, name)) def = x;
    if (!def) throw Error(fmt::format("Índice '{}' não encontrado em '{}'", name, d.name));
    for (const std::string& f : def->fields) d.fieldIndex(f);
  }
  if (def && d.orders.hasIndex() && d.indexFieldNames.empty() &&
      detail::NameEqual{}(d.indexName, def->name))
    return;
  d.applyIndex(def);
  d.indexName = def ? def->name : std::string();
  d.indexFieldNames.clear();
  if (d.open) d.notify(DatasetChange::DataChanged);
}

const std::string& Dataset::indexName() const { return d_->indexName; }

void Dataset::setIndexFieldNames(std::string_view fieldNames) {
  Impl& d = *d_;
  if (d.open) checkBrowseMode(*this);
  std::optional<IndexDef> def;
  if (!fieldNames.empty()) {
    def.emplace();
    for (std::string_view f : detail::splitFieldNames(fieldNames)) {
      d.fieldIndex(f);
      def->fields.emplace_back(f);
    }
  }
  d.applyIndex(def);
  d.indexFieldNames = std::string(fieldNames);
  d.indexName.clear();
  if (d.open) d.notify(DatasetChange::DataChanged);
}

const std::string& Dataset::indexFieldNames() const { return d_->indexFieldNames; }

// ---- display suspension and listeners -------------------------------------------------------

void Dataset::disableControls() { d_->changes.suspend(); }

void Dataset::enableControls() {
  if (d_->changes.resume()) d_->notify(DatasetChange::DataChanged);
}

bool Dataset::controlsDisabled() const { return d_->changes.suspended(); }

int Dataset::subscribe(Listener listener) { return d_->changes.subscribe(std::move(listener)); }

void Dataset::unsubscribe(int token) { d_->changes.unsubscribe(token); }

}  // namespace ci
