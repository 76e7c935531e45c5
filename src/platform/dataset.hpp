#pragma once
// The in-memory table that every table of the module is (client dataset): named, typed, sized
// fields; rows; a cursor over the visible rows (filtered, in the selected order); the states
// browse, edit and insert; indexes; a display-suspension counter; events.
//
// Call sequence of a change: append() or insert() or edit(), then setValue()/setText() on the
// fields, then post() (or cancel()). A text longer than its field is cut to the field's size in
// characters; a field never assigned in a row is empty.
//
// Storage is columnar (texts in an arena) and the row order is kept apart from the storage, so
// a million rows of the consumer record stay compact and inserts at the cursor stay cheap.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/value.hpp"

namespace ci {

enum class FieldType { Text, Integer, Float, DateTime, Boolean };

struct FieldDef {
  std::string name;
  FieldType type = FieldType::Text;
  int size = 20;              // characters; text fields only
  std::string title;          // display label; empty: the field name
  int displayWidth = 0;       // characters in a grid; 0: derived from the size
  std::string displayFormat;  // "0.00", "0%"; empty: the value's text form
  bool visible = true;

  const std::string& label() const { return title.empty() ? name : title; }

  // A field of each kind, and the display touches on top:
  //   FieldDef::text("NMCONSUMIDOR", 40).titled("Nome").shown(30)
  static FieldDef of(std::string_view name, FieldType type, int size = 20) {
    FieldDef f;
    f.name = std::string(name);
    f.type = type;
    f.size = size;
    return f;
  }
  static FieldDef text(std::string_view name, int size) { return of(name, FieldType::Text, size); }
  static FieldDef integer(std::string_view name) { return of(name, FieldType::Integer); }
  static FieldDef number(std::string_view name) { return of(name, FieldType::Float); }
  static FieldDef dateTime(std::string_view name) { return of(name, FieldType::DateTime); }
  static FieldDef boolean(std::string_view name) { return of(name, FieldType::Boolean); }

  FieldDef titled(std::string label) && {
    title = std::move(label);
    return std::move(*this);
  }
  FieldDef shown(int width) && {
    displayWidth = width;
    return std::move(*this);
  }
  FieldDef formatted(std::string format) && {
    displayFormat = std::move(format);
    return std::move(*this);
  }
  FieldDef sized(int characters) && {
    size = characters;
    return std::move(*this);
  }
  FieldDef hidden() && {
    visible = false;
    return std::move(*this);
  }
};

// Identifies a row of the storage; stable while the row exists, whatever the order.
using RowId = std::uint32_t;
inline constexpr RowId kNoRow = 0xFFFFFFFFu;

enum class DatasetState { Inactive, Browse, Edit, Insert };

struct IndexDef {
  std::string name;
  std::vector<std::string> fields;
  bool caseInsensitive = false;
  bool descending = false;
};

// What a view hears about. Nothing is sent while display updates are suspended; when the last
// suspension ends, one DataChanged is sent.
enum class DatasetChange {
  DataChanged,    // rows added, removed, reordered or reloaded; structure changed
  RecordChanged,  // a field of the current row changed or was posted
  Scrolled,       // the current row changed
  StateChanged,   // browse / edit / insert / inactive
};

struct LocateOptions {
  bool caseInsensitive = false;
  bool partialKey = false;  // a text matches when it starts with the value
};

class Dataset {
 public:
  explicit Dataset(std::string name = {}, std::vector<FieldDef> fields = {});
  ~Dataset();
  Dataset(Dataset&&) noexcept;
  Dataset& operator=(Dataset&&) noexcept;
  Dataset(const Dataset&) = delete;
  Dataset& operator=(const Dataset&) = delete;

  const std::string& name() const;

  // Structure. The fields can be replaced only while the table is closed.
  void setFields(std::vector<FieldDef> fields);
  const std::vector<FieldDef>& fields() const;
  int fieldCount() const;
  const FieldDef& fieldDef(int field) const;
  FieldDef& fieldDef(int field);  // display properties (title, width, visible) may change open
  int findField(std::string_view name) const;   // case-insensitive; -1 when absent
  int fieldIndex(std::string_view name) const;  // throws Error naming the field and the table

  // Open empty with the current fields (CreateDataSet).
  void createDataset();
  // Rows gone; a closed table counts as holding no records.
  void close();
  bool active() const;
  // Rows gone, table stays open.
  void emptyDataset();

  // Replace structure and content by another table's (a loaded packet); the first row becomes
  // current. Name, indexes' definitions (rebuilt), events and listeners stay.
  void loadFrom(Dataset&& other);
  // Replace content by a copy of another table's rows, matching fields by name; fields of this
  // table that the other lacks stay empty.
  void copyRowsFrom(const Dataset& other);

  // Cursor over the visible rows.
  void first();
  void last();
  void next();
  void prior();
  bool eof() const;
  bool bof() const;
  bool isEmpty() const;
  int recordCount() const;
  int recNo() const;  // 1-based position in the visible order; 0 when empty
  void setRecNo(int recNo);
  RowId currentRow() const;  // the row under the cursor; kNoRow when empty

  // Editing. insert() puts the new row before the current row; append() at the end.
  DatasetState state() const;
  void append();
  void insert();
  void edit();
  void post();
  void cancel();
  void remove();  // deletes the current row; the next row becomes current

  // Fields of the current row (of the row being edited or inserted).
  Value value(int field) const;
  Value value(std::string_view name) const;
  std::string text(std::string_view name) const;  // value(name).asText()
  // The stored text of a text field without a copy; valid until the next change of the table.
  std::string_view textView(int field) const;
  bool isNull(int field) const;
  // Assigning outside edit or insert state puts the table in edit state first.
  void setValue(int field, const Value& v);
  void setValue(std::string_view name, const Value& v);
  void setText(int field, std::string_view text);  // text fields: cut to the size
  void setNull(int field);
  // Bulk loading: appends one row at the end and posts it, as append(), setText() or setValue()
  // on every field and post() would, with the same events. `texts` and `values` hold one entry
  // per field: a text field takes its text (cut to the size), any other field its value (empty:
  // null); the entry of the other kind is ignored. Without an order, a filter or an event to
  // run, the cells go straight into the storage with no staging. A value that does not convert
  // appends nothing.
  void appendRow(std::span<const std::string_view> texts, std::span<const Value> values);
  // The same for a row that goes in before the current row, as insert() would put it; it
  // becomes the current row, so a run of these writes each row before the one written last.
  void insertRow(std::span<const std::string_view> texts, std::span<const Value> values);
  // Bulk loading of rows built elsewhere (on another thread): appends every posted row of
  // `other`, a table with the same fields, in its default order, as appendRow would; `other` is
  // left closed. Without an order, a filter or an event to run, the rows' texts are taken over
  // without a copy.
  void appendRows(Dataset&& other);

  // Any row by id, whatever the cursor, as last posted: the row being edited shows its pending
  // values through value() only. textViewAt of a field that is not text is empty. An empty text
  // is an empty cell.
  Value valueAt(RowId row, int field) const;
  std::string_view textViewAt(RowId row, int field) const;
  bool isNullAt(RowId row, int field) const;
  // The texts of several fields of one row at once (out[i] for fields[i]), as textViewAt gives
  // each: a reader of many cells of every row finds the row's texts once.
  void textViewsAt(RowId row, std::span<const int> fields, std::span<std::string_view> out) const;
  // A hint that the row's cells are read soon (a walk over many rows asks a few rows ahead);
  // it changes nothing, and an id that is not a row is ignored.
  void prefetchRow(RowId row) const;
  // The visible rows in the current order.
  std::vector<RowId> visibleRows() const;
  // Every posted row in the default order, whatever the filter and the index (the content that
  // a packet carries).
  std::vector<RowId> rowsInDefaultOrder() const;
  // Bytes of text the posted rows hold (the cells' own bytes, without bookkeeping).
  std::size_t textBytes() const;
  // Room for this many rows without regrowing the storage.
  void reserve(std::size_t rows);

  // Moves to the first visible row, in the current order, whose fields ("A;B") equal the
  // values; false and the cursor unchanged when none does.
  bool locate(std::string_view fieldNames, const std::vector<Value>& values,
              LocateOptions options = {});

  // Filter: navigation and recordCount see only the rows that the predicate accepts.
  using Predicate = std::function<bool(const Dataset&, RowId)>;
  void setFilter(Predicate predicate);
  void clearFilter();
  bool filtered() const;

  // Orders. An index is built when selected and kept in step with posts, inserts and deletes
  // while it stays selected. Selecting "" leaves the rows in storage order (the default order).
  void addIndex(IndexDef index);
  void deleteIndexes();
  const std::vector<IndexDef>& indexes() const;
  void setIndexName(std::string_view name);
  const std::string& indexName() const;
  // An ad-hoc order on the fields "A;B", ascending, letter case counting; "" removes it.
  void setIndexFieldNames(std::string_view fieldNames);
  const std::string& indexFieldNames() const;
  // Threads an index build of a large table may use (1 unless said otherwise); the order is the
  // same whatever the count.
  void setIndexThreads(unsigned threads);

  // Display suspension; nests.
  void disableControls();
  void enableControls();
  bool controlsDisabled() const;

  // Events. beforeInsert may refuse by throwing Abort; the table is then unchanged.
  std::function<void(Dataset&)> beforeInsert;
  std::function<void(Dataset&)> afterEdit;  // after edit() put the table in edit state
  std::function<void(Dataset&)> afterPost;

  using Listener = std::function<void(DatasetChange)>;
  int subscribe(Listener listener);
  void unsubscribe(int token);

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};

// Display updates of a table suspended for a scope; suspensions nest, and the table repaints
// once when the last one ends.
class DisplaySuspension {
 public:
  explicit DisplaySuspension(Dataset& table) : table_(table) { table_.disableControls(); }
  ~DisplaySuspension() { table_.enableControls(); }
  DisplaySuspension(const DisplaySuspension&) = delete;
  DisplaySuspension& operator=(const DisplaySuspension&) = delete;

 private:
  Dataset& table_;
};

// The text of a field of the table's current row; empty when the table is closed, holds no row
// or has no such field (a server may answer with an empty packet).
inline std::string currentText(const Dataset& table, std::string_view field) {
  if (!table.active() || table.isEmpty() || table.findField(field) < 0) return {};
  return table.text(field);
}

}  // namespace ci
