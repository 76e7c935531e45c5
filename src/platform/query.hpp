#pragma once
// The query component over a database connection. SQL texts are kept per dialect, as the
// module's look-ups write them; the text for the database in use is chosen by sqlFor():
// SQLite and PostgreSQL take SQL_IB (ANSI joins), falling back to SQL when it is empty.
// Parameters are written :NAME in the text, set with ParamByName and always bound, never spliced
// into the text; a parameter used twice is bound in both places; a cleared one is bound as null.
// The statement is prepared once and reused across opens, until a text changes.
//
// Call sequence: set the texts, Close(), ParamByName(...) = ..., Open(), read FieldByName while
// walking with First/Next/Eof; the query stays open until the next Close().
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/database.hpp"
#include "platform/value.hpp"

namespace ci {

class Query;

class QueryParam {
 public:
  QueryParam& operator=(const Value& v);
  QueryParam& operator=(std::string_view text) { return *this = Value(text); }
  QueryParam& operator=(const char* text) { return *this = Value(text); }
  // Without it a std::string converts equally well to Value and to string_view: ambiguous.
  QueryParam& operator=(const std::string& text) { return *this = Value(text); }
  void Clear();  // bound as null
  const Value& value() const { return value_; }
  bool isNull() const { return null_; }
  std::string AsString() const { return value_.asText(); }

 private:
  friend class Query;
  Value value_;
  bool null_ = true;
};

class QueryField {
 public:
  explicit QueryField(Value v) : v_(std::move(v)) {}
  std::string AsString() const { return v_.asText(); }
  double AsFloat() const { return v_.asNumber(); }
  std::int64_t AsInteger() const { return v_.asInteger(); }
  bool IsNull() const { return v_.isEmpty(); }
  const Value& value() const { return v_; }

 private:
  Value v_;
};

class Query {
 public:
  explicit Query(std::string name = {}, Database* db = nullptr);
  ~Query();
  Query(Query&&) noexcept;
  Query& operator=(Query&&) noexcept;

  void setDatabase(Database* db);
  const std::string& name() const { return name_; }

  // Texts per dialect, as the component's properties are named.
  std::string SQL, SQL_ORACLE, SQL_MSSQL, SQL_IB;
  const std::string& sqlFor(SqlDialect dialect) const;

  // Throws Error when the text has no such parameter.
  QueryParam& ParamByName(std::string_view name);

  void Open();
  void Close();
  bool Active() const;
  bool IsEmpty() const;
  int RecordCount() const;
  void First();
  void Next();
  bool Eof() const;
  // Throws Error when the result has no such column (case-insensitive).
  QueryField FieldByName(std::string_view name) const;

 private:
  // What the messages call the query: its name, or that it has none.
  std::string label() const;

  struct Impl;
  std::string name_;
  std::unique_ptr<Impl> d_;
};

}  // namespace ci
