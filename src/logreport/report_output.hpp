#pragma once
// What the log report asks of a host that can save reports: where to save one, and drawing a
// document as PDF. The desktop host implements it next to hostlib::Host; a host without it (the
// batch front end, the test host) offers no export, and the report's export commands say so.
#include <optional>
#include <string>

#include "logreport/log_report.hpp"

namespace ci::logreport {

struct SaveFileRequest {
  std::string title;
  std::string filter;  // "Description(*.ext)|*.ext"
  std::string defaultExt;
  std::string fileName;  // proposed name
};

class ReportOutput {
 public:
  virtual ~ReportOutput() = default;
  // The save dialog; the chosen path, or nothing when cancelled.
  virtual std::optional<std::string> saveFileDialog(const SaveFileRequest& request) = 0;
  // Draws the document into a PDF file at path; throws Error when it cannot be written.
  virtual void writePdf(const ReportDocument& document, const std::string& path) = 0;
};

}  // namespace ci::logreport
