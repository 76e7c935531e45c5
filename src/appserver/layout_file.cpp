/*
 * Turns the JSON text of a layout file into rows of the layout tables, or into one error that
 * lists what is wrong with it. The text is parsed under a nesting bound, a Reader walks the parsed
 * tree into a LayoutDocument while gathering faults and warnings, and the branch is looked up in
 * the database. Only when the list of faults is empty does a transaction replace the stored layout
 * of that code. Faults stop the import; warnings go back to the caller with the stored code.
 * Values the loader will read differently are stored as given and only warned about.
 */
#include "appserver/layout_file.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <climits>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <vector>

#include "appserver/consumer_columns.hpp"
#include "appserver/layout_document.hpp"
#include "appserver/soci_include.hpp"
#include "appserver/text_util.hpp"
#include "platform/error.hpp"
#include "platform/text.hpp"

namespace ci::server {

namespace {

using nlohmann::json;

// The consumer fields whose column the loader reads as an amount; it knows them only by these
// names written exactly so.
bool isMoneyField(std::string_view name) {
  for (std::string_view m : {"VRAVIDEBCONS", "VRLIMDEBCONS", "VRMAXDEBCONS", "VRSUBSBASICO",
                             "VRMAXCONSMENSAL", "VRAVICREDCONS", "VRLIMCREDCONS", "VRMAXCREDCONS"})
    if (m == name) return true;
  return false;
}

// Passed as `max` to text() to skip its length test, for keys whose content the caller checks more
// tightly: the delimiter must be one character and the encoding one of three words.
constexpr std::size_t kNoLimit = static_cast<std::size_t>(-1);

// Collects every fault of a file before anything is stored, each with where it is, and the
// warnings about what the loader reads by a rule of its own.
class Reader {
 public:
  explicit Reader(std::string source) : source_(std::move(source)) {}

  // Goes on after a fault so that one run reports as many as possible, which means the returned
  // document may be partial or hold refused values. It may be stored only when faults() is empty.
  // Only a document that is not an object, or one without a usable list of tables, ends the walk
  // early.
  LayoutDocument read(const json& doc) {
    LayoutDocument l;
    if (!doc.is_object()) {
      fault("", "o arquivo deve conter um objeto JSON");
      return l;
    }
    known(doc, "",
          {"code", "name", "branch", "split", "delimiter", "encoding", "inactivateAbsent",
           "stopOnFindings", "removeLeadingZeros", "tables"});
    const std::string code = text(doc, "", "code", 10, true);
    // The screen looks a typed code up fitted to its field, so the layout is stored so.
    l.code = fittedCode(code, 10);
    // An empty code has had its fault from text() already, so the warning is kept for codes that
    // fitting really changed.
    if (!l.code.empty() && l.code != code)
      warn("", fmt::format("código \"{}\" gravado como \"{}\", a forma em que a tela o procura",
                           code, l.code));
    l.name = text(doc, "", "name", 50, true);
    l.branch = text(doc, "", "branch", 4, false);
    l.split = text(doc, "", "split", 20, true);
    // A missing or empty split was reported by text(); testing for empty here avoids a second
    // message about the same key.
    if (!l.split.empty() && l.split != "fixed" && l.split != "delimited") {
      fault("", fmt::format("\"split\" deve ser \"fixed\" ou \"delimited\", não \"{}\"", l.split));
    }
    const bool delimited = l.split == "delimited";
    // Only a delimited layout must have the key. A null delimiter passes this test, since the key
    // is there, and is caught below by its length of 0.
    if (delimited && !doc.contains("delimiter")) {
      fault("", "falta \"delimiter\"");
    } else {
      // text() returns an empty string after a fault, so the count of faults tells a refused value
      // from an empty one. Without it a delimiter given as a number would be reported twice, as
      // not a text and as not one character.
      const std::size_t faultsBefore = faults_.size();
      l.delimiter = text(doc, "", "delimiter", kNoLimit, false);
      // A fixed layout may leave the delimiter empty, but one that is given must still be a single
      // character, counted as UTF-8 characters and not bytes.
      if (faults_.size() == faultsBefore && (delimited || !l.delimiter.empty()) &&
          utf8Length(l.delimiter) != 1)
        fault("", fmt::format("\"delimiter\" deve ter um caractere, não \"{}\"", l.delimiter));
    }
    // Without the key the document keeps its default, "1252". The comparison is exact, so "utf-8"
    // in small letters is refused.
    if (doc.contains("encoding")) {
      l.encoding = text(doc, "", "encoding", kNoLimit, true);
      if (l.encoding != "1252" && l.encoding != "UTF-8" && l.encoding != "AUTO")
        fault("", fmt::format("\"encoding\" deve ser \"1252\", \"UTF-8\" ou \"AUTO\", não \"{}\"",
                              l.encoding));
    }
    l.inactivateAbsent = flag(doc, "", "inactivateAbsent", true);
    l.stopOnFindings = flag(doc, "", "stopOnFindings", true);
    l.removeLeadingZeros = flag(doc, "", "removeLeadingZeros", false);
    // The key is tested first because operator[] on a const json object does not insert a missing
    // key: asking for one is undefined. The same test precedes the other lookups in this class.
    const json* tables = doc.contains("tables") ? &doc["tables"] : nullptr;
    if (!tables || !tables->is_array() || tables->empty()) {
      fault("", "\"tables\" deve ser uma lista de pelo menos uma tabela");
      return l;
    }
    std::set<int> sequences;
    for (std::size_t t = 0; t < tables->size(); ++t) {
      const std::string where = fmt::format("tabela {}", t + 1);
      const json& jt = (*tables)[t];
      if (!jt.is_object()) {
        fault(where, "deve ser um objeto");
        continue;
      }
      known(jt, where, {"sequence", "file", "columns", "conditions"});
      LayoutTable table;
      // The default is the table's place in the file, counted from 1. It can clash with a number
      // given elsewhere: if the first table says 2 and the second says nothing, the second also
      // gets 2 and is refused.
      table.sequence = number(jt, where, "sequence", false).value_or(static_cast<int>(t + 1));
      // Columns and conditions are stored under the sequence, so two tables with the same one
      // would be mixed up. The table is still read to the end, to report its other faults too.
      if (!sequences.insert(table.sequence).second) {
        fault(where, fmt::format("a sequência {} já é de outra tabela", table.sequence));
      }
      table.file = text(jt, where, "file", 250, false);
      readColumns(jt, where, l, table);
      readConditions(jt, where, table);
      l.tables.push_back(std::move(table));
    }
    // Has to wait until all tables are in, as it needs the layout's total of columns and its
    // lowest sequence.
    warnAboutTables(l);
    return l;
  }

  // Warnings matter only when this list is empty: with faults the import throws, and its message
  // carries the faults alone.
  const std::vector<std::string>& faults() const { return faults_; }
  const std::vector<std::string>& warnings() const { return warnings_; }

 private:
  // Needs `l.split` already read, since it decides whether a width may be missing and whether
  // positions and widths are warned about. The tables in `l` are not looked at.
  void readColumns(const json& jt, const std::string& where, const LayoutDocument& l,
                   LayoutTable& table) {
    if (!jt.contains("columns")) {
      fault(where, "falta \"columns\"");
      return;
    }
    const json* cols = &jt["columns"];
    if (!cols->is_array()) {
      fault(where, "\"columns\" deve ser uma lista de colunas");
      return;
    }
    for (std::size_t c = 0; c < cols->size(); ++c) {
      const json& jc = (*cols)[c];
      // Not const: once the field is read its name is added, so later messages say, for instance,
      // "tabela 1, coluna 2 (CDCLIENTE)". That is also why the unknown keys are checked after the
      // field.
      std::string at = fmt::format("{}, coluna {}", where, c + 1);
      if (!jc.is_object()) {
        fault(at, "deve ser um objeto");
        continue;
      }
      LayoutColumn col;
      // The last argument lets an empty name through: the key must be there, but a name that is no
      // consumer field earns a warning, not a fault.
      col.field = text(jc, at, "field", 30, true, false);
      if (!col.field.empty()) at += fmt::format(" ({})", col.field);
      known(jc, at,
            {"field", "position", "width", "type", "decimals", "fixed", "prefix", "suffix"});
      if (jc.contains("field") && jc["field"].is_string()) warnAboutField(at, col.field);
      // Absent, null and empty all end as "text", the value the export leaves out.
      col.type = text(jc, at, "type", 10, false);
      if (col.type.empty()) col.type = "text";
      if (col.type != "text" && col.type != "number" && col.type != "date") {
        fault(at, fmt::format("\"type\" deve ser \"text\", \"number\" ou \"date\", não \"{}\"",
                              col.type));
      }
      // The fixed text must be set before position and width are read, because positionOptional
      // and widthOptional look at it. With "fixed": "1" both keys may be missing and become 0;
      // with a fixed text of blanks the position is required again.
      col.fixed = text(jc, at, "fixed", 50, false);
      col.prefix = text(jc, at, "prefix", 50, false);
      col.suffix = text(jc, at, "suffix", 50, false);
      if (!col.fixed.empty() && !hasFixedValue(col))
        warn(at, "valor fixo em branco não conta: a coluna lê a linha");
      col.position = number(jc, at, "position", !positionOptional(l, col)).value_or(0);
      col.width = number(jc, at, "width", !widthOptional(l, col)).value_or(0);
      col.decimals = number(jc, at, "decimals", false).value_or(0);
      // Position and width are taken from the line only in a fixed layout and for a column without
      // a fixed value, so elsewhere odd numbers pass without a warning.
      if (l.split == "fixed" && !hasFixedValue(col)) {
        if (col.position < 1) warn(at, fmt::format("posição {} será lida como 1", col.position));
        if (col.width < 0)
          warn(at, fmt::format("largura {} será lida como 0: a coluna não lê nada da linha",
                               col.width));
        // A width that is missing here was required and has its fault already; the warning is for
        // a 0 written in the file.
        if (col.width == 0 && jc.contains("width"))
          warn(at, "largura 0: a coluna não lê nada da linha");
      }
      if (col.type == "number" && col.decimals < 0)
        warn(at, fmt::format("casas decimais {} serão lidas como 0", col.decimals));
      table.columns.push_back(std::move(col));
    }
  }

  // The loader finds a column's field by its name with letter case ignored, but applies the
  // amount rule and the client code's cleaning only to the names written in capitals.
  void warnAboutField(const std::string& at, const std::string& field) {
    if (!isImportableField(field)) {
      warn(at, fmt::format("\"{}\" não é um campo do consumidor: o valor lido não vai para "
                           "nenhum campo",
                           field));
      return;
    }
    const std::string upper = upperAscii(field);
    // A name in capitals gets the loader's special rules, so there is nothing to warn about. A
    // name such as "vrSubsBasico" goes on, and its capital form tells which rule it misses.
    if (upper == field) return;
    if (isMoneyField(upper)) {
      warn(at, fmt::format("\"{}\" alimenta {} sem a regra de valores monetários, que só vale "
                           "para o nome em maiúsculas",
                           field, upper));
    } else if (upper == "CDCLIENTE") {
      warn(at, fmt::format("\"{}\" alimenta CDCLIENTE sem a remoção de \".\", \"/\" e \"-\", "
                           "que só vale para o nome em maiúsculas",
                           field));
    }
  }

  // The load reads every file of the layout with the descriptors of all its tables, and filters
  // every file by the conditions of the table of the lowest sequence.
  void warnAboutTables(const LayoutDocument& l) {
    // Columns are summed over all tables because the load uses them together: one table without
    // columns is normal when another has some. A total of 0 gets a single warning for the layout
    // instead of one for each table.
    std::size_t columns = 0;
    const LayoutTable* first = nullptr;
    for (const LayoutTable& t : l.tables) {
      columns += t.columns.size();
      // The lowest sequence wins, not the first place in the file. With sequences 5 and 2, the
      // conditions of the table numbered 5 are the ones reported as unused.
      if (!first || t.sequence < first->sequence) first = &t;
    }
    if (columns == 0) warn("", "o layout não tem colunas: as linhas carregadas ficam sem valores");
    for (std::size_t t = 0; t < l.tables.size(); ++t) {
      const std::string where = fmt::format("tabela {}", t + 1);
      if (l.tables[t].columns.empty() && columns > 0)
        warn(where,
             "sem colunas próprias: a carga lê o seu arquivo, como os demais, com as colunas de "
             "todas as tabelas do layout");
      // Compares addresses, which holds because `first` points into `l.tables` and the vector does
      // not change here.
      if (!l.tables[t].conditions.empty() && &l.tables[t] != first)
        warn(where, fmt::format("as condições desta tabela não são usadas: a carga filtra todos "
                                "os arquivos pelas da tabela de sequência {}",
                                first->sequence));
    }
  }

  // Conditions are optional, but a condition that is there must have its position, its width and a
  // list of values. The list may be empty, which is only warned about.
  void readConditions(const json& jt, const std::string& where, LayoutTable& table) {
    if (!jt.contains("conditions")) return;
    const json& conds = jt["conditions"];
    if (!conds.is_array()) {
      fault(where, "\"conditions\" deve ser uma lista");
      return;
    }
    for (std::size_t k = 0; k < conds.size(); ++k) {
      const json& jc = conds[k];
      const std::string at = fmt::format("{}, condição {}", where, k + 1);
      if (!jc.is_object()) {
        fault(at, "deve ser um objeto");
        continue;
      }
      known(jc, at, {"position", "width", "values"});
      LayoutCondition cond;
      cond.position = number(jc, at, "position", true).value_or(0);
      cond.width = number(jc, at, "width", true).value_or(0);
      // Raised to 0 before the cast, since a negative number would become a huge size_t. A width
      // of -1 then accepts only empty values, just as splitConditionValues counts it.
      const std::size_t width = static_cast<std::size_t>(std::max(cond.width, 0));
      if (!jc.contains("values")) {
        fault(at, "falta \"values\"");
        continue;
      }
      const json* values = &jc["values"];
      if (!values->is_array()) {
        fault(at, "\"values\" deve ser uma lista de textos");
        continue;
      }
      // Length of the text that store() will write: each value plus its ";", in characters. With
      // width 2 a value takes 3, so 100 values fill the 300 exactly and 101 are refused.
      std::size_t stored = 0;
      for (std::size_t v = 0; v < values->size(); ++v) {
        const json& jv = (*values)[v];
        if (!jv.is_string()) {
          fault(at, fmt::format("o valor {} deve ser um texto", v + 1));
          continue;
        }
        std::string s = jv.get<std::string>();
        // The stored list is cut into values by the width alone.
        if (utf8Length(s) != width)
          fault(at, fmt::format("o valor \"{}\" deve ter exatamente {} caractere(s)", s, width));
        stored += utf8Length(s) + 1;
        cond.values.push_back(std::move(s));
      }
      if (stored > 300) fault(at, "os valores ocupam mais de 300 caracteres");
      if (cond.position < 1) warn(at, fmt::format("posição {} será lida como 1", cond.position));
      // Worded once for both branches below. In the first only a negative width is worth a
      // mention, because with no values the lines are rejected whatever the width is.
      const std::string widthRead =
          cond.width < 0 ? fmt::format("largura {} será lida como 0", cond.width) : "largura 0";
      if (cond.values.empty()) {
        if (cond.width < 0) warn(at, widthRead);
        warn(at, "sem valores aceitos: todas as linhas serão rejeitadas");
      } else if (cond.width <= 0) {
        warn(at, widthRead + ": toda linha atende à condição");
      }
      table.conditions.push_back(std::move(cond));
    }
  }

  // Builds "source: place: problem"; an empty `where` stands for the layout as a whole and is left
  // out.
  std::string place(const std::string& where, const std::string& what) const {
    return where.empty() ? fmt::format("{}: {}", source_, what)
                         : fmt::format("{}: {}: {}", source_, where, what);
  }
  void fault(const std::string& where, const std::string& what) {
    faults_.push_back(place(where, what));
  }
  void warn(const std::string& where, const std::string& what) {
    warnings_.push_back(place(where, what));
  }

  // A misspelt optional key would otherwise go unnoticed and its default be stored, so an unknown
  // key is a fault. `obj` must be an object.
  void known(const json& obj, const std::string& where, std::initializer_list<const char*> keys) {
    for (auto it = obj.begin(); it != obj.end(); ++it) {
      bool ok = false;
      for (const char* k : keys) ok = ok || it.key() == k;
      if (!ok) fault(where, fmt::format("chave desconhecida \"{}\"", it.key()));
    }
  }

  // `required`: the key must be there; `nonEmpty`: and its text must not be blank.
  std::string text(const json& obj, const std::string& where, const char* key, std::size_t max,
                   bool required, bool nonEmpty = true) {
    // Null counts as missing here, unlike in number() and flag(), which refuse it.
    if (!obj.contains(key) || obj[key].is_null()) {
      if (required) fault(where, fmt::format("falta \"{}\"", key));
      return {};
    }
    if (!obj[key].is_string()) {
      fault(where, fmt::format("\"{}\" deve ser um texto", key));
      return {};
    }
    std::string s = obj[key].get<std::string>();
    if (required && nonEmpty && trim(s).empty())
      fault(where, fmt::format("\"{}\" está vazio", key));
    // The limit counts characters, not bytes. A text that is too long is still returned whole, and
    // its fault keeps it from being stored.
    if (max != kNoLimit && utf8Length(s) > max) {
      fault(where, fmt::format("\"{}\" tem mais de {} caracteres: \"{}\"", key, max, s));
    }
    return s;
  }

  // A whole number that the layout tables can hold; nullopt when absent or faulty.
  std::optional<int> number(const json& obj, const std::string& where, const char* key,
                            bool required) {
    if (!obj.contains(key)) {
      if (required) fault(where, fmt::format("falta \"{}\"", key));
      return std::nullopt;
    }
    const json& v = obj[key];
    // A number written with a fraction or exponent, even 1.0, is parsed as floating point and
    // refused.
    if (!v.is_number_integer()) {
      fault(where, fmt::format("\"{}\" deve ser um número inteiro, não {}", key, v.dump()));
      return std::nullopt;
    }
    // The parser holds non-negative integers as unsigned, and each kind is compared in its own
    // type. Read as signed, 18446744073709551615 would turn into -1 and pass; compared as unsigned
    // it is beyond INT_MAX and refused.
    const bool fits = v.is_number_unsigned()
                          ? v.get<unsigned long long>() <= INT_MAX
                          : v.get<long long>() >= INT_MIN && v.get<long long>() <= INT_MAX;
    if (!fits) {
      fault(where, fmt::format("\"{}\" está fora do intervalo de {} a {}: {}", key, INT_MIN,
                               INT_MAX, v.dump()));
      return std::nullopt;
    }
    return static_cast<int>(v.get<long long>());
  }

  // Only the JSON words true and false are taken; "true" in quotes, 1 and null are faults. The
  // fallback returned after a fault just lets the reading go on.
  bool flag(const json& obj, const std::string& where, const char* key, bool fallback) {
    if (!obj.contains(key)) return fallback;
    if (!obj[key].is_boolean()) {
      fault(where, fmt::format("\"{}\" deve ser true ou false", key));
      return fallback;
    }
    return obj[key].get<bool>();
  }

  std::string source_;
  std::vector<std::string> faults_;
  std::vector<std::string> warnings_;
};

// Inverse of the mapping in the export. The reader lets only three types through, so "T" here
// means "text".
std::string typeCode(const std::string& type) {
  return type == "number" ? "N" : type == "date" ? "D" : "T";
}

// Replaces the whole layout and must run inside the caller's transaction: between the deletes and
// the last insert the stored layout is incomplete. It expects a document without faults and checks
// nothing itself.
void store(soci::session& s, const LayoutDocument& l) {
  const std::string sep = l.split == "delimited" ? "D" : "F";
  const std::string inactivate = l.inactivateAbsent ? "S" : "N";
  const std::string stop = l.stopOnFindings ? "S" : "N";
  const std::string zeros = l.removeLeadingZeros ? "S" : "N";
  // The indicators turn an empty delimiter or branch into null. The other texts, such as fixed,
  // prefix and suffix, are stored as empty strings.
  soci::indicator delimInd = l.delimiter.empty() ? soci::i_null : soci::i_ok;
  soci::indicator branchInd = l.branch.empty() ? soci::i_null : soci::i_ok;
  const std::string& code = l.code;

  // Conditions and columns go before the tables they belong to. Nothing is merged: a table or
  // column absent from the new file is gone afterwards.
  s << "DELETE FROM VALLAYOUTIMP WHERE CDLAYOUTIMP = :l", soci::use(code);
  s << "DELETE FROM COLLAYOUTIMP WHERE CDLAYOUTIMP = :l", soci::use(code);
  s << "DELETE FROM TABLAYOUTIMP WHERE CDLAYOUTIMP = :l", soci::use(code);
  int exists = 0;
  s << "SELECT COUNT(*) FROM LAYOUTIMP WHERE CDLAYOUTIMP = :l", soci::use(code), soci::into(exists);
  // The header is updated in place: branch defaults may name the layout.
  if (exists > 0) {
    s << "UPDATE LAYOUTIMP SET NMLAYOUTIMP = :n, IDSEPARCAMPO = :s, IDCARACDELIM = :d,"
         " IDINACONSARQIMP = :i, CDFILIAL = :b, IDPARALISAIMPARQ = :p, IDREMOVEZEROESQ = :z,"
         " IDCODIFARQ = :e WHERE CDLAYOUTIMP = :l",
        soci::use(l.name), soci::use(sep), soci::use(l.delimiter, delimInd), soci::use(inactivate),
        soci::use(l.branch, branchInd), soci::use(stop), soci::use(zeros), soci::use(l.encoding),
        soci::use(code);
  } else {
    s << "INSERT INTO LAYOUTIMP (CDLAYOUTIMP, NMLAYOUTIMP, IDSEPARCAMPO, IDCARACDELIM,"
         " IDINACONSARQIMP, CDFILIAL, IDPARALISAIMPARQ, IDREMOVEZEROESQ, IDCODIFARQ)"
         " VALUES (:l, :n, :s, :d, :i, :b, :p, :z, :e)",
        soci::use(code), soci::use(l.name), soci::use(sep), soci::use(l.delimiter, delimInd),
        soci::use(inactivate), soci::use(l.branch, branchInd), soci::use(stop), soci::use(zeros),
        soci::use(l.encoding);
  }
  for (const LayoutTable& t : l.tables) {
    s << "INSERT INTO TABLAYOUTIMP (CDLAYOUTIMP, NRSEQTABELAY, NMARQLAYIMP) VALUES (:l, :s, :f)",
        soci::use(code), soci::use(t.sequence), soci::use(t.file);
    // Columns are numbered from 1 again in each table, in file order. The export sorts by this
    // number, so it gives the columns back in the same order.
    int seq = 0;
    for (const LayoutColumn& c : t.columns) {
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
    for (const LayoutCondition& c : t.conditions) {
      ++vseq;
      std::string values;
      // Each value is followed by a separator, the last one too: "01" and "02" become "01;02;".
      // Reading back cuts by width, so a value may itself contain ";".
      for (const std::string& v : c.values) values += v + ";";
      s << "INSERT INTO VALLAYOUTIMP (CDLAYOUTIMP, NRSEQTABELAY, NRSEQVALLAY, NRPOSINIVALLAY,"
           " NRTAMVALLAY, DSVALVALLAY) VALUES (:l, :t, :v, :p, :w, :vals)",
          soci::use(code), soci::use(t.sequence), soci::use(vseq), soci::use(c.position),
          soci::use(c.width), soci::use(values);
    }
  }
}

// One headline with the count, then one fault a line, each already carrying its source and place.
std::string joinFaults(const std::vector<std::string>& faults) {
  std::string msg = fmt::format("Layout não gravado: {} problema(s):", faults.size());
  for (const auto& f : faults) msg += "\n" + f;
  return msg;
}

// Deeper than any layout the format can describe (the document, a table, a column, a list).
constexpr int kMaxLayoutDepth = 16;

}  // namespace

// Throws Error for a fault in the file and DatabaseError when the database fails; in both cases
// the stored layout is left as it was. `source` only labels the messages.
LayoutImport importLayoutJson(Database& db, const std::string& jsonText,
                              const std::string& source) {
  json doc;
  try {
    // A layout is a few levels deep; a bound keeps a hostile file from costing a level of
    // stack or heap for every bracket it opens.
    doc = json::parse(jsonText, [&](int depth, json::parse_event_t event, json&) {
      // The document is at depth 0, its tables list at 1, a table at 2, its conditions at 3, a
      // condition at 4 and the values at 5, so a real layout stays far below the bound. Throwing
      // here ends the parse at the bracket itself.
      if (depth > kMaxLayoutDepth &&
          (event == json::parse_event_t::object_start || event == json::parse_event_t::array_start))
        throw Error(
            fmt::format("{}: JSON inválido: mais de {} níveis de listas e objetos "
                        "aninhados",
                        source, kMaxLayoutDepth));
      // True keeps the parsed value; false would drop it from the tree without a message.
      return true;
    });
  } catch (const json::parse_error& e) {
    // parse_error derives from json::exception, so its handler has to come first or the byte
    // position would be lost.
    throw Error(fmt::format("{}: JSON inválido no byte {}: {}", source, e.byte, e.what()));
  } catch (const json::exception& e) {
    // A number too large for a double is refused as out of range, not as a parse error; the
    // parser's text quotes the number.
    throw Error(fmt::format("{}: JSON inválido: {}", source, e.what()));
  }
  Reader reader(source);
  const LayoutDocument layout = reader.read(doc);
  // A copy, so that the branch fault, which needs the database, can join those of the reader.
  std::vector<std::string> faults = reader.faults();
  soci::session& s = db.session();
  try {
    // Looked up even when there are faults already, so that an unknown branch appears in the same
    // message and not only on the next try.
    if (!layout.branch.empty()) {
      int n = 0;
      s << "SELECT COUNT(*) FROM FILIAL WHERE CDFILIAL = :b", soci::use(layout.branch),
          soci::into(n);
      if (n == 0)
        faults.push_back(
            fmt::format("{}: a filial \"{}\" não está cadastrada", source, layout.branch));
    }
    // Leaves the try block untouched, as the handler below takes only soci_error; a faulty file is
    // thus not reported as a database failure.
    if (!faults.empty()) throw Error(joinFaults(faults));
    // If store() throws, the transaction's destructor rolls back, deletes included, and the
    // earlier layout stays in place.
    soci::transaction tr(s);
    store(s, layout);
    tr.commit();
  } catch (const soci::soci_error& e) {
    throw DatabaseError(fmt::format("{}: o layout não foi gravado: {}", source, e.what()));
  }
  // The code is the fitted one under which the layout was stored, which may differ from the one in
  // the file.
  return {layout.code, reader.warnings()};
}

LayoutImport importLayoutFile(Database& db, const std::string& path) {
  // Binary mode keeps line ends as they are, so the byte given for a JSON error is the byte in the
  // file.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Error(fmt::format("{}: o arquivo de layout não pode ser aberto", path));
  std::ostringstream text;
  text << in.rdbuf();
  // An empty file arrives as an empty text and is refused there as invalid JSON. The path serves
  // as the source named in each message.
  return importLayoutJson(db, text.str(), path);
}

}  // namespace ci::server
