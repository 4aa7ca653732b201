#include "app/KeloApp.h"

#include <utility>

#include <QApplication>

#include "app/KeloDlg.h"
#include "app/ProgramIcon.h"
#include "app/QtTranslations.h"

namespace kelo {

CKeloApp::CKeloApp(SimulationCore& core, std::filesystem::path configPath, MessageSink showMessage, Reload reload)
    : core_(core), configPath_(std::move(configPath)), showMessage_(std::move(showMessage)), reload_(reload) {}

void CKeloApp::InitInstance() {
  // Qt's standard buttons speak the program's language: "确定", not "OK".
  InstallQtChineseTranslations();
  // Every window of the program, message boxes included, carries the program icon.
  QApplication::setWindowIcon(ProgramIcon());
  CKeloDlg dialog(core_, configPath_, showMessage_);
  if (reload_ == Reload::kOnSave) dialog.WatchLayout();
  dialog.exec();  // its result does not matter: closing the window ends the program
}

}  // namespace kelo
