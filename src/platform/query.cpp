#include "platform/query.hpp"

#include <fmt/format.h>

#include "platform/detail/sql_params.hpp"
#include "platform/detail/sql_statement.hpp"
#include "platform/error.hpp"

namespace ci {

QueryParam& QueryParam::operator=(const Value& v) {
  value_ = v;
  null_ = v.isEmpty();
  return *this;
}

void QueryParam::Clear() {
  value_ = Value();
  null_ = true;
}

struct Query::Impl {
  Database* db = nullptr;

  // The text the parameters were read from, and for which dialect (their placeholder form).
  bool parsed = false;
  std::string source;
  SqlDialect dialect = SqlDialect::SQLite;
  detail::SqlWithPlaceholders sql;
  // One entry per distinct name; unique_ptr so that a reference handed out by ParamByName stays
  // valid while the list is rebuilt for a new text.
  std::vector<std::pair<std::string, std::unique_ptr<QueryParam>>> params;

  std::unique_ptr<detail::PreparedStatement> statement;
  detail::ResultSet result;
  bool active = false;
  std::size_t cursor = 0;

  QueryParam* findParam(std::string_view name) {
    for (auto& [n, p] : params) {
      if (detail::sameName(n, name)) return p.get();
    }
    return nullptr;
  }

  // Re-reads the parameters when the text in force (or the database's dialect) has changed since
  // they were last read; values set for names that the new text still has are kept.
  void sync(const Query& q) {
    const SqlDialect now = db ? db->dialect() : SqlDialect::SQLite;
    const std::string& text = q.sqlFor(now);
    if (parsed && dialect == now && source == text) return;
    statement.reset();
    source = text;
    dialect = now;
    sql = detail::rewriteParameters(text, detail::placeholderPrefix(now));
    std::vector<std::pair<std::string, std::unique_ptr<QueryParam>>> fresh;
    for (const auto& name : sql.names) {
      std::unique_ptr<QueryParam> p;
      for (auto& [n, old] : params) {
        if (old && detail::sameName(n, name)) p = std::move(old);
      }
      if (!p) p = std::make_unique<QueryParam>();
      fresh.emplace_back(name, std::move(p));
    }
    params = std::move(fresh);
    parsed = true;
  }
};

Query::Query(std::string name, Database* db)
    : name_(std::move(name)), d_(std::make_unique<Impl>()) {
  d_->db = db;
}
Query::~Query() = default;
Query::Query(Query&&) noexcept = default;
Query& Query::operator=(Query&&) noexcept = default;

void Query::setDatabase(Database* db) {
  if (db == d_->db) return;
  Close();
  d_->db = db;
  d_->statement.reset();
  d_->parsed = false;
}

const std::string& Query::sqlFor(SqlDialect dialect) const {
  switch (dialect) {
    case SqlDialect::SQLite:
    case SqlDialect::PostgreSQL:
      return SQL_IB.empty() ? SQL : SQL_IB;
  }
  return SQL;
}

QueryParam& Query::ParamByName(std::string_view name) {
  d_->sync(*this);
  if (QueryParam* p = d_->findParam(name)) return *p;
  throw Error(fmt::format("a consulta {} não tem o parâmetro '{}'", label(), name));
}

void Query::Open() {
  if (d_->active) return;
  if (!d_->db)
    throw Error(fmt::format("a consulta {} não tem conexão com o banco de dados", label()));
  d_->sync(*this);
  std::vector<Value> args;
  args.reserve(d_->sql.uses.size());
  for (const auto& use : d_->sql.uses) {
    const QueryParam* p = d_->findParam(use);
    args.push_back(p && !p->isNull() ? p->value() : Value());
  }
  try {
    if (!d_->statement) {
      d_->statement = detail::prepareStatement(*d_->db, d_->sql.text, d_->sql.uses.size());
    }
    d_->statement->run(args, d_->result);
  } catch (const DatabaseError& e) {
    d_->result = {};
    throw DatabaseError(fmt::format("falha na consulta {}: {}", label(), e.what()));
  }
  d_->active = true;
  d_->cursor = 0;
}

void Query::Close() {
  d_->active = false;
  d_->result = {};
  d_->cursor = 0;
}

bool Query::Active() const { return d_->active; }
bool Query::IsEmpty() const { return d_->result.rows.empty(); }
int Query::RecordCount() const { return static_cast<int>(d_->result.rows.size()); }
void Query::First() { d_->cursor = 0; }
void Query::Next() {
  if (d_->cursor < d_->result.rows.size()) ++d_->cursor;
}
bool Query::Eof() const { return d_->cursor >= d_->result.rows.size(); }

QueryField Query::FieldByName(std::string_view name) const {
  const auto& cols = d_->result.columns;
  for (std::size_t i = 0; i < cols.size(); ++i) {
    if (!detail::sameName(cols[i], name)) continue;
    const auto& rows = d_->result.rows;
    if (rows.empty()) return QueryField(Value());
    // Past the last row the cursor stays on it, as a table's does after next() at the end.
    const std::size_t r = std::min(d_->cursor, rows.size() - 1);
    return QueryField(rows[r][i]);
  }
  throw Error(fmt::format("a consulta {} não tem o campo '{}'", label(), name));
}

std::string Query::label() const { return name_.empty() ? "sem nome" : name_; }

}  // namespace ci
