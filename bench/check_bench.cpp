// The duplicate passes of a consistency run on their own, over a million consumer rows held in
// memory: for each pass the order selected on the consumer table (as the run selects it), the
// keys taken out of the table into arrays, and the pass over those arrays with a sink that only
// counts what it is asked to do (no record checks, no log, no marks). Prints the seconds of each
// step and, when the split-floor peer sits beside this program, its time on the same file and
// the ratio of both passes to it.
//
//   check_bench --file PATH [--delimiter C]
// PATH is a delimited import file whose first column is the consumer code and third the badge
// (the layout of bench/layouts/bench_delimited.json and of the demo's delimited layout).
#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "consumer_import/checking/duplicate_passes.hpp"
#include "consumer_import/loading/record_model.hpp"
#include "hostlib/text_routines.hpp"
#include "platform/dataset.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace ci;
using namespace ci::import;

double seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

class CountingSink : public DuplicatePassSink {
 public:
  void checkRow(std::size_t) override { ++checks; }
  void logRow(std::size_t, std::string_view) override { ++logs; }
  void raiseFlags() override {}
  void markInvalid(std::size_t) override { ++marks; }
  void checkBranchBadge(std::size_t) override { ++badges; }
  std::size_t checks = 0, logs = 0, marks = 0, badges = 0;
};

// The consumer table as a load leaves it, with the three fields the passes read.
std::size_t fill(Dataset& t, const std::string& path, char delimiter) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  const int client = t.fieldIndex("CDCLIENTE");
  const int consumer = t.fieldIndex("CDCONSUMIDOR");
  const int badge = t.fieldIndex("CDIDCONSUMID");
  std::string line;
  std::size_t rows = 0;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string_view rest(line), fields[3];
    for (auto& f : fields) {
      const std::size_t cut = rest.find(delimiter);
      f = rest.substr(0, cut);
      rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    }
    t.append();
    t.setText(client, "C001");
    t.setText(consumer, fields[0]);
    t.setText(badge, fields[2]);
    t.post();
    ++rows;
  }
  return rows;
}

struct PassTimes {
  double order = 0, keys = 0, pass = 0;
  double total() const { return order + keys + pass; }
};

// Selects the pass's order on the table the way the run does and returns its rows.
std::vector<RowId> selectOrder(Dataset& t, const char* name, const char* second) {
  t.deleteIndexes();
  IndexDef order;
  order.name = name;
  order.fields = {"CDCLIENTE", second};
  order.caseInsensitive = true;
  t.addIndex(order);
  t.setIndexName(name);
  t.first();
  return t.visibleRows();
}

KeyColumn keysOf(const Dataset& t, const std::vector<RowId>& rows, int field) {
  KeyColumn keys;
  keys.reserve(rows.size(), rows.size() * 8);
  for (RowId r : rows) keys.push_back(t.textViewAt(r, field));
  return keys;
}

}  // namespace

int main(int argc, char** argv) {
  std::string path;
  char delimiter = ';';
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--file" && i + 1 < argc)
      path = argv[++i];
    else if (a == "--delimiter" && i + 1 < argc)
      delimiter = argv[++i][0];
  }
  if (path.empty()) {
    std::fprintf(stderr, "usage: %s --file PATH [--delimiter C]\n", argv[0]);
    return 2;
  }

  Dataset t("cdsConsumidor", loading::cdsConsumidorFields());
  t.createDataset();
  t.disableControls();
  const std::size_t rows = fill(t, path, delimiter);
  CountingSink sink;
  std::string clients;
  int itcont = 1;

  PassTimes code, badge;
  auto start = Clock::now();
  std::vector<RowId> order = selectOrder(t, "IndiceCd", "CDCONSUMIDOR");
  code.order = seconds(start);
  start = Clock::now();
  const KeyColumn clientKeys = keysOf(t, order, t.fieldIndex("CDCLIENTE"));
  const KeyColumn consumerKeys = keysOf(t, order, t.fieldIndex("CDCONSUMIDOR"));
  code.keys = seconds(start);
  start = Clock::now();
  consumerCodePass(clientKeys, consumerKeys, false, itcont, clients, sink);
  code.pass = seconds(start);

  start = Clock::now();
  order = selectOrder(t, "IndiceId", "CDIDCONSUMID");
  badge.order = seconds(start);
  start = Clock::now();
  const KeyColumn badgeKeys = keysOf(t, order, t.fieldIndex("CDIDCONSUMID"));
  std::vector<bool> empty(order.size());
  for (std::size_t i = 0; i < order.size(); ++i) empty[i] = hostlib::EmptyString(badgeKeys[i]);
  badge.keys = seconds(start);
  start = Clock::now();
  badgePass(badgeKeys, empty, itcont, sink);
  badge.pass = seconds(start);
  t.setIndexName("");

  fmt::print("duplicate passes over {} rows of {}: {} repeated codes and badges marked\n", rows,
             path, sink.marks);
  for (const auto& [name, p] : {std::pair{"consumer code", code}, std::pair{"badge", badge}})
    fmt::print("  {:<14} order {:.3f} s, keys {:.3f} s, pass {:.3f} s, together {:.3f} s\n", name,
               p.order, p.keys, p.pass, p.total());
  const double both = code.total() + badge.total();
  const double walk = code.keys + code.pass + badge.keys + badge.pass;
  fmt::print(
      "  both passes {:.3f} s ({:.0f} rows/s); keys and passes without the orders {:.3f} s\n", both,
      static_cast<double>(rows) / both, walk);

  const auto peer = std::filesystem::path(argv[0]).parent_path() / "peer_split_floor";
  if (std::filesystem::exists(peer)) {
    const std::string cmd =
        fmt::format("'{}' '{}' --delimited '{}' >/dev/null", peer.string(), path, delimiter);
    const auto peerStart = Clock::now();
    if (std::system(cmd.c_str()) == 0) {
      const double floorSeconds = seconds(peerStart);
      fmt::print(
          "  split floor {:.3f} s; ratio both passes / split floor: {:.2f} (keys and passes"
          " only: {:.2f})\n",
          floorSeconds, both / floorSeconds, walk / floorSeconds);
    }
  }
  return 0;
}
