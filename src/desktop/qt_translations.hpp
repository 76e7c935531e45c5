#pragma once
// Qt's own texts (the buttons of standard dialogs, the file dialog, an edit's context menu, the
// command line's usage lines) in Portuguese, like the screens' texts.
class QCoreApplication;

namespace ci::desktop {

// Installs Qt's Portuguese translation (Brazilian first, then plain Portuguese) from Qt's
// translations folder on the application, and makes Brazilian Portuguese the default locale.
// False when no translation file is installed: Qt's texts then stay in English.
bool installQtTranslations(QCoreApplication& app);

}  // namespace ci::desktop
