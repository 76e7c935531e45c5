/*
 * Prepares one SQL statement with its positional parameters, runs it and copies the answer into an
 * in-memory Dataset. Each driver value becomes a Value by the type the driver reports, then is
 * converted to the type of the field at the same position, so columns match fields by order and
 * not by name. A SOCI failure leaves as a DatabaseError that names the table.
 */
#include "appserver/sql_table.hpp"

#include "appserver/soci_include.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cstdio>
#include <ctime>

#include "platform/error.hpp"
#include "platform/value.hpp"

namespace ci::server {

namespace {

// Drivers write numbers with a point; the table's text form wants the record model's comma.
Value numberFromDriverText(const std::string& text) {
  double d = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
  // The whole text must be a number: "12.5" is converted here, while "12,5" stops at the comma and
  // stays text for Value's own conversion.
  if (ec != std::errc() || ptr != text.data() + text.size()) return Value(text);
  return Value(d);
}

Value cell(const soci::row& r, std::size_t i) {
  if (r.get_indicator(i) == soci::i_null) return {};
  switch (r.get_properties(i).get_data_type()) {
    case soci::dt_string:
      return Value(r.get<std::string>(i));
    case soci::dt_double:
      return Value(r.get<double>(i));
    case soci::dt_integer:
      return Value(static_cast<std::int64_t>(r.get<int>(i)));
    case soci::dt_long_long:
      return Value(static_cast<std::int64_t>(r.get<long long>(i)));
    case soci::dt_unsigned_long_long:
      return Value(static_cast<std::int64_t>(r.get<unsigned long long>(i)));
    case soci::dt_date: {
      std::tm t = r.get<std::tm>(i);
      // std::tm counts years from 1900 and months from 0, so 124 and 0 give January 2024.
      return Value(DateTime::fromCivil(
          {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec}));
    }
    default:
      return Value(r.get<std::string>(i));
  }
}

void store(Dataset& table, int field, const Value& v) {
  // A null column writes nothing, so the field stays as append() left it.
  if (v.isEmpty()) return;
  switch (table.fieldDef(field).type) {
    case FieldType::Text:
      table.setText(field, v.asText());
      break;
    case FieldType::Float:
      if (v.kind() == ValueKind::Text) {
        table.setValue(field, Value(numberFromDriverText(v.textRef()).asNumber()));
      } else {
        table.setValue(field, Value(v.asNumber()));
      }
      break;
    case FieldType::Integer:
      if (v.kind() == ValueKind::Text) {
        table.setValue(field, Value(numberFromDriverText(v.textRef()).asInteger()));
      } else {
        table.setValue(field, Value(v.asInteger()));
      }
      break;
    default:
      table.setValue(field, v);
  }
}

}  // namespace

Dataset queryTable(soci::session& s, const std::string& sql, const std::vector<SqlParam>& params,
                   std::string name, std::vector<FieldDef> fields) {
  Dataset table(std::move(name), std::move(fields));
  table.createDataset();
  // The bound strings must stay where they are while the statement lives.
  std::vector<std::string> values(params.size());
  // Sized up front like the strings, because soci::use keeps a reference to each indicator.
  std::vector<soci::indicator> indicators(params.size(), soci::i_ok);
  try {
    soci::row r;
    soci::details::prepare_temp_type prep = (s.prepare << sql);
    prep, soci::into(r);
    for (std::size_t i = 0; i < params.size(); ++i) {
      if (params[i]) {
        values[i] = *params[i];
      } else {
        indicators[i] = soci::i_null;
      }
      prep, soci::use(values[i], indicators[i]);
    }
    soci::statement st(prep);
    // execute(true) also fetches the first row, so the loop stores a row before it asks for the
    // next; an empty answer skips the loop.
    bool got = st.execute(true);
    const int n = table.fieldCount();
    while (got) {
      table.append();
      // Stops at the shorter side: surplus columns are ignored and fields without a column stay
      // unset.
      for (int f = 0; f < n && static_cast<std::size_t>(f) < r.size(); ++f)
        store(table, f, cell(r, f));
      table.post();
      got = st.fetch();
    }
  } catch (const soci::soci_error& e) {
    throw DatabaseError(
        fmt::format("falha ao consultar o banco de dados ({}): {}", table.name(), e.what()));
  }
  table.first();
  return table;
}

}  // namespace ci::server
