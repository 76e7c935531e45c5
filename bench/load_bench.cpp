// The whole load of a large import file: read, filter, split, convert and append every line
// through the LineLoader into the consumer table, as the load command does. Prints lines/s and
// the peak resident memory, and, when the split-floor peer sits beside this program, runs it on
// the same file: the load and the peer take turns for BENCH_ROUNDS rounds (at least 3), the
// ratio is the median of the rounds' ratios with min and max, and every round must load the
// lines the peer counts (status 1 otherwise).
//
//   load_bench [--lines N] [--delimited] [--file PATH]
// The file is generated (and kept) when PATH does not exist; default 1,000,000 fixed-width lines.
#include <fmt/format.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_stats.hpp"
#include "consumer_import/loading/line_loader.hpp"

namespace {

using namespace ci::import::loading;

// One column of the generated record. The table below drives the padding in generate, the column
// descriptors given to the loader and the spec given to the peer, so all three agree on widths and
// order. The fixed widths add up to 174 bytes a line before the line end.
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

// resize fills a short value with blanks and cuts a long one, so each column starts at its place
// whatever the value holds. The width counts bytes.
std::string pad(std::string s, int width) {
  s.resize(static_cast<std::size_t>(width), ' ');
  return s;
}

void generate(const std::string& path, long lines, bool delimited) {
  std::ofstream out(path, std::ios::binary);
  // The accented letters are single Latin-1 bytes, which keeps byte widths and character widths
  // equal in the fixed layout.
  static const char* const kNames[] = {"Maria Silva", "Jos\xe9 Souza", "Ana Paula Concei\xe7\xe3o",
                                       "Jo\xe3o Pedro", "Francisco Almeida"};
  // A fixed seed makes the same build generate the same values again. It must not be zero, since
  // the shifts and xors would then yield zero forever.
  std::uint64_t x = 88172645463325252ULL;
  auto rnd = [&] { return x ^= x << 13, x ^= x >> 7, x ^= x << 17, x; };
  std::string line;
  for (long i = 0; i < lines; ++i) {
    // One value for each entry of kFields, in the same order: the loop below indexes both with k,
    // so a column added to one needs its partner in the other.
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
        // The separator goes before each value but the first, so no empty column trails the line.
        // It has to match the one passed to compileLayout and to the peer.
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

// Answers from constants, so no outside lookup cost enters the measured load.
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
    // The generator writes FUNC or TERC here; TERC takes the unresolved path, so both outcomes are
    // exercised.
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
  // An existing file is loaded as it stands, whatever --lines says, and --delimited must then
  // match its format. The default name carries the count and the format, so different settings do
  // not share a file.
  if (!std::filesystem::exists(path)) generate(path, lines, delimited);

  std::vector<ColumnDescriptor> columns;
  std::string fixedSpec;
  int position = 1;
  for (const Field& f : kFields) {
    ColumnDescriptor d;
    // Delimited columns are numbered from 1, fixed ones give their first byte, also from 1:
    // NMCONSUMIDOR is 3 in one and 21 in the other.
    d.position = delimited ? static_cast<double>(&f - kFields + 1) : position;
    d.width = f.width;
    d.targetName = f.target;
    d.dataType = f.type;
    d.decimals = f.decimals;
    columns.push_back(d);
    // Builds start:width pairs, beginning 1:10,11:10,21:40. The position must advance only after
    // this line.
    fixedSpec += fmt::format("{}{}:{}", fixedSpec.empty() ? "" : ",", position, f.width);
    position += f.width;
  }
  LoadSetup setup;
  setup.layout = compileLayout(delimited ? "D" : "F", ";", columns);
  // The client lookups above find nothing, so the client is supplied here.
  setup.client.clientInformed = true;
  setup.client.informedClient = "12345678000190";
  setup.client.filiProc = setup.client.stFiliProc = "0001";

  // Started by a bare name, argv[0] has no directory part and the peer is sought in the current
  // directory.
  const auto peer = std::filesystem::path(argv[0]).parent_path() / "peer_split_floor";
  const bool withPeer = std::filesystem::exists(peer);
  // Unquoted, the semicolon delimiter would end the shell command.
  const std::string peerCommand = fmt::format(
      "{} {} {} {}", bench::shellQuote(peer.string()), bench::shellQuote(path),
      delimited ? "--delimited" : "--fixed", bench::shellQuote(delimited ? ";" : fixedSpec));
  std::vector<double> loads, floors;
  long long rows = -1;
  for (int r = 0; r < bench::rounds(); ++r) {
    // A new table each round keeps earlier rows out of the count and the timing; its creation
    // stays outside the clock.
    BenchLookups lookups;
    RowBuffer values;
    ci::Dataset table("cdsConsumidor", cdsConsumidorFields());
    table.createDataset();
    table.disableControls();
    const auto start = std::chrono::steady_clock::now();
    LineLoader loader(setup, lookups, table, values);
    loader.loadFile(path);
    loads.push_back(seconds(start));
    table.enableControls();
    const auto loaded = static_cast<long long>(loader.rowCount());
    if (rows >= 0 && loaded != rows) {
      fmt::print(stderr, "load_bench: round {} loaded {} rows, round 1 {}\n", r + 1, loaded, rows);
      return 1;
    }
    rows = loaded;
    if (!withPeer) continue;
    const auto peerStart = std::chrono::steady_clock::now();
    FILE* out = popen(peerCommand.c_str(), "r");
    char line[512] = {};
    const bool read = out && std::fgets(line, sizeof line, out);
    // A null pipe is caught before pclose, and read is tested last so that an opened pipe is
    // closed even when no line came. pclose also waits for the peer, so its whole run is timed.
    if (!out || pclose(out) != 0 || !read) {
      fmt::print(stderr, "load_bench: the split floor failed: {}\n", peerCommand);
      return 1;
    }
    floors.push_back(seconds(peerStart));
    const long long peerLines = std::atoll(line + std::strlen("split floor: "));
    if (peerLines != rows) {
      fmt::print(stderr, "load_bench: the load made {} rows of the {} lines of {}\n", rows,
                 peerLines, path);
      return 1;
    }
  }

  // The peak covers this whole process, generation and all rounds included, but not the peer.
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const double median = bench::summary(loads).median;
  fmt::print("load: {} rows from {} in {} ({:.0f} lines/s), peak RSS {:.1f} MiB\n", rows, path,
             bench::seconds(loads), static_cast<double>(rows) / median,
             static_cast<double>(usage.ru_maxrss) / 1024.0);
  if (withPeer) {
    // Each round adds one entry to both vectors, so the ratios pair runs of the same round.
    fmt::print("split floor {}; load / split floor {} (median [min, max] of {} rounds)\n",
               bench::seconds(floors), bench::ratio(loads, floors), bench::rounds());
  }
  return 0;
}
