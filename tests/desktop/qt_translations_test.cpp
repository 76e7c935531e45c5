// Qt's own texts in the desktop's language: the standard buttons that Qt labels itself.
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPushButton>

namespace ci::desktop {
namespace {

// main.cpp installs the translation as backoffice does.
TEST(QtTranslations, standardButtonsArePortuguese) {
  QMessageBox box;
  box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
  EXPECT_EQ(box.button(QMessageBox::Yes)->text(), QString("&Sim"));
  EXPECT_EQ(box.button(QMessageBox::No)->text(), QString("&Não"));
  EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), QString("Cancelar"));
  QDialogButtonBox buttons(QDialogButtonBox::Save | QDialogButtonBox::Close);
  EXPECT_EQ(buttons.button(QDialogButtonBox::Save)->text(), QString("Salvar"));
  EXPECT_EQ(buttons.button(QDialogButtonBox::Close)->text(), QString("Fechar"));
}

}  // namespace
}  // namespace ci::desktop
