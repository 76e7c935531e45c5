#pragma once
// The import window ready to load: the window fixture's seed plus column descriptors for its
// fixed-position layout (two tables) and its delimited layout, files written into the test's
// own folder, and the recording of what the screen shows at every repaint.
#include <string>
#include <vector>

#include "../module/window_fixture.hpp"

namespace ci::import::test {

// What the progress panel showed at one repaint.
struct Repaint {
  bool panel = false;
  bool animation = false;
  bool bar = false;
  std::string caption;
  int position = 0;
  int maximum = 0;
};

class LoadCommandTest : public WindowTest {
 protected:
  LoadCommandTest();

  // A file of these bytes in the test's folder; its full path.
  std::string writeFile(const std::string& name, const std::string& bytes);
  // Client C001 typed in, layout 0000000001 chosen, the filter panel left; then the file list's
  // rows named by these paths, in order.
  void selectFiles(const std::vector<std::string>& paths);
  // Presses "Carregar dados" as a person does.
  EventOutcome load();
  // The calls made since the last clearCalls().
  std::vector<std::string> calls() const { return script_.calls; }
  void clearCalls() { script_.calls.clear(); }
  // One column of the consumer table in file order.
  std::vector<std::string> column(const std::string& field);

  std::vector<Repaint> repaints_;
};

}  // namespace ci::import::test
