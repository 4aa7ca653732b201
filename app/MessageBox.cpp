#include "app/MessageBox.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>

namespace kelo {

QString ApplicationName() {
  // applicationFilePath() follows /proc/self/exe, so a renamed copy shows its own name.
  return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
}

void ShowWarningMessage(QWidget* parent, const QString& text, const QString& details) {
  QMessageBox box(QMessageBox::Warning, ApplicationName(), text, QMessageBox::Ok, parent);
  if (!details.isEmpty()) box.setDetailedText(details);
  box.exec();
}

}  // namespace kelo
