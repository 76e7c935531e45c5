#include "desktop/qt_translations.hpp"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace ci::desktop {

bool installQtTranslations(QCoreApplication& app) {
  QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
  const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  for (const char* name : {"qtbase_pt_BR", "qtbase_pt"}) {
    // Owned by the application, so it lasts as long as the texts it translates.
    auto* translator = new QTranslator(&app);
    if (translator->load(QString::fromLatin1(name), dir) &&
        QCoreApplication::installTranslator(translator))
      return true;
    delete translator;
  }
  return false;
}

}  // namespace ci::desktop
