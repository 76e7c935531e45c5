/*
 * Runs queries through SOCI and picks the driver path for a dialect. SociStatement binds the
 * members of its slots once per set of parameter kinds; run() then only writes new values into
 * them, executes, and copies the rows out of the one shared soci::row. placeholderPrefix() and
 * prepareStatement() both split on SQLite or not, and must keep agreeing, since the text written
 * with one is handed to the other.
 */
#include "platform/detail/sql_soci.hpp"

#include <fmt/format.h>

#include <ctime>

#include "platform/detail/sql_statement.hpp"
#include "platform/error.hpp"

namespace ci::detail {
namespace {

// The storage that SOCI's use elements point at: filled anew before every run, never moved
// while the statement lives.
struct Slot {
  std::string text;
  long long integer = 0;
  double number = 0;
  std::tm time{};
  soci::indicator ind = soci::i_ok;
};

Value readCell(const soci::row& r, std::size_t i) {
  // Must come first: asking SOCI for the value of a null cell throws.
  if (r.get_indicator(i) == soci::i_null) return Value();
  switch (r.get_properties(i).get_data_type()) {
    case soci::dt_string:
    case soci::dt_xml:
    case soci::dt_blob:
      return Value(r.get<std::string>(i));
    case soci::dt_integer:
      return Value(r.get<int>(i));
    case soci::dt_long_long:
      return Value(static_cast<std::int64_t>(r.get<long long>(i)));
    case soci::dt_unsigned_long_long:
      return Value(static_cast<std::int64_t>(r.get<unsigned long long>(i)));
    case soci::dt_double:
      return Value(r.get<double>(i));
    case soci::dt_date: {
      const std::tm t = r.get<std::tm>(i);
      // std::tm counts years from 1900 and months from 0: tm_year 124 with tm_mon 0 is January
      // 2024.
      return Value(DateTime::fromCivil(
          {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec}));
    }
  }
  return Value(r.get<std::string>(i));
}

class SociStatement final : public PreparedStatement {
 public:
  SociStatement(soci::session& session, std::string text, std::size_t placeholders)
      : session_(session), text_(std::move(text)), slots_(placeholders) {}

  void run(const std::vector<Value>& args, ResultSet& out) override {
    try {
      // A bound element has one C++ type; when a parameter changes kind the statement is
      // prepared again for the new types (the look-ups set texts, so in practice once).
      std::vector<ValueKind> kinds;
      for (const auto& a : args) kinds.push_back(a.kind());
      // Empty is a kind of its own, so a parameter going from text to null also causes a new
      // prepare, though both bind the slot's text.
      if (!stmt_ || kinds != kinds_) prepare(kinds);
      // Comes after prepare(): the kinds now match, so each value goes into the member that is
      // bound. args needs one value per slot.
      for (std::size_t i = 0; i < args.size(); ++i) fill(slots_[i], args[i]);

      out.columns.clear();
      out.rows.clear();
      // execute(true) also fetches the first row into row_, so the loop stores a row before it
      // asks for the next.
      bool got = stmt_->execute(true);
      const soci::row& r = *row_;
      for (std::size_t i = 0; i < r.size(); ++i)
        out.columns.push_back(r.get_properties(i).get_name());
      while (got) {
        std::vector<Value> values;
        values.reserve(r.size());
        for (std::size_t i = 0; i < r.size(); ++i) values.push_back(readCell(r, i));
        out.rows.push_back(std::move(values));
        got = stmt_->fetch();
      }
    } catch (const soci::soci_error& e) {
      stmt_.reset();  // a failed statement is prepared afresh next time
      throw DatabaseError(e.get_error_message());
    }
  }

 private:
  void prepare(const std::vector<ValueKind>& kinds) {
    // The old statement goes before the row it points into is replaced.
    stmt_.reset();
    row_ = std::make_unique<soci::row>();
    auto st = std::make_unique<soci::statement>(session_);
    st->exchange(soci::into(*row_));
    for (std::size_t i = 0; i < kinds.size(); ++i) {
      Slot& s = slots_[i];
      switch (kinds[i]) {
        case ValueKind::Integer:
        case ValueKind::Boolean:
          st->exchange(soci::use(s.integer, s.ind));
          break;
        case ValueKind::Float:
          st->exchange(soci::use(s.number, s.ind));
          break;
        case ValueKind::DateTime:
          st->exchange(soci::use(s.time, s.ind));
          break;
        default:  // text, and null, which binds as a null text
          st->exchange(soci::use(s.text, s.ind));
          break;
      }
    }
    // SOCI needs the exchanges above before these steps, and the steps in this order. stmt_ and
    // kinds_ are set only when all succeed, so after a failure stmt_ stays null and the next run()
    // prepares again.
    st->alloc();
    st->prepare(text_);
    st->define_and_bind();
    stmt_ = std::move(st);
    kinds_ = kinds;
  }

  static void fill(Slot& s, const Value& v) {
    // For a null SOCI looks at the indicator, not at the member.
    s.ind = v.isEmpty() ? soci::i_null : soci::i_ok;
    switch (v.kind()) {
      case ValueKind::Empty:
        s.text.clear();
        break;
      case ValueKind::Text:
        s.text = v.textRef();
        break;
      case ValueKind::Integer:
      case ValueKind::Boolean:
        s.integer = v.asInteger();
        break;
      case ValueKind::Float:
        s.number = v.asNumber();
        break;
      case ValueKind::DateTime: {
        const CivilDateTime c = v.asDateTime().civil();
        // Zeroed first, so that members not set below, such as tm_isdst, hold nothing from an
        // earlier run.
        s.time = std::tm{};
        s.time.tm_year = c.year - 1900;
        s.time.tm_mon = c.month - 1;
        s.time.tm_mday = c.day;
        s.time.tm_hour = c.hour;
        s.time.tm_min = c.minute;
        s.time.tm_sec = c.second;
        break;
      }
    }
  }

  // Borrowed: the session must outlive the statement.
  soci::session& session_;
  std::string text_;
  std::vector<Slot> slots_;
  std::vector<ValueKind> kinds_;
  std::unique_ptr<soci::row> row_;
  std::unique_ptr<soci::statement> stmt_;  // after row_: it points into it, so it goes first
};

}  // namespace

std::unique_ptr<PreparedStatement> prepareSociStatement(Database& db, const std::string& text,
                                                        std::size_t placeholders) {
  return std::make_unique<SociStatement>(db.session(), text, placeholders);
}

const char* placeholderPrefix(SqlDialect dialect) {
  return dialect == SqlDialect::SQLite ? "?" : ":p";
}

std::unique_ptr<PreparedStatement> prepareStatement(Database& db, const std::string& text,
                                                    std::size_t placeholders) {
  if (db.dialect() == SqlDialect::SQLite) return prepareSqliteStatement(db, text, placeholders);
  return prepareSociStatement(db, text, placeholders);
}

}  // namespace ci::detail
