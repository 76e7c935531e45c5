#pragma once
// The import window with the client and layout chosen and consumer rows in cdsConsumidor as a
// load leaves them, over the window fixture's seed plus consumer types, cost centres and
// registered consumers of its own. Used by the tests of the consistency run and of the import
// confirmation.
#include <string>
#include <vector>

#include "../module/window_fixture.hpp"

namespace ci::import::test {

// One loaded consumer row; the defaults pass every record check.
struct Row {
  std::string client = "C001";
  std::string consumer;
  std::string badge;
  std::string name = "Ana";
  std::string type = "01";
  std::string costCentre = "ADM";
  std::string valid;   // IDVALIDO as the loader left it
  std::string reason;  // IDMOTIVO
  std::string cpf;
  std::string external;
};

class LoadedWindowTest : public WindowTest {
 protected:
  void SetUp() override;

  // Replaces the consumer table's rows, sets boCarregou as a finished load does and enables
  // the commands.
  void load(const std::vector<Row>& rows);
  // The layout header's flags on the server (read again by the commands' layout check).
  void setLayoutFlags(const std::string& inactivate, const std::string& block);
  // "Gerar log" through its button, answering Yes to its question.
  EventOutcome runCheck();
  // The log rows in the order they were written ("consumer: text"); a new log row goes in
  // before the one written last, so this is the table's order reversed.
  std::vector<std::string> logInWritingOrder();
  // "consumer: catalog text of key".
  std::string entry(const std::string& consumer, const std::string& key);
  // IDVALIDO of each row, by consumer code in the default order ("A=N", "B=").
  std::vector<std::string> marks();
  // The consumer file named in the file list, created so the confirmation finds it.
  std::string consumerFile_;
};

}  // namespace ci::import::test
