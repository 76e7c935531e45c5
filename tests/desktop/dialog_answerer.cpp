/*
 * Lets a test answer a modal dialog that blocks the very thread the test runs on. whenDialog has
 * to be called before the step that opens the dialog: its timer then fires inside the dialog's
 * event loop and hands the widget to an action such as pressButton or chooseFile.
 */
#include "dialog_answerer.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QTimer>

namespace ci::desktop::test {

void whenDialog(const std::function<void(QWidget*)>& act, int timeoutMs) {
  auto* timer = new QTimer;
  auto* clock = new QElapsedTimer;
  clock->start();
  // A modal dialog already open is left out, so an action can wait for the next one.
  QPointer<QWidget> before = QApplication::activeModalWidget();
  QObject::connect(timer, &QTimer::timeout, [timer, clock, act, before, timeoutMs] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal != before.data() && modal->isVisible()) {
      // Stopped first, since an action that runs an event loop would otherwise trigger this again.
      timer->stop();
      act(modal);
    } else if (clock->elapsed() < timeoutMs) {
      return;
    }
    timer->stop();
    timer->deleteLater();
    delete clock;
  });
  timer->start(10);
}

void pressButton(QWidget* dialog, const QString& text) {
  for (QAbstractButton* b : dialog->findChildren<QAbstractButton*>())
    if (b->text() == text) {
      b->click();
      return;
    }
}

void chooseFile(QWidget* dialog, const QString& path) {
  auto* fd = qobject_cast<QFileDialog*>(dialog);
  if (fd == nullptr) {
    qWarning("not a file dialog: %s", qPrintable(dialog->windowTitle()));
    return;
  }
  fd->selectFile(path);
  if (auto* name = fd->findChild<QLineEdit*>("fileNameEdit")) name->setText(path);
  QMetaObject::invokeMethod(fd, "accept", Qt::QueuedConnection);
}

void settle(int ms) { QTest::qWait(ms); }

}  // namespace ci::desktop::test
