#pragma once
// The codes of the screen modules that hosts load and that open one another: a library is
// found by its code (libCODE.so), the base window shows it, and the import screen opens the log
// report by its code.
#include <string_view>

namespace ci::hostlib {

inline constexpr std::string_view kImportScreenCode = "Ptq36518";
inline constexpr std::string_view kLogReportScreenCode = "Ptq36716";

}  // namespace ci::hostlib
