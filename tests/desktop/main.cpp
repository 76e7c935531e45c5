// The test program's entry: one QApplication for every test.
#include <gtest/gtest.h>

#include <QApplication>

#include "desktop/qt_translations.hpp"

// Now and then, under load, the leak checker reports one 152-byte block that Qt's core library
// allocates for itself and still holds at exit, with no frame of ours on its stack. A leak of
// ours is allocated from our code and is still reported.
extern "C" const char* __lsan_default_suppressions() {  // NOLINT: the sanitizer's hook
  return "leak:libQt6Core.so\n";
}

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
