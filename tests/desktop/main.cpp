// The test program's entry: one QApplication for every test.
#include <gtest/gtest.h>

#include <QApplication>

#include "desktop/qt_translations.hpp"

int main(int argc, char** argv) {
  // Offscreen unless a display is asked for: the tests run on machines without one (and the
  // test discovery runs the program without the tests' environment).
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // Qt's own texts as backoffice shows them.
  ci::desktop::installQtTranslations(app);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
