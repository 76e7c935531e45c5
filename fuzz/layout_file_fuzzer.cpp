// Layout files as `consumer-import-server layout import FILE.json` reads them: any bytes given to
// the layout-file reader over the demo database. A file is either refused with a message
// (ci::Error, nothing stored) or stored whole, and then found under the code the reader returns.
#include <cstddef>
#include <cstdint>
#include <string>

#include "appserver/import_service.hpp"
#include "appserver/layout_file.hpp"
#include "demo_database.hpp"
#include "harness.hpp"
#include "platform/error.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto& demo = ci::fuzz::DemoDatabase::instance();
  const std::string json(reinterpret_cast<const char*>(data), size);
  std::string code;
  try {
    code = ci::server::importLayoutJson(demo.db(), json, "layout.json").code;
  } catch (const ci::DatabaseError& e) {
    // Every fault of a file is the reader's to find: one that reaches the database is told in
    // the driver's words, or not at all.
    ci::fuzz::finding(std::string("a layout file failed in the database: ") + e.what());
  } catch (const ci::Error&) {
    demo.restore();
    return 0;
  }
  ci::server::ImportService service(demo.db());
  std::string branch = "T";
  const ci::Dataset header = service.getLayoutImp(code, "N", branch);
  ci::fuzz::require(header.recordCount() == 1, "a stored layout is not found under its code");
  ci::fuzz::require(service.getTabLayoutImp(code).recordCount() > 0,
                    "a stored layout has no tables");
  demo.restore();
  return 0;
}
