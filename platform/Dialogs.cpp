#include "platform/Dialogs.h"

#include <QApplication>
#include <QMessageBox>

#include "platform/Runtime.h"
#include "platform/Window.h"

#include "qt/Terminal.h"

namespace platform {

void MsgBox(const std::string& text) {
  CheckUIThread();
  // Nobody could answer a box without a display: the text goes to the terminal.
  if (IsHeadless() || !QApplication::instance()) {
    terminal::PrintError(text);
    return;
  }
  QMessageBox box;
  box.setWindowTitle(QApplication::applicationDisplayName());
  box.setText(QString::fromStdString(text));
  box.exec();
}

void Beep() {
  CheckUIThread();
  if (IsHeadless() || !QApplication::instance()) {
    terminal::Bell();
    return;
  }
  QApplication::beep();
}

}  // namespace platform
