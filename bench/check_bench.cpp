// The duplicate passes of a consistency run on their own, over a million consumer rows held in
// memory: for each pass the order selected on the consumer table (as the run selects it), the
// keys taken out of the table into arrays (in storage order, read through the pass's order, as
// the run takes them), and the pass over those arrays with a sink that only counts what it is
// asked to do (no record checks, no log, no marks). Prints the seconds of each step and, when
// the split-floor peer sits beside this program, its time on the same file and
// the ratio of both passes to it: the passes and the peer take turns for ROUNDS rounds (at least
// 3, BENCH_ROUNDS by default), and each figure is the median of the rounds with min and max. Every
// round must mark the same rows; with --expect-rows the table must hold that many rows. A count
// that differs ends the program with status 1.
//
//   check_bench --file PATH [--delimiter C] [--rounds N] [--expect-rows N]
// PATH is a delimited import file whose first column is the consumer code and third the badge
// (the layout of bench/layouts/bench_delimited.json and of the demo's delimited layout).
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench_stats.hpp"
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

// Counts what a pass asks for; the counts are the pass's output, checked round after round.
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

// The keys of a field in the pass's order, as the run takes them: read in storage order (rows
// asked for a few ahead), then read through the pass's order.
KeyColumn keysOf(const Dataset& t, const std::vector<RowId>& rows, int field) {
  constexpr std::size_t kAhead = 8;
  const std::vector<RowId> stored = t.rowsInDefaultOrder();
  RowId last = 0;
  for (RowId r : stored) last = std::max(last, r);
  std::vector<std::uint32_t> at(stored.empty() ? 0 : static_cast<std::size_t>(last) + 1);
  KeyColumn keys;
  keys.reserve(stored.size(), stored.size() * 8);
  for (std::size_t i = 0; i < stored.size(); ++i) {
    if (i + kAhead < stored.size()) t.prefetchRow(stored[i + kAhead]);
    at[stored[i]] = static_cast<std::uint32_t>(i);
    keys.push_back(t.textViewAt(stored[i], field));
  }
  std::vector<std::uint32_t> order(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) order[i] = at[rows[i]];
  keys.arrange(std::move(order));
  return keys;
}

// Both passes once over the table, as the run makes them.
struct Round {
  PassTimes code, badge;
  std::size_t marks = 0, logs = 0;
};

Round passes(Dataset& t) {
  CountingSink sink;
  std::string clients;
  int itcont = 1;
  Round r;
  auto start = Clock::now();
  std::vector<RowId> order = selectOrder(t, "IndiceCd", "CDCONSUMIDOR");
  r.code.order = seconds(start);
  start = Clock::now();
  const KeyColumn clientKeys = keysOf(t, order, t.fieldIndex("CDCLIENTE"));
  const KeyColumn consumerKeys = keysOf(t, order, t.fieldIndex("CDCONSUMIDOR"));
  r.code.keys = seconds(start);
  start = Clock::now();
  consumerCodePass(clientKeys, consumerKeys, false, itcont, clients, sink);
  r.code.pass = seconds(start);

  start = Clock::now();
  order = selectOrder(t, "IndiceId", "CDIDCONSUMID");
  r.badge.order = seconds(start);
  start = Clock::now();
  const KeyColumn badgeKeys = keysOf(t, order, t.fieldIndex("CDIDCONSUMID"));
  std::vector<bool> empty(order.size());
  for (std::size_t i = 0; i < order.size(); ++i) empty[i] = hostlib::EmptyString(badgeKeys[i]);
  r.badge.keys = seconds(start);
  start = Clock::now();
  badgePass(badgeKeys, empty, itcont, sink);
  r.badge.pass = seconds(start);
  t.setIndexName("");
  r.marks = sink.marks;
  r.logs = sink.logs;
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  std::string path;
  char delimiter = ';';
  int rounds = bench::rounds();
  long long expectRows = -1;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--file" && i + 1 < argc)
      path = argv[++i];
    else if (a == "--delimiter" && i + 1 < argc)
      delimiter = argv[++i][0];
    else if (a == "--rounds" && i + 1 < argc)
      rounds = std::max(3, std::atoi(argv[++i]));
    else if (a == "--expect-rows" && i + 1 < argc)
      expectRows = std::atoll(argv[++i]);
  }
  if (path.empty()) {
    std::fprintf(stderr, "usage: %s --file PATH [--delimiter C] [--rounds N] [--expect-rows N]\n",
                 argv[0]);
    return 2;
  }

  Dataset t("cdsConsumidor", loading::cdsConsumidorFields());
  t.createDataset();
  t.disableControls();
  const std::size_t rows = fill(t, path, delimiter);
  if (expectRows >= 0 && static_cast<long long>(rows) != expectRows) {
    fmt::print(stderr, "check_bench: the table holds {} rows of {}, expected {}\n", rows, path,
               expectRows);
    return 1;
  }

  const auto peer = std::filesystem::path(argv[0]).parent_path() / "peer_split_floor";
  const bool withPeer = std::filesystem::exists(peer);
  const std::string peerCommand =
      fmt::format("{} {} --delimited {} >/dev/null", bench::shellQuote(peer.string()),
                  bench::shellQuote(path), bench::shellQuote(std::string(1, delimiter)));
  std::vector<Round> runs;
  std::vector<double> both, walk, floor;
  for (int r = 0; r < rounds; ++r) {
    runs.push_back(passes(t));
    const Round& p = runs.back();
    if (p.marks != runs.front().marks || p.logs != runs.front().logs) {
      fmt::print(stderr, "check_bench: round {} marked {} rows and logged {}, round 1 {} and {}\n",
                 r + 1, p.marks, p.logs, runs.front().marks, runs.front().logs);
      return 1;
    }
    both.push_back(p.code.total() + p.badge.total());
    walk.push_back(p.code.keys + p.code.pass + p.badge.keys + p.badge.pass);
    if (withPeer) {
      const auto peerStart = Clock::now();
      if (std::system(peerCommand.c_str()) != 0) {
        fmt::print(stderr, "check_bench: the split floor failed: {}\n", peerCommand);
        return 1;
      }
      floor.push_back(seconds(peerStart));
    }
  }

  fmt::print(
      "duplicate passes over {} rows of {}: {} repeated codes and badges marked, every round; "
      "{} rounds{}\n",
      rows, path, runs.front().marks, rounds, withPeer ? ", passes and split floor in turn" : "");
  auto column = [&](auto get) {
    std::vector<double> v;
    for (const Round& r : runs) v.push_back(get(r));
    return v;
  };
  for (const bool isCode : {true, false}) {
    const auto of = [isCode](const Round& r) -> const PassTimes& {
      return isCode ? r.code : r.badge;
    };
    fmt::print("  {:<14} order {}, keys {}, pass {}, together {}\n",
               isCode ? "consumer code" : "badge",
               bench::seconds(column([&](const Round& r) { return of(r).order; })),
               bench::seconds(column([&](const Round& r) { return of(r).keys; })),
               bench::seconds(column([&](const Round& r) { return of(r).pass; })),
               bench::seconds(column([&](const Round& r) { return of(r).total(); })));
  }
  fmt::print("  both passes {} ({:.0f} rows/s); keys and passes without the orders {}\n",
             bench::seconds(both), static_cast<double>(rows) / bench::summary(both).median,
             bench::seconds(walk));
  if (withPeer) {
    fmt::print(
        "  split floor {}; both passes / split floor {} (keys and passes only: {}), median "
        "[min, max] of the rounds\n",
        bench::seconds(floor), bench::ratio(both, floor), bench::ratio(walk, floor));
  }
  return 0;
}
