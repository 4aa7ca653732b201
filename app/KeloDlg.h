#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <QDialog>
#include <QIcon>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>

#include "app/MessageBox.h"
#include "motion/MotionEngine.h"
#include "scene/Clock.h"
#include "scene/ConfigReader.h"
#include "scene/Scene.h"
#include "scene/SceneLoading.h"

class QLabel;
class QPushButton;

namespace kelo {

// The main window (template IDD_MAIN_DIALOG): five command buttons and the stopwatch's time
// label in a top band, and below them, at ViewSettings.position, the top view of the scene.
//
// Threads: the user-interface thread runs every handler. The refresh thread only posts
// WM_SCENE_REFRESH; each stopwatch thread composes frames under sceneLock and hands the
// label text and the newest frame to the user-interface thread by queued calls. No thread
// ever waits for the user-interface thread, so closing the window can stop and join them all
// (done() and the destructor) before the dialog object goes away.
class CKeloDlg : public QDialog, public MainWindowOps {
  Q_OBJECT

 public:
  // scene must outlive the dialog. Construction builds the controls and runs OnInitDialog:
  // the configuration is read from configPath, the clock drives motion and the stopwatch,
  // and every message goes to showMessage.
  CKeloDlg(Scene& scene, std::filesystem::path configPath, const Clock& clock,
           MessageSink showMessage = ShowWarningMessage, QWidget* parent = nullptr);
  ~CKeloDlg() override;

  CKeloDlg(const CKeloDlg&) = delete;
  CKeloDlg& operator=(const CKeloDlg&) = delete;

  // The lock over the scene: every motion tick with its frame, every change of the scene.
  std::mutex& SceneLock() { return sceneLock; }

  // The control with a template identifier (IDC_...), or null.
  QWidget* GetDlgItem(int id) const;

  // MainWindowOps, used by LoadViewSettings.
  void SetCaption(const std::string& caption) override;
  void SetOuterSize(int width, int height) override;

  // Opens the About box for the commands 0x0010 to 0x001F; passes every other one on.
  void OnSysCommand(unsigned id, intptr_t lParam);

  // One frame: a motion tick and the drawing, under sceneLock, then presented in the window
  // by the user-interface thread. Callable from any thread that holds no lock.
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

  // Closing stops and joins every background thread first.
  void done(int result) override;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void CreateControls();
  bool OnInitDialog();
  void ShowConfigError(ConfigError error);
  void PrepareMotionEngine();

  // Frames.
  bool ComposeLatestFrame();
  void PresentFrame();
  // Runs call on the user-interface thread, unless the dialog is gone by then. For threads
  // other than the user-interface thread.
  void PostToWindow(std::function<void()> call);
  QRect LatestFrameRect() const;

  // Threads.
  void StartRefreshPump();
  void RefreshThreadProc();
  void StopwatchThreadProc(uint64_t run);
  void SetTimeLabel(uint64_t run, const QString& text);
  void ReapFinishedStopwatchThreads();
  void StopThreads();
  // Sleeps up to duration; returns early, and true, once the window is closing.
  bool SleepUnlessClosing(std::chrono::milliseconds duration);

  void ApplyOuterSize();

  Scene& scene_;
  MotionEngine motionEngine_;  // moves scene_ at every frame; used only under sceneLock
  const std::filesystem::path configPath_;
  const Clock& clock_;
  const MessageSink showMessage_;

  QIcon icon;              // the program icon IDR_MAINFRAME
  std::mutex sceneLock;    // every access to the scene's lists, view and tick time
  std::map<int, QWidget*> controls_;
  QPushButton* timerButton_ = nullptr;
  QLabel* timeLabel_ = nullptr;

  QSize requestedOuterSize_;  // from LoadViewSettings; empty until then
  bool shownBefore_ = false;

  // The newest composed frame and where it goes in the client area.
  mutable std::mutex frameLock_;
  QImage latestFrame_;
  QPoint latestFramePosition_;
  bool framePending_ = false;  // user-interface thread only: a composed frame awaits painting
  QRect presentedRect_;        // user-interface thread only: where the last frame was painted

  // Background threads. The thread objects are touched by the user-interface thread only.
  std::thread refreshThread_;
  std::atomic<bool> refreshPending_{false};  // a WM_SCENE_REFRESH is on its way
  struct StopwatchThread {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> finished;
  };
  std::vector<StopwatchThread> stopwatchThreads_;
  // Every start of the stopwatch begins a new run; a thread serves only the run that
  // started it, so after a quick stop and start the old thread ends without another cycle.
  std::atomic<uint64_t> stopwatchRun_{0};
  bool closing_ = false;  // user-interface thread only
  std::mutex closingLock_;
  std::condition_variable closingSignal_;
  bool closingForThreads_ = false;  // guarded by closingLock_
};

}  // namespace kelo
