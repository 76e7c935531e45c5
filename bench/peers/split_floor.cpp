// The floor under any import of a text file: read it in large chunks, split every line into field
// views (fixed positions or a one-byte delimiter) and touch each field, nothing more. Prints the
// lines, a checksum of what was touched, the time and lines/s, so a full load can be measured
// against it on the same file.
//
//   peer_split_floor FILE --delimited ';'
//   peer_split_floor FILE --fixed 1:10,11:40,51:8      (1-based position:width, ...)
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Piece {
  std::size_t from, width;
};

std::uint64_t touch(std::string_view f) {
  // The length and the two end bytes: enough that the compiler cannot drop the split.
  if (f.empty()) return 1;
  return f.size() * 31 + static_cast<unsigned char>(f.front()) +
         static_cast<unsigned char>(f.back());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s FILE --delimited C | --fixed POS:WIDTH,...\n", argv[0]);
    return 2;
  }
  const bool delimited = std::strcmp(argv[2], "--delimited") == 0;
  const char delimiter = delimited ? argv[3][0] : '\0';
  std::vector<Piece> pieces;
  if (!delimited) {
    for (const char* p = argv[3]; *p;) {
      char* end = nullptr;
      const long pos = std::strtol(p, &end, 10);
      const long width = std::strtol(end + 1, &end, 10);
      pieces.push_back({static_cast<std::size_t>(pos - 1), static_cast<std::size_t>(width)});
      p = *end == ',' ? end + 1 : end;
    }
  }
  std::FILE* f = std::fopen(argv[1], "rb");
  if (!f) {
    std::perror(argv[1]);
    return 1;
  }
  const auto start = std::chrono::steady_clock::now();
  std::vector<char> buf(1 << 20);
  std::size_t have = 0;
  std::uint64_t lines = 0, sum = 0;
  auto onLine = [&](std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    ++lines;
    if (delimited) {
      std::size_t at = 0;
      for (;;) {
        const std::size_t d = line.find(delimiter, at);
        sum +=
            touch(line.substr(at, d == std::string_view::npos ? std::string_view::npos : d - at));
        if (d == std::string_view::npos) break;
        at = d + 1;
      }
    } else {
      for (const Piece& p : pieces)
        sum += touch(p.from < line.size() ? line.substr(p.from, p.width) : std::string_view());
    }
  };
  for (;;) {
    const std::size_t got = std::fread(buf.data() + have, 1, buf.size() - have, f);
    const std::size_t end = have + got;
    std::size_t begin = 0;
    for (;;) {
      const void* lf = std::memchr(buf.data() + begin, '\n', end - begin);
      if (!lf) break;
      const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(lf) - buf.data());
      onLine(std::string_view(buf.data() + begin, at - begin));
      begin = at + 1;
    }
    if (got == 0) {
      if (begin < end) onLine(std::string_view(buf.data() + begin, end - begin));
      break;
    }
    std::memmove(buf.data(), buf.data() + begin, end - begin);
    have = end - begin;
    if (have == buf.size()) buf.resize(buf.size() * 2);
  }
  std::fclose(f);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("split floor: %llu lines in %.3f s (%.0f lines/s), checksum %llu\n",
              static_cast<unsigned long long>(lines), seconds, static_cast<double>(lines) / seconds,
              static_cast<unsigned long long>(sum));
  return 0;
}
