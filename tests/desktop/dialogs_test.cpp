// The desktop's dialogs as the window's models describe them.
#include "desktop/dialogs.hpp"

#include <gtest/gtest.h>

namespace ci::desktop {
namespace {

TEST(OpenDialog, offersTheWindowsFiltersFirstThenEveryFile) {
  EXPECT_EQ(openDialogNameFilters("Arquivos de Texto(*.txt)|*.txt").toStdString(),
            "Arquivos de Texto (*.txt);;Todos os arquivos (*)");
  // A window that offers every file already does not get it twice.
  EXPECT_EQ(openDialogNameFilters("Planilhas (*.csv)|*.csv|Todos os arquivos (*)|*").toStdString(),
            "Planilhas (*.csv);;Todos os arquivos (*)");
  EXPECT_TRUE(openDialogNameFilters("").isEmpty());
}

}  // namespace
}  // namespace ci::desktop
