#pragma once
// Answers modal dialogs for a test: the action runs on the next modal dialog that comes up
// (from inside its event loop), once.
#include <QWidget>
#include <functional>

namespace ci::desktop::test {

void whenDialog(const std::function<void(QWidget*)>& act, int timeoutMs = 10000);
// Presses the dialog's button with that text ("&Sim", "OK").
void pressButton(QWidget* dialog, const QString& text);
// Answers a file dialog with `path`, typed in its file name box: the dialog's own list fills
// from a thread of its own, and a selection made before it is done may be replaced.
void chooseFile(QWidget* dialog, const QString& path);
// Lets the event loop run for a moment (queued focus and window changes).
void settle(int ms = 20);

}  // namespace ci::desktop::test
