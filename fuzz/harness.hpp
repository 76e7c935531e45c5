#pragma once
// What the fuzz targets share: how a target reports a finding that is not a crash, and the one
// folder a target may write to.
#include <filesystem>
#include <string_view>

namespace ci::fuzz {

// Ends the run as a finding: prints what went wrong and aborts, so that libFuzzer keeps the
// input that led here.
[[noreturn]] void finding(std::string_view what);

inline void require(bool ok, std::string_view what) {
  if (!ok) finding(what);
}

// A folder of this process's own in the system's temporary folder, created on first use and
// removed with everything in it when the process ends normally.
const std::filesystem::path& scratchFolder();

}  // namespace ci::fuzz
