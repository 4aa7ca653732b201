#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <stop_token>
#include <thread>

#include <QDialog>
#include <QIcon>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>

#include "app/MessageBox.h"
#include "core/SimulationCore.h"
#include "scene/ConfigError.h"
#include "scene/SceneLoading.h"

class QFileSystemWatcher;
class QLabel;
class QScrollBar;
class QTimer;
class QPushButton;

namespace kelo {

// The main window (template IDD_MAIN_DIALOG): five command buttons and the stopwatch's time
// label in a top band, and below them, at ViewSettings.position, the top view of the scene.
// Every command is a call into the simulation core; the window adds only the stopwatch.
//
// Threads, after Qt's threaded examples: the refresh thread only posts WM_SCENE_REFRESH;
// the stopwatch thread composes frames through the core and hands the time and the newest
// frame to the user-interface thread by queued calls. Neither touches a widget nor waits for
// the user-interface thread, so closing the window stops and joins both (done() and the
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

  // The lock over the scene: every motion tick with its frame, every change of the scene.
  std::mutex& SceneLock() { return core_.SceneLock(); }

  // The control with a template identifier (IDC_...), or null.
  QWidget* GetDlgItem(int id) const;

  // MainWindowOps, used by the loading of the view settings.
  void SetCaption(const std::string& caption) override;
  void SetOuterSize(int width, int height) override;

  // Opens the About box for the commands 0x0010 to 0x001F; every other one is left to the
  // window system.
  void OnSysCommand(unsigned id, intptr_t lParam);

  // One frame: a motion tick and the drawing, then presented in the window by the
  // user-interface thread. Callable from any thread that holds no lock.
  void RenderScene();

  // Command handlers.
  void OnResetBaskets();
  void OnAddBasket();
  void OnAllOn();
  void OnAllOff();
  void ToggleStopwatch();
  // A left-button release at point (client coordinates) toggles every line whose frame
  // rectangle holds it. False when the release lies outside the bounds and is ignored.
  bool OnLButtonUp(unsigned flags, QPoint point);
  int OnSceneRefresh(uintptr_t wParam, intptr_t lParam);

  bool RefreshRunning() const { return refreshThread_.joinable(); }
  bool StopwatchRunning() const { return stopwatchRunning_; }

  // From now on, reloads the whole layout whenever its file is saved: a file with errors then
  // leaves the scene as it was and prints its diagnostics, with no message box (an editor
  // saves often, and half-written layouts are normal while one works). A file saved since the
  // window read it (while the start-up's message box was open) is loaded at once.
  void WatchLayout();

  // Closing stops and joins every background thread first.
  void done(int result) override;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void CreateControls();
  bool OnInitDialog();
  // The message of a failed loading, with the file's diagnostics as its details.
  void ShowConfigError(ConfigError error, const std::string& details);
  // The same for a command that read the file again, after its diagnostics are printed.
  void ShowCommandError(ConfigError error);
  void ReloadLayoutIfChanged();
  void ApplyOuterSize();

  // Scrolling: the drawing may be larger than the window.
  void CreateScrollBars();
  void LayOutDrawing();

  // Frames.
  bool ComposeLatestFrame();
  QRect Viewport() const;
  void PresentFrame();
  QRect LatestFrameRect() const;

  // Threads.
  void StartRefreshThread();
  void RefreshThreadProc(std::stop_token stop);
  void StopwatchThreadProc(std::stop_token stop);
  void ShowPendingTime();
  void StopThreads();
  // Sleeps up to duration; returns early, and true, once stop is requested.
  bool SleepUntilStopped(std::stop_token stop, std::chrono::milliseconds duration);

  SimulationCore& core_;
  const std::filesystem::path configPath_;
  const MessageSink showMessage_;

  QIcon icon;  // the program icon IDR_MAINFRAME
  std::map<int, QWidget*> controls_;
  QPushButton* timerButton_ = nullptr;
  QLabel* timeLabel_ = nullptr;
  QScrollBar* horizontalScroll_ = nullptr;
  QScrollBar* verticalScroll_ = nullptr;

  QFileSystemWatcher* layoutWatcher_ = nullptr;  // only with WatchLayout
  QTimer* reloadTimer_ = nullptr;
  // The layout file as the last loading read it, whether or not it loaded; none when it could
  // not be read. Only a file that differs from it is loaded again.
  std::optional<std::string> layoutBytesRead_;

  QSize requestedOuterSize_;  // from the view settings; empty until then
  bool shownBefore_ = false;

  // The newest composed frame and where it goes in the client area, guarded by frameLock_.
  mutable std::mutex frameLock_;
  QImage latestFrame_;
  QPoint latestFrameOrigin_;  // where it goes, in unscrolled client coordinates
  // What of the client area the drawing can be seen in, in unscrolled client coordinates: the
  // scroll bars' offset and the area they leave.
  QRect viewport_;
  uint64_t latestFrameNumber_ = 0;
  QString pendingTime_;       // the stopwatch's newest text, not yet shown
  bool framePending_ = false;  // user-interface thread only: a composed frame awaits painting
  QRect presentedRect_;        // user-interface thread only: where the last frame was painted

  // Background threads, started and stopped by the user-interface thread only; each sleeps on
  // sleeper_ so that a stop request wakes it at once.
  std::jthread refreshThread_;
  std::jthread stopwatchThread_;
  std::atomic<bool> refreshPending_{false};  // a WM_SCENE_REFRESH is on its way
  std::mutex sleepLock_;
  std::condition_variable_any sleeper_;
  bool stopwatchRunning_ = false;  // user-interface thread only
  bool closing_ = false;           // user-interface thread only
};

}  // namespace kelo
