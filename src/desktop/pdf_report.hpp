#pragma once
// A report document drawn as PDF (A4 landscape): title, header lines, and the table with its
// headings repeated on every page.
#include <string>

#include "logreport/log_report.hpp"

namespace ci::desktop {

// Throws Error when the file cannot be written.
void writePdfReport(const logreport::ReportDocument& document, const std::string& path);

}  // namespace ci::desktop
