// "Gravar linhas rejeitadas...": available once the load is checked; a folder that cannot take
// the files is told in Portuguese with the system's reason, and a cancelled choice writes
// nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "loaded_window.hpp"

namespace ci::import::test {
namespace {

using ::testing::StartsWith;

class RejectCommand : public LoadedWindowTest {
 protected:
  // Two rows as a load of a two-line file leaves them, the second marked by the loader.
  void loadTwoLines() {
    std::ofstream(consumerFile_, std::ios::binary) << "linha um\nlinha dois\n";
    Row bad;
    bad.consumer = "B";
    bad.valid = "N";
    Row good;
    good.consumer = "A";
    load({good, bad});
    loading::RowOrigins& o = w().rowOrigins;
    o.files = {consumerFile_};
    o.lineByRow = {1, 2};
    o.fileEnds = {2};
  }
  std::vector<std::string> errorTexts() {
    std::vector<std::string> out;
    for (const auto& d : host_.dialogs())
      if (d.kind == DialogKind::Error) out.push_back(d.text);
    return out;
  }
};

TEST_F(RejectCommand, aFolderThatCannotTakeTheFilesIsToldWithTheSystemsReason) {
  loadTwoLines();
  EXPECT_FALSE(w().mnuRejeitadas.enabled()) << "before the check";
  ASSERT_EQ(runCheck(), EventOutcome::Done);
  ASSERT_TRUE(w().mnuRejeitadas.enabled());
  const std::string name = std::filesystem::path(consumerFile_).filename().string();

  struct Case {
    std::optional<std::string> folder;
    std::string told;  // the error, or its start when the system's reason follows; empty: none
    bool systemReason = false;
  };
  const Case cases[] = {
      {std::nullopt, ""},
      {consumerFile_,
       "As linhas rejeitadas não foram gravadas: '" + consumerFile_ + "' não é uma pasta."},
      {"/proc",
       "As linhas rejeitadas não foram gravadas. Não foi possível gravar o arquivo '/proc/" + name +
           ".rejeitadas': ",
       true},
  };
  for (const Case& c : cases) {
    host_.clearRecords();
    host_.chooseFolder(c.folder);
    person().click(w().mnuRejeitadas);
    const auto errors = errorTexts();
    if (c.told.empty()) {
      EXPECT_TRUE(host_.dialogs().empty()) << "a cancelled choice";
      continue;
    }
    ASSERT_EQ(errors.size(), 1u) << c.told;
    if (!c.systemReason) {
      EXPECT_EQ(errors[0], c.told);
      continue;
    }
    EXPECT_THAT(errors[0], StartsWith(c.told));
    EXPECT_GT(errors[0].size(), c.told.size()) << errors[0];
  }
  EXPECT_FALSE(std::filesystem::exists("/proc/" + name + ".rejeitadas"));
}

}  // namespace
}  // namespace ci::import::test
