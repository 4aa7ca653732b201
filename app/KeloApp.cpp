#include "app/KeloApp.h"

#include <utility>

#include <QApplication>

#include "app/KeloDlg.h"
#include "app/ProgramIcon.h"
#include "app/QtTranslations.h"

namespace kelo {

CKeloApp::CKeloApp(std::filesystem::path configPath, const Clock& clock, MessageSink showMessage)
    : configPath_(std::move(configPath)), clock_(clock), showMessage_(std::move(showMessage)) {}

bool CKeloApp::InitInstance() {
  // Qt's standard buttons speak the program's language: "确定", not "OK".
  InstallQtChineseTranslations();
  // Every window of the program, message boxes included, carries the program icon.
  QApplication::setWindowIcon(ProgramIcon());
  CKeloDlg dialog(scene_, configPath_, clock_, showMessage_);
  dialog.exec();  // its result does not matter: closing the window ends the program
  return false;
}

}  // namespace kelo
