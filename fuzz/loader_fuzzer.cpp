// The load of import files: any bytes as the file of a layout table, read the way the load
// command reads it (the window's layout tables into a LoadSetup, the line reader, the line
// filter, the splitter, the column and row rules, the client and consumer-type look-ups on the
// demo database). A load either ends with ci::Error (a value, a condition, the file) or appends
// one row per accepted line, in a table that then takes the grid's order.
//
// An input may start with the layout, one item a line, fields split by '|' (a field may write
// any byte as \xHH), ended by a line "%%"; the bytes after that line are the file:
//   L|IDSEPARCAMPO|IDCARACDELIM|IDREMOVEZEROESQ|IDIMPBLOLANCNEG|client|stFiliProc
//       the header; client is the client informed for the whole file (empty: the file's
//       CDCLIENTE column names it); stFiliProc is the branch filter ("T": every branch)
//   C|position|width|decimals|type|field|fixed|left|right     a column descriptor
//   V|position|width|values                                   a line condition
//   X|code|client                                             an import code of the branch
// An input without the "%%" line is all file, read by the demo's delimited layout.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "appserver/import_service.hpp"
#include "consumer_import/loading/client_resolution.hpp"
#include "consumer_import/loading/line_loader.hpp"
#include "consumer_import/loading/load_setup.hpp"
#include "consumer_import/loading/record_model.hpp"
#include "demo_database.hpp"
#include "harness.hpp"
#include "platform/error.hpp"
#include "platform/query.hpp"

namespace {

using namespace ci;
using namespace ci::import;

// The structures of the server's answers that the load reads, taken from the demo server once.
struct AnswerShapes {
  std::vector<FieldDef> layout, columns, conditions, importCodes, negativeLimits;
};

const AnswerShapes& shapes() {
  static const AnswerShapes s = [] {
    server::ImportService service(fuzz::DemoDatabase::instance().db());
    std::string branch = "T";
    AnswerShapes a;
    a.layout = service.getLayoutImp("0000000002", "N", branch).fields();
    a.columns = service.getColLayoutImp("0000000002").fields();
    a.conditions = service.getValLayout("0000000002", "1").fields();
    a.importCodes = service.getCodExternoImp("0001").fields();
    a.negativeLimits = service.getBuscaParamValorNeg("0001").fields();
    return a;
  }();
  return s;
}

std::vector<std::string> splitFields(std::string_view line) {
  std::vector<std::string> out(1);
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '|') {
      out.emplace_back();
    } else if (c == '\\' && i + 3 < line.size() && line[i + 1] == 'x') {
      const std::string hex(line.substr(i + 2, 2));
      char* end = nullptr;
      const long byte = std::strtol(hex.c_str(), &end, 16);
      if (end == hex.c_str() + 2) {
        out.back() += static_cast<char>(byte);
        i += 3;
      } else {
        out.back() += c;
      }
    } else {
      out.back() += c;
    }
  }
  return out;
}

const std::string& at(const std::vector<std::string>& f, std::size_t i) {
  static const std::string none;
  return i < f.size() ? f[i] : none;
}

// A descriptor number as the packet carries it: null when empty, else whatever strtod reads
// (so also huge, negative, fractional, infinite and NaN).
Value number(const std::string& text) {
  if (text.empty()) return Value();
  return Value(std::strtod(text.c_str(), nullptr));
}

void appendRow(Dataset& t, const std::vector<std::pair<std::string_view, Value>>& cells) {
  t.append();
  for (const auto& [name, value] : cells) t.setValue(name, value);
  t.post();
}

struct Input {
  Dataset layout{"cdsLayout", shapes().layout};
  Dataset columns{"cdsDescLayout", shapes().columns};
  Dataset conditions{"cdsValLayout", shapes().conditions};
  Dataset importCodes{"cdsCodExternoImp", shapes().importCodes};
  Dataset negativeLimits{"cdsBuscaParamValorNeg", shapes().negativeLimits};
  loading::ClientSettings client;
  std::string_view file;

  Input() {
    for (Dataset* t : {&layout, &columns, &conditions, &importCodes, &negativeLimits})
      t->createDataset();
    client.filiProc = "0001";
    client.stFiliProc = "0001";
  }

  void header(const std::vector<std::string>& f) {
    layout.emptyDataset();
    appendRow(layout, {{"CDLAYOUTIMP", Value("0000000099")},
                       {"IDSEPARCAMPO", Value(at(f, 1))},
                       {"IDCARACDELIM", Value(at(f, 2))},
                       {"IDREMOVEZEROESQ", Value(at(f, 3))},
                       {"CDFILIAL", Value("0001")}});
    negativeLimits.emptyDataset();
    appendRow(negativeLimits, {{"IDIMPBLOLANCNEG", Value(at(f, 4))}});
    client.clientInformed = !at(f, 5).empty();
    client.informedClient = at(f, 5);
    if (!at(f, 6).empty()) client.stFiliProc = at(f, 6);
  }
  void column(const std::vector<std::string>& f) {
    appendRow(columns, {{"NRPOSICOLLAY", number(at(f, 1))},
                        {"NRTAMCOLLAY", number(at(f, 2))},
                        {"NRCASASDECIM", number(at(f, 3))},
                        {"IDTDADCOLLAY", Value(at(f, 4))},
                        {"NMCOLUNAIMP", Value(at(f, 5))},
                        {"DSDEFACOLLAY", Value(at(f, 6))},
                        {"DSCONCATESQ", Value(at(f, 7))},
                        {"DSCONCATDIR", Value(at(f, 8))}});
  }
  void condition(const std::vector<std::string>& f) {
    appendRow(conditions, {{"NRPOSINIVALLAY", Value(at(f, 1))},
                           {"NRTAMVALLAY", Value(at(f, 2))},
                           {"DSVALVALLAY", Value(at(f, 3))}});
  }
  void importCode(const std::vector<std::string>& f) {
    appendRow(importCodes, {{"CDEXCLIENTEIMP", Value(at(f, 1))}, {"CDCLIENTE", Value(at(f, 2))}});
  }

  // The demo's delimited layout, for an input that is all file.
  void demoLayout() {
    header({"L", "D", ";", "N", "N", "C001"});
    const char* fields[] = {"CDCONSUMIDOR", "NMCONSUMIDOR", "CDIDCONSUMID", "CDTIPOCONS",
                            "CDCCUSCLIE",   "NMCCUSCLIE",   "DSEMAILCONS",  "NRCPFRESPCON",
                            "CDSENHACONS",  "VRLIMDEBCONS", "DTNASCCONS"};
    int position = 0;
    for (const char* field : fields) {
      const std::string type = std::string_view(field).starts_with("VR")   ? "N"
                               : std::string_view(field).starts_with("DT") ? "D"
                                                                           : "T";
      column({"C", std::to_string(++position), "0", type == "N" ? "2" : "0", type, field});
    }
  }

  void parse(std::string_view bytes) {
    const std::size_t mark = bytes.starts_with("%%\n") ? 0 : bytes.find("\n%%\n");
    if (mark == std::string_view::npos) {
      demoLayout();
      file = bytes;
      return;
    }
    header({"L", "F"});
    std::string_view items = bytes.substr(0, mark);
    file = bytes.substr(mark == 0 ? 3 : mark + 4);
    while (!items.empty()) {
      const std::size_t end = items.find('\n');
      const std::vector<std::string> f = splitFields(items.substr(0, end));
      items = end == std::string_view::npos ? std::string_view() : items.substr(end + 1);
      if (f[0] == "L")
        header(f);
      else if (f[0] == "C")
        column(f);
      else if (f[0] == "V")
        condition(f);
      else if (f[0] == "X")
        importCode(f);
    }
  }
};

// The window's look-up components, on the demo database, prepared once as the window's are.
struct Lookups {
  Query cdExClienFil{"qryCdExClienFil"}, nrInsJurClie{"qryNrInsJurClie"},
      cdExCliente{"qryCdExCliente"}, clienteSemFilial{"qryClienteSemFilial"},
      tipoConsFili{"qryTipoConsFili"};
  loading::ResolutionQueries queries{cdExClienFil, nrInsJurClie, cdExCliente, clienteSemFilial,
                                     tipoConsFili};
  Lookups() {
    for (Query* q : {&cdExClienFil, &nrInsJurClie, &cdExCliente, &clienteSemFilial, &tipoConsFili})
      q->setDatabase(&fuzz::DemoDatabase::instance().db());
    loading::setResolutionQueryTexts(queries);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Lookups lookups;
  static const std::string path = (fuzz::scratchFolder() / "consumidores.txt").string();

  Input input;
  input.parse(std::string_view(reinterpret_cast<const char*>(data), size));
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(input.file.data(), static_cast<std::streamsize>(input.file.size()));
    fuzz::require(static_cast<bool>(out.flush()), "cannot write the input file");
  }

  Dataset consumers("cdsConsumidor", loading::cdsConsumidorFields());
  for (const IndexDef& index : loading::cdsConsumidorIndexes()) consumers.addIndex(index);
  consumers.createDataset();
  loading::RowBuffer arValues;
  std::uint64_t rows = 0;
  try {
    const loading::LoadSetup setup = loading::makeLoadSetup(
        {input.layout, input.columns, input.conditions, input.importCodes, input.negativeLimits},
        input.client);
    loading::QueryLookups queryLookups(lookups.queries);
    DisplaySuspension suspended(consumers);
    loading::LineLoader loader(setup, queryLookups, consumers, arValues);
    rows = loader.loadFile(path);
    fuzz::require(rows == loader.rowCount(), "the rows of the file and of the load differ");
  } catch (const DatabaseError& e) {
    // A value of the file that breaks a look-up is a fault of the look-up, not of the file.
    fuzz::finding(std::string("a look-up failed in the database: ") + e.what());
  } catch (const Error&) {
    return 0;
  }
  fuzz::require(static_cast<std::uint64_t>(consumers.recordCount()) == rows,
                "the table does not hold one row per loaded line");
  // The end of the load shows the rows in the grid's order.
  consumers.setIndexFieldNames(loading::kConsumidorDisplayOrder);
  consumers.first();
  return 0;
}
