// The whole load of a large import file: read, filter, split, convert and append every line
// through the LineLoader into the consumer table, as the load command does. Prints lines/s and
// the peak resident memory, and, when the split-floor peer sits beside this program, runs it on
// the same file and prints the ratio of the two times.
//
//   load_bench [--lines N] [--delimited] [--file PATH]
// The file is generated (and kept) when PATH does not exist; default 1,000,000 fixed-width lines.
#include <fmt/format.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "consumer_import/loading/line_loader.hpp"

namespace {

using namespace ci::import::loading;

struct Field {
  const char* target;
  int width;
  const char* type;
  int decimals;
};

// A realistic record: codes, a name, a type, a birth date, amounts, contacts, flags.
constexpr Field kFields[] = {
    {"CDCONSUMIDOR", 10, "T", 0}, {"CDIDCONSUMID", 10, "T", 0}, {"NMCONSUMIDOR", 40, "T", 0},
    {"CDTIPOCONS", 4, "T", 0},    {"DTNASCCONS", 8, "D", 0},    {"VRLIMDEBCONS", 9, "N", 2},
    {"VRLIMCREDCONS", 9, "N", 2}, {"VRMESUBCONS", 6, "N", 2},   {"DSEMAILCONS", 40, "T", 0},
    {"NRTELECONS", 15, "T", 0},   {"CDCCUSCLIE", 10, "T", 0},   {"IDTPSELMANHA", 1, "T", 0},
    {"IDTPSEALMOCO", 1, "T", 0},  {"NRCPFRESPCON", 11, "T", 0},
};

std::string pad(std::string s, int width) {
  s.resize(static_cast<std::size_t>(width), ' ');
  return s;
}

void generate(const std::string& path, long lines, bool delimited) {
  std::ofstream out(path, std::ios::binary);
  static const char* const kNames[] = {"Maria Silva", "Jos\xe9 Souza", "Ana Paula Concei\xe7\xe3o",
                                       "Jo\xe3o Pedro", "Francisco Almeida"};
  std::uint64_t x = 88172645463325252ULL;
  auto rnd = [&] { return x ^= x << 13, x ^= x >> 7, x ^= x << 17, x; };
  std::string line;
  for (long i = 0; i < lines; ++i) {
    const std::string values[] = {
        std::to_string(100000 + i),
        fmt::format("{:010}", i * 7 % 10000000),
        fmt::format("{} {}", kNames[rnd() % 5], i),
        (rnd() % 3) ? "FUNC" : "TERC",
        fmt::format("{:02}{:02}{}", 1 + rnd() % 28, 1 + rnd() % 12, 1950 + rnd() % 55),
        std::to_string(rnd() % 100000),
        std::to_string(rnd() % 100000),
        std::to_string(rnd() % 50000),
        fmt::format("pessoa{}@empresa.com.br", i),
        fmt::format("(11) 9{:04}-{:04}", rnd() % 10000, rnd() % 10000),
        fmt::format("CC{:03}", rnd() % 50),
        (rnd() % 2) ? "S" : "N",
        (rnd() % 2) ? "S" : "N",
        fmt::format("{:011}", rnd() % 100000000000ULL),
    };
    line.clear();
    for (std::size_t k = 0; k < std::size(kFields); ++k) {
      if (delimited) {
        if (k) line += ';';
        line += values[k];
      } else {
        line += pad(values[k], kFields[k].width);
      }
    }
    line += "\r\n";
    out << line;
  }
}

class BenchLookups final : public ResolutionLookups {
 public:
  std::optional<std::string> clientByBranchCode(std::string_view, std::string_view) override {
    return {};
  }
  std::optional<std::string> clientByCodeOrRegistration(std::string_view,
                                                        std::string_view) override {
    return {};
  }
  std::optional<std::string> clientByExternalCode(std::string_view, std::string_view) override {
    return {};
  }
  bool clientExists(std::string_view) override { return false; }
  std::optional<std::string> consumerType(std::string_view, std::string_view,
                                          std::string_view t) override {
    if (t == "FUNC") return "01";
    return std::nullopt;
  }
};

double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
  long lines = 1000000;
  bool delimited = false;
  std::string path;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--lines" && i + 1 < argc)
      lines = std::atol(argv[++i]);
    else if (a == "--delimited")
      delimited = true;
    else if (a == "--file" && i + 1 < argc)
      path = argv[++i];
  }
  if (path.empty()) {
    path = (std::filesystem::temp_directory_path() /
            fmt::format("consumers_{}_{}.txt", lines, delimited ? "delimited" : "fixed"))
               .string();
  }
  if (!std::filesystem::exists(path)) generate(path, lines, delimited);

  std::vector<ColumnDescriptor> columns;
  std::string fixedSpec;
  int position = 1;
  for (const Field& f : kFields) {
    ColumnDescriptor d;
    d.position = delimited ? static_cast<double>(&f - kFields + 1) : position;
    d.width = f.width;
    d.targetName = f.target;
    d.dataType = f.type;
    d.decimals = f.decimals;
    columns.push_back(d);
    fixedSpec += fmt::format("{}{}:{}", fixedSpec.empty() ? "" : ",", position, f.width);
    position += f.width;
  }
  LoadSetup setup;
  setup.layout = compileLayout(delimited ? "D" : "F", ";", columns);
  setup.client.clientInformed = true;
  setup.client.informedClient = "12345678000190";
  setup.client.filiProc = setup.client.stFiliProc = "0001";

  BenchLookups lookups;
  RowBuffer values;
  ci::Dataset table("cdsConsumidor", cdsConsumidorFields());
  table.createDataset();
  table.disableControls();
  const auto start = std::chrono::steady_clock::now();
  LineLoader loader(setup, lookups, table, values);
  loader.loadFile(path);
  const double loadSeconds = seconds(start);
  table.enableControls();

  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  fmt::print("load: {} rows from {} in {:.3f} s ({:.0f} lines/s), peak RSS {:.1f} MiB\n",
             loader.rowCount(), path, loadSeconds,
             static_cast<double>(loader.rowCount()) / loadSeconds,
             static_cast<double>(usage.ru_maxrss) / 1024.0);

  const auto peer = std::filesystem::path(argv[0]).parent_path() / "peer_split_floor";
  if (std::filesystem::exists(peer)) {
    const std::string cmd =
        fmt::format("'{}' '{}' {} '{}'", peer.string(), path, delimited ? "--delimited" : "--fixed",
                    delimited ? std::string(";") : fixedSpec);
    const auto peerStart = std::chrono::steady_clock::now();
    if (std::system(cmd.c_str()) == 0) {
      const double floorSeconds = seconds(peerStart);
      fmt::print("ratio load / split floor: {:.2f}\n", loadSeconds / floorSeconds);
    }
  }
  return 0;
}
