#include "appserver/layout_file.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <set>
#include <sstream>
#include <vector>

#include "appserver/consumer_columns.hpp"
#include "appserver/soci_include.hpp"
#include "appserver/text_util.hpp"
#include "platform/error.hpp"

namespace ci::server {

namespace {

using nlohmann::json;

struct Column {
  std::string field, type, fixed, prefix, suffix;
  int position = 0, width = 0, decimals = 0;
};

struct Condition {
  int position = 0, width = 0;
  std::string values;  // each value followed by ";"
};

struct Table {
  int sequence = 0;
  std::string file;
  std::vector<Column> columns;
  std::vector<Condition> conditions;
};

struct Layout {
  std::string code, name, branch, split, delimiter;
  bool inactivateAbsent = true, stopOnFindings = true, removeLeadingZeros = false;
  std::vector<Table> tables;
};

// Collects every fault of a file before anything is stored, each with where it is.
class Reader {
 public:
  explicit Reader(std::string source) : source_(std::move(source)) {}

  Layout read(const json& doc) {
    Layout l;
    if (!doc.is_object()) {
      fault("", "the file must hold one JSON object");
      return l;
    }
    known(doc, "",
          {"code", "name", "branch", "split", "delimiter", "inactivateAbsent", "stopOnFindings",
           "removeLeadingZeros", "tables"});
    l.code = fittedCode(text(doc, "", "code", 10, true), 10);
    l.name = text(doc, "", "name", 50, true);
    l.branch = text(doc, "", "branch", 4, false);
    l.split = text(doc, "", "split", 20, true);
    if (!l.split.empty() && l.split != "fixed" && l.split != "delimited") {
      fault("", fmt::format("\"split\" must be \"fixed\" or \"delimited\", not \"{}\"", l.split));
    }
    l.delimiter = text(doc, "", "delimiter", 4, false);
    if (l.split == "delimited" && cutToChars(l.delimiter, 1).size() != l.delimiter.size()) {
      fault("", "\"delimiter\" must be one character");
    }
    if (l.split == "delimited" && l.delimiter.empty()) fault("", "\"delimiter\" is missing");
    l.inactivateAbsent = flag(doc, "", "inactivateAbsent", true);
    l.stopOnFindings = flag(doc, "", "stopOnFindings", true);
    l.removeLeadingZeros = flag(doc, "", "removeLeadingZeros", false);
    const json* tables = doc.contains("tables") ? &doc["tables"] : nullptr;
    if (!tables || !tables->is_array() || tables->empty()) {
      fault("", "\"tables\" must be a list of at least one table");
      return l;
    }
    std::set<int> sequences;
    for (std::size_t t = 0; t < tables->size(); ++t) {
      const std::string where = fmt::format("table {}", t + 1);
      const json& jt = (*tables)[t];
      if (!jt.is_object()) {
        fault(where, "must be an object");
        continue;
      }
      known(jt, where, {"sequence", "file", "columns", "conditions"});
      Table table;
      table.sequence = number(jt, where, "sequence", 1, static_cast<int>(t + 1));
      if (!sequences.insert(table.sequence).second) {
        fault(where, fmt::format("sequence {} is used by another table", table.sequence));
      }
      table.file = text(jt, where, "file", 250, false);
      readColumns(jt, where, l, table);
      readConditions(jt, where, table);
      l.tables.push_back(std::move(table));
    }
    return l;
  }

  const std::vector<std::string>& faults() const { return faults_; }

 private:
  void readColumns(const json& jt, const std::string& where, const Layout& l, Table& table) {
    const json* cols = jt.contains("columns") ? &jt["columns"] : nullptr;
    if (!cols || !cols->is_array() || cols->empty()) {
      fault(where, "\"columns\" must be a list of at least one column");
      return;
    }
    for (std::size_t c = 0; c < cols->size(); ++c) {
      const json& jc = (*cols)[c];
      std::string at = fmt::format("{}, column {}", where, c + 1);
      if (!jc.is_object()) {
        fault(at, "must be an object");
        continue;
      }
      Column col;
      col.field = upperAscii(text(jc, at, "field", 30, true));
      if (!col.field.empty()) at += fmt::format(" ({})", col.field);
      known(jc, at,
            {"field", "position", "width", "type", "decimals", "fixed", "prefix", "suffix"});
      if (!col.field.empty() && !isImportableField(col.field)) {
        fault(at, fmt::format("\"{}\" is not a field of the consumer record", col.field));
      }
      col.type = text(jc, at, "type", 10, false);
      if (col.type.empty()) col.type = "text";
      if (col.type != "text" && col.type != "number" && col.type != "date") {
        fault(at, fmt::format("\"type\" must be \"text\", \"number\" or \"date\", not \"{}\"",
                              col.type));
      }
      col.fixed = text(jc, at, "fixed", 50, false);
      col.prefix = text(jc, at, "prefix", 50, false);
      col.suffix = text(jc, at, "suffix", 50, false);
      const bool needsPlace = col.fixed.empty();
      col.position = number(jc, at, "position", needsPlace ? 1 : 0, needsPlace ? -1 : 0);
      const bool fixedWidth = l.split != "delimited";
      col.width = number(jc, at, "width", fixedWidth && needsPlace ? 1 : 0,
                         fixedWidth && needsPlace ? -1 : 0);
      col.decimals = number(jc, at, "decimals", 0, 0);
      if (col.decimals > 9) fault(at, fmt::format("\"decimals\" is {}, at most 9", col.decimals));
      table.columns.push_back(std::move(col));
    }
  }

  void readConditions(const json& jt, const std::string& where, Table& table) {
    if (!jt.contains("conditions")) return;
    const json& conds = jt["conditions"];
    if (!conds.is_array()) {
      fault(where, "\"conditions\" must be a list");
      return;
    }
    for (std::size_t k = 0; k < conds.size(); ++k) {
      const json& jc = conds[k];
      const std::string at = fmt::format("{}, condition {}", where, k + 1);
      if (!jc.is_object()) {
        fault(at, "must be an object");
        continue;
      }
      known(jc, at, {"position", "width", "values"});
      Condition cond;
      cond.position = number(jc, at, "position", 1, -1);
      cond.width = number(jc, at, "width", 1, -1);
      const json* values = jc.contains("values") ? &jc["values"] : nullptr;
      if (!values || !values->is_array() || values->empty()) {
        fault(at, "\"values\" must be a list of at least one text");
        continue;
      }
      for (std::size_t v = 0; v < values->size(); ++v) {
        const json& jv = (*values)[v];
        if (!jv.is_string()) {
          fault(at, fmt::format("value {} must be a text", v + 1));
          continue;
        }
        const std::string s = jv.get<std::string>();
        if (cutToChars(s, static_cast<std::size_t>(cond.width)).size() != s.size() ||
            cutToChars(s, static_cast<std::size_t>(cond.width) - 1).size() == s.size()) {
          fault(at, fmt::format("value \"{}\" must be exactly {} characters long", s, cond.width));
        }
        cond.values += s + ";";
      }
      if (cutToChars(cond.values, 300).size() != cond.values.size()) {
        fault(at, "the values take more than 300 characters");
      }
      table.conditions.push_back(std::move(cond));
    }
  }

  void fault(const std::string& where, const std::string& what) {
    faults_.push_back(where.empty() ? fmt::format("{}: {}", source_, what)
                                    : fmt::format("{}: {}: {}", source_, where, what));
  }

  void known(const json& obj, const std::string& where, std::initializer_list<const char*> keys) {
    for (auto it = obj.begin(); it != obj.end(); ++it) {
      bool ok = false;
      for (const char* k : keys) ok = ok || it.key() == k;
      if (!ok) fault(where, fmt::format("unknown key \"{}\"", it.key()));
    }
  }

  std::string text(const json& obj, const std::string& where, const char* key, std::size_t max,
                   bool required) {
    if (!obj.contains(key) || obj[key].is_null()) {
      if (required) fault(where, fmt::format("\"{}\" is missing", key));
      return {};
    }
    if (!obj[key].is_string()) {
      fault(where, fmt::format("\"{}\" must be a text", key));
      return {};
    }
    std::string s = obj[key].get<std::string>();
    if (required && trimmed(s).empty()) fault(where, fmt::format("\"{}\" is empty", key));
    if (cutToChars(s, max).size() != s.size()) {
      fault(where, fmt::format("\"{}\" is longer than {} characters: \"{}\"", key, max, s));
    }
    return s;
  }

  // `fallback` -1: the key is required.
  int number(const json& obj, const std::string& where, const char* key, int min, int fallback) {
    if (!obj.contains(key)) {
      if (fallback < 0) fault(where, fmt::format("\"{}\" is missing", key));
      return std::max(fallback, 0);
    }
    const json& v = obj[key];
    if (!v.is_number_integer() || v.get<long long>() < min || v.get<long long>() > 100000) {
      fault(where,
            fmt::format("\"{}\" must be a whole number from {} up, not {}", key, min, v.dump()));
      return 0;
    }
    return v.get<int>();
  }

  bool flag(const json& obj, const std::string& where, const char* key, bool fallback) {
    if (!obj.contains(key)) return fallback;
    if (!obj[key].is_boolean()) {
      fault(where, fmt::format("\"{}\" must be true or false", key));
      return fallback;
    }
    return obj[key].get<bool>();
  }

  std::string source_;
  std::vector<std::string> faults_;
};

std::string typeCode(const std::string& type) {
  return type == "number" ? "N" : type == "date" ? "D" : "T";
}

void store(soci::session& s, const Layout& l) {
  const std::string sep = l.split == "delimited" ? "D" : "F";
  const std::string inactivate = l.inactivateAbsent ? "S" : "N";
  const std::string stop = l.stopOnFindings ? "S" : "N";
  const std::string zeros = l.removeLeadingZeros ? "S" : "N";
  soci::indicator delimInd = l.delimiter.empty() ? soci::i_null : soci::i_ok;
  soci::indicator branchInd = l.branch.empty() ? soci::i_null : soci::i_ok;
  const std::string code = trimmed(l.code);

  s << "DELETE FROM VALLAYOUTIMP WHERE CDLAYOUTIMP = :l", soci::use(code);
  s << "DELETE FROM COLLAYOUTIMP WHERE CDLAYOUTIMP = :l", soci::use(code);
  s << "DELETE FROM TABLAYOUTIMP WHERE CDLAYOUTIMP = :l", soci::use(code);
  int exists = 0;
  s << "SELECT COUNT(*) FROM LAYOUTIMP WHERE CDLAYOUTIMP = :l", soci::use(code), soci::into(exists);
  // The header is updated in place: branch defaults may name the layout.
  if (exists > 0) {
    s << "UPDATE LAYOUTIMP SET NMLAYOUTIMP = :n, IDSEPARCAMPO = :s, IDCARACDELIM = :d,"
         " IDINACONSARQIMP = :i, CDFILIAL = :b, IDPARALISAIMPARQ = :p, IDREMOVEZEROESQ = :z"
         " WHERE CDLAYOUTIMP = :l",
        soci::use(l.name), soci::use(sep), soci::use(l.delimiter, delimInd), soci::use(inactivate),
        soci::use(l.branch, branchInd), soci::use(stop), soci::use(zeros), soci::use(code);
  } else {
    s << "INSERT INTO LAYOUTIMP (CDLAYOUTIMP, NMLAYOUTIMP, IDSEPARCAMPO, IDCARACDELIM,"
         " IDINACONSARQIMP, CDFILIAL, IDPARALISAIMPARQ, IDREMOVEZEROESQ)"
         " VALUES (:l, :n, :s, :d, :i, :b, :p, :z)",
        soci::use(code), soci::use(l.name), soci::use(sep), soci::use(l.delimiter, delimInd),
        soci::use(inactivate), soci::use(l.branch, branchInd), soci::use(stop), soci::use(zeros);
  }
  for (const Table& t : l.tables) {
    s << "INSERT INTO TABLAYOUTIMP (CDLAYOUTIMP, NRSEQTABELAY, NMARQLAYIMP) VALUES (:l, :s, :f)",
        soci::use(code), soci::use(t.sequence), soci::use(t.file);
    int seq = 0;
    for (const Column& c : t.columns) {
      ++seq;
      const std::string type = typeCode(c.type);
      s << "INSERT INTO COLLAYOUTIMP (CDLAYOUTIMP, NRSEQTABELAY, NRSEQCOLULAY, NRPOSICOLLAY,"
           " NRTAMCOLLAY, NRCASASDECIM, DSDEFACOLLAY, IDTDADCOLLAY, NMTABELAIMP, NMCOLUNAIMP,"
           " DSCONCATESQ, DSCONCATDIR)"
           " VALUES (:l, :t, :c, :p, :w, :d, :f, :ty, 'CONSUMIDOR', :n, :pre, :suf)",
          soci::use(code), soci::use(t.sequence), soci::use(seq), soci::use(c.position),
          soci::use(c.width), soci::use(c.decimals), soci::use(c.fixed), soci::use(type),
          soci::use(c.field), soci::use(c.prefix), soci::use(c.suffix);
    }
    int vseq = 0;
    for (const Condition& c : t.conditions) {
      ++vseq;
      s << "INSERT INTO VALLAYOUTIMP (CDLAYOUTIMP, NRSEQTABELAY, NRSEQVALLAY, NRPOSINIVALLAY,"
           " NRTAMVALLAY, DSVALVALLAY) VALUES (:l, :t, :v, :p, :w, :vals)",
          soci::use(code), soci::use(t.sequence), soci::use(vseq), soci::use(c.position),
          soci::use(c.width), soci::use(c.values);
    }
  }
}

std::string joinFaults(const std::vector<std::string>& faults) {
  std::string msg = fmt::format("The layout was not stored ({} fault(s)):", faults.size());
  for (const auto& f : faults) msg += "\n" + f;
  return msg;
}

}  // namespace

std::string importLayoutJson(Database& db, const std::string& jsonText, const std::string& source) {
  json doc;
  try {
    doc = json::parse(jsonText);
  } catch (const json::parse_error& e) {
    throw Error(fmt::format("{}: not valid JSON at byte {}: {}", source, e.byte, e.what()));
  } catch (const json::exception& e) {
    // A number too large for a double is refused as out of range, not as a parse error; the
    // parser's text quotes the number.
    throw Error(fmt::format("{}: not valid JSON: {}", source, e.what()));
  }
  Reader reader(source);
  const Layout layout = reader.read(doc);
  std::vector<std::string> faults = reader.faults();
  soci::session& s = db.session();
  try {
    if (!layout.branch.empty()) {
      int n = 0;
      s << "SELECT COUNT(*) FROM FILIAL WHERE CDFILIAL = :b", soci::use(layout.branch),
          soci::into(n);
      if (n == 0)
        faults.push_back(fmt::format("{}: branch \"{}\" is not registered", source, layout.branch));
    }
    if (!faults.empty()) throw Error(joinFaults(faults));
    soci::transaction tr(s);
    store(s, layout);
    tr.commit();
  } catch (const soci::soci_error& e) {
    throw DatabaseError(fmt::format("{}: the layout was not stored: {}", source, e.what()));
  }
  return trimmed(layout.code);
}

std::string importLayoutFile(Database& db, const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Error(fmt::format("{}: the layout file cannot be opened", path));
  std::ostringstream text;
  text << in.rdbuf();
  return importLayoutJson(db, text.str(), path);
}

}  // namespace ci::server
