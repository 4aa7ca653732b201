#pragma once

#include <filesystem>
#include <map>
#include <string>

#include <QDialog>
#include <QIcon>
#include <QSize>

#include "app/MessageBox.h"
#include "core/SimulationCore.h"
#include "scene/ConfigError.h"
#include "scene/SceneLoading.h"

class QLabel;
class QPushButton;
class QTimer;

namespace kelo {

class LayoutWatcher;
class SceneView;
class Stopwatch;

// The main window (template IDD_MAIN_DIALOG): five command buttons and the stopwatch's time
// label in a top band, and beneath them the SceneView, which shows the scene at
// ViewSettings.position. Every command is a call into the simulation core; the window adds the
// stopwatch, the refresh that asks for a frame every 10 ms, and the messages.
//
// Frames are composed on the view's composer thread, the window's only thread besides the
// user-interface thread; closing the window stops it and waits for it (done() and the
// destructor) before the dialog object goes away.
class CKeloDlg : public QDialog, public MainWindowOps {
  Q_OBJECT

 public:
  // core must outlive the dialog. Construction builds the controls and runs OnInitDialog:
  // the layout is read from configPath, and every message goes to showMessage.
  CKeloDlg(SimulationCore& core, std::filesystem::path configPath, MessageSink showMessage = ShowWarningMessage,
           QWidget* parent = nullptr);
  ~CKeloDlg() override;

  CKeloDlg(const CKeloDlg&) = delete;
  CKeloDlg& operator=(const CKeloDlg&) = delete;

  // The control with a template identifier (IDC_...), or null.
  QWidget* GetDlgItem(int id) const;

  // MainWindowOps, used by the loading of the view settings.
  void SetCaption(const std::string& caption) override;
  void SetOuterSize(int width, int height) override;

  // A command of the window's menu: IDM_ABOUTBOX opens the About box; there is no other.
  void OnSysCommand(unsigned id);

  // Command handlers.
  void OnResetBaskets();
  void OnAddBasket();
  void OnAllOn();
  void OnAllOff();
  void ToggleStopwatch();

  bool StopwatchRunning() const;

  // From now on, reloads the whole layout whenever its file is saved: a file with errors then
  // leaves the scene as it was and prints its diagnostics, with no message box (an editor
  // saves often, and half-written layouts are normal while one works). A file saved since the
  // window read it (while the start-up's message box was open) is loaded at once.
  void WatchLayout();

  // Closing stops the refresh, the stopwatch and the composer's thread first.
  void done(int result) override;

 protected:
  void showEvent(QShowEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  bool OnInitDialog();
  void OnSceneRefresh();
  void OnLayoutChanged();
  // The message of a failed loading, with the file's diagnostics as its details.
  void ShowConfigError(ConfigError error, const std::string& details);
  // The same for a basket command that failed: its diagnostics are printed and are the details.
  void ShowCommandError(const LayoutLoad& command);
  void StartRefresh();
  void StopFrames();
  void ApplyOuterSize();

  SimulationCore& core_;
  const std::filesystem::path configPath_;
  const MessageSink showMessage_;

  QIcon icon;  // the program icon IDR_MAINFRAME
  std::map<int, QWidget*> controls_;
  QPushButton* timerButton_ = nullptr;
  QLabel* timeLabel_ = nullptr;
  SceneView* view_ = nullptr;
  Stopwatch* stopwatch_ = nullptr;
  QTimer* refreshTimer_ = nullptr;
  LayoutWatcher* layoutWatcher_ = nullptr;

  QSize requestedOuterSize_;  // from the view settings; empty until then
  bool shownBefore_ = false;
  bool closing_ = false;  // no refresh and no stopwatch run start once set
};

}  // namespace kelo
