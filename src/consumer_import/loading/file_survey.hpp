#pragma once
// A look at an import file before it is loaded: which encoding it is read in (the layout's, or,
// for AUTO, UTF-8 when the whole file is well-formed UTF-8), and what the person should know
// before its rows are built: a Windows-1252 reading of a file that looks like UTF-8 (its names
// would come out garbled), and a file of carriage returns without a single line feed (read as
// one line). A warning never stops the load.
//
// The look stops as soon as the answer is known: for a Windows-1252 file, at its first byte that
// cannot be UTF-8 and its first line feed, which are nearly always in its first line; only a
// file of plain ASCII, or one that is UTF-8 indeed, is read to its end. What is not a regular
// file (a pipe) is not looked at: AUTO reads it as Windows-1252.
#include <string>
#include <vector>

#include "consumer_import/loading/text_encoding.hpp"

namespace ci::import::loading {

struct FileSurvey {
  FileEncoding encoding = FileEncoding::Windows1252;
  std::vector<std::string> warnings;  // each names the file (and the line, where there is one)
};

// Throws ci::Error naming the file when it cannot be opened or read.
FileSurvey surveyImportFile(const std::string& path, EncodingSetting setting);

}  // namespace ci::import::loading
