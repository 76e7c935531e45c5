// exportLayoutJson: a stored layout written back as a layout file. Every key is written that the
// file needs to say what is stored; a key whose value is what importing the file would store
// without it is left out, as the sample layouts leave it out. The layout tables are read as the
// loader reads them, so what the file says loads as the stored layout loads.
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <map>

#include "appserver/layout_document.hpp"
#include "appserver/layout_file.hpp"
#include "appserver/soci_include.hpp"
#include "appserver/sql_table.hpp"
#include "appserver/text_util.hpp"
#include "platform/error.hpp"

namespace ci::server {

namespace {

using nlohmann::json;

int whole(const Dataset& t, RowId row, int field) {
  return static_cast<int>(t.valueAt(row, field).asInteger());
}
std::string text(const Dataset& t, RowId row, int field) { return t.valueAt(row, field).asText(); }

LayoutDocument readStored(soci::session& s, const std::string& code) {
  const Dataset header = queryTable(
      s,
      "SELECT NMLAYOUTIMP, IDSEPARCAMPO, IDCARACDELIM, IDINACONSARQIMP, CDFILIAL,"
      " IDPARALISAIMPARQ, IDREMOVEZEROESQ, IDCODIFARQ FROM LAYOUTIMP WHERE CDLAYOUTIMP = :l",
      {code}, "",
      {FieldDef::text("NMLAYOUTIMP", 50), FieldDef::text("IDSEPARCAMPO", 1),
       FieldDef::text("IDCARACDELIM", 1), FieldDef::text("IDINACONSARQIMP", 1),
       FieldDef::text("CDFILIAL", 4), FieldDef::text("IDPARALISAIMPARQ", 1),
       FieldDef::text("IDREMOVEZEROESQ", 1), FieldDef::text("IDCODIFARQ", 10)});
  if (header.isEmpty()) throw Error(fmt::format("Layout {} não cadastrado.", code));
  const RowId h = header.rowsInDefaultOrder().front();
  LayoutDocument l;
  l.code = code;
  l.name = text(header, h, 0);
  // The flags as the screen, the loader and the import read them.
  l.split = text(header, h, 1) == "D" ? "delimited" : "fixed";
  l.delimiter = text(header, h, 2);
  l.inactivateAbsent = text(header, h, 3) != "N";
  l.branch = text(header, h, 4);
  l.stopOnFindings = text(header, h, 5) != "N";
  l.removeLeadingZeros = text(header, h, 6) == "S";
  // As the loader reads it: blanks and letter case do not count, and nothing is Windows-1252.
  l.encoding = upperAscii(trim(text(header, h, 7)));
  if (l.encoding.empty()) l.encoding = "1252";
  if (l.encoding != "1252" && l.encoding != "UTF-8" && l.encoding != "AUTO")
    throw Error(fmt::format(
        "Layout {}: a codificação de arquivo \"{}\" não existe, e um arquivo de layout não a "
        "representa.",
        code, text(header, h, 7)));

  const Dataset tables = queryTable(
      s,
      "SELECT NRSEQTABELAY, NMARQLAYIMP FROM TABLAYOUTIMP WHERE CDLAYOUTIMP = :l"
      " ORDER BY NRSEQTABELAY",
      {code}, "", {FieldDef::integer("NRSEQTABELAY"), FieldDef::text("NMARQLAYIMP", 250)});
  std::map<int, std::size_t> tableOf;
  for (RowId r : tables.rowsInDefaultOrder()) {
    LayoutTable t;
    t.sequence = whole(tables, r, 0);
    t.file = text(tables, r, 1);
    tableOf[t.sequence] = l.tables.size();
    l.tables.push_back(std::move(t));
  }

  const Dataset columns = queryTable(
      s,
      "SELECT NRSEQTABELAY, NMCOLUNAIMP, NRPOSICOLLAY, NRTAMCOLLAY, IDTDADCOLLAY, NRCASASDECIM,"
      " DSDEFACOLLAY, DSCONCATESQ, DSCONCATDIR FROM COLLAYOUTIMP WHERE CDLAYOUTIMP = :l"
      " ORDER BY NRSEQTABELAY, NRSEQCOLULAY",
      {code}, "",
      {FieldDef::integer("NRSEQTABELAY"), FieldDef::text("NMCOLUNAIMP", 30),
       FieldDef::integer("NRPOSICOLLAY"), FieldDef::integer("NRTAMCOLLAY"),
       FieldDef::text("IDTDADCOLLAY", 1), FieldDef::integer("NRCASASDECIM"),
       FieldDef::text("DSDEFACOLLAY", 50), FieldDef::text("DSCONCATESQ", 50),
       FieldDef::text("DSCONCATDIR", 50)});
  for (RowId r : columns.rowsInDefaultOrder()) {
    LayoutColumn c;
    c.field = text(columns, r, 1);
    c.position = whole(columns, r, 2);
    c.width = whole(columns, r, 3);
    const std::string type = text(columns, r, 4);
    c.type = type == "N" ? "number" : type == "D" ? "date" : "text";
    c.decimals = whole(columns, r, 5);
    c.fixed = text(columns, r, 6);
    c.prefix = text(columns, r, 7);
    c.suffix = text(columns, r, 8);
    l.tables[tableOf.at(whole(columns, r, 0))].columns.push_back(std::move(c));
  }

  const Dataset conditions =
      queryTable(s,
                 "SELECT NRSEQTABELAY, NRPOSINIVALLAY, NRTAMVALLAY, DSVALVALLAY FROM VALLAYOUTIMP"
                 " WHERE CDLAYOUTIMP = :l ORDER BY NRSEQTABELAY, NRSEQVALLAY",
                 {code}, "",
                 {FieldDef::integer("NRSEQTABELAY"), FieldDef::integer("NRPOSINIVALLAY"),
                  FieldDef::integer("NRTAMVALLAY"), FieldDef::text("DSVALVALLAY", 300)});
  for (RowId r : conditions.rowsInDefaultOrder()) {
    LayoutTable& t = l.tables[tableOf.at(whole(conditions, r, 0))];
    LayoutCondition c;
    c.position = whole(conditions, r, 1);
    c.width = whole(conditions, r, 2);
    const std::string stored = text(conditions, r, 3);
    if (!splitConditionValues(stored, c.width, c.values))
      throw Error(fmt::format(
          "Layout {}, tabela de sequência {}, condição {}: a lista de valores \"{}\" não se "
          "divide em valores de {} caractere(s), e um arquivo de layout não a representa.",
          code, t.sequence, t.conditions.size() + 1, stored, std::max(c.width, 0)));
    t.conditions.push_back(std::move(c));
  }
  return l;
}

// The layout file's text: one key of the header a line, one column or condition a line, the
// keys in the order the format lists them.
class Writer {
 public:
  std::string write(const LayoutDocument& l) {
    out_ = "{\n";
    key("  ", "code", l.code);
    key("  ", "name", l.name);
    if (!l.branch.empty()) key("  ", "branch", l.branch);
    key("  ", "split", l.split);
    if (!l.delimiter.empty()) key("  ", "delimiter", l.delimiter);
    // The files of most layouts are Windows-1252: the key appears only for the others, so the
    // files written before there was one stay as they are.
    if (l.encoding != "1252") key("  ", "encoding", l.encoding);
    key("  ", "inactivateAbsent", l.inactivateAbsent);
    key("  ", "stopOnFindings", l.stopOnFindings);
    key("  ", "removeLeadingZeros", l.removeLeadingZeros);
    out_ += "  \"tables\": [\n";
    for (std::size_t t = 0; t < l.tables.size(); ++t) {
      table(l, l.tables[t]);
      out_ += t + 1 < l.tables.size() ? "    },\n" : "    }\n";
    }
    out_ += "  ]\n}\n";
    return std::move(out_);
  }

 private:
  // Keys with their values already written as JSON.
  using Pairs = std::vector<std::pair<const char*, std::string>>;

  template <class V>
  static std::string dump(const V& value) {
    return json(value).dump();
  }

  void table(const LayoutDocument& l, const LayoutTable& t) {
    out_ += "    {\n";
    key("      ", "sequence", t.sequence);
    key("      ", "file", t.file);
    const char* afterColumns = t.conditions.empty() ? "\n" : ",\n";
    if (t.columns.empty()) {
      out_ += std::string("      \"columns\": []") + afterColumns;
    } else {
      out_ += "      \"columns\": [\n";
      for (std::size_t c = 0; c < t.columns.size(); ++c) {
        out_ += "        " + object(column(l, t.columns[c]));
        out_ += c + 1 < t.columns.size() ? ",\n" : "\n";
      }
      out_ += std::string("      ]") + afterColumns;
    }
    if (t.conditions.empty()) return;
    out_ += "      \"conditions\": [\n";
    for (std::size_t k = 0; k < t.conditions.size(); ++k) {
      const LayoutCondition& c = t.conditions[k];
      std::string values = "[";
      for (const std::string& v : c.values) values += (values.size() > 1 ? ", " : "") + dump(v);
      out_ += "        " + object({{"position", dump(c.position)},
                                   {"width", dump(c.width)},
                                   {"values", values + "]"}});
      out_ += k + 1 < t.conditions.size() ? ",\n" : "\n";
    }
    out_ += "      ]\n";
  }

  // Left out: a key whose value is what importing the file would store without it.
  static Pairs column(const LayoutDocument& l, const LayoutColumn& c) {
    Pairs p = {{"field", dump(c.field)}};
    if (c.position != 0 || !positionOptional(l, c)) p.emplace_back("position", dump(c.position));
    if (c.width != 0 || !widthOptional(l, c)) p.emplace_back("width", dump(c.width));
    if (c.type != "text") p.emplace_back("type", dump(c.type));
    if (c.decimals != 0) p.emplace_back("decimals", dump(c.decimals));
    if (!c.fixed.empty()) p.emplace_back("fixed", dump(c.fixed));
    if (!c.prefix.empty()) p.emplace_back("prefix", dump(c.prefix));
    if (!c.suffix.empty()) p.emplace_back("suffix", dump(c.suffix));
    return p;
  }

  static std::string object(const Pairs& pairs) {
    std::string s = "{";
    for (const auto& [k, v] : pairs) {
      if (s.size() > 1) s += ", ";
      s += dump(k) + ": " + v;
    }
    return s + "}";
  }

  template <class V>
  void key(const char* indent, const char* name, const V& value) {
    out_ += fmt::format("{}{}: {},\n", indent, dump(name), dump(value));
  }

  std::string out_;
};

}  // namespace

std::string exportLayoutJson(Database& db, const std::string& code) {
  const std::string key = fittedCode(code, 10);
  LayoutDocument layout;
  try {
    layout = readStored(db.session(), key);
  } catch (const soci::soci_error& e) {
    throw DatabaseError(fmt::format("O layout {} não pôde ser lido: {}", key, e.what()));
  }
  try {
    return Writer().write(layout);
  } catch (const json::type_error& e) {
    throw Error(
        fmt::format("O layout {} guarda um texto que não é UTF-8 válido: {}", key, e.what()));
  }
}

}  // namespace ci::server
