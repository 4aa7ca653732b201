#include "app/KeloDlg.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <chrono>
#include <system_error>
#include <utility>

#include <QContextMenuEvent>
#include <QFileSystemWatcher>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QThread>
#include <QTimer>

#include "app/AboutDlg.h"
#include "app/DialogUnits.h"
#include "app/ProgramIcon.h"
#include "app/Resource.h"
#include "app/StopwatchFormat.h"
#include "app/WindowCaption.h"
#include "render/FrameRegion.h"
#include "platform/Platform.h"

namespace kelo {

namespace {

using namespace std::chrono_literals;

constexpr auto kRefreshPeriod = 10ms;
constexpr auto kStopwatchPeriod = 50ms;

const char* const kTemplateCaption = "输送线料筐运转模拟示例";
const char* const kTimerStoppedCaption = "计时(&T)";
const char* const kTimerRunningCaption = "停计(&T)";

// How long after the window is shown its outer size is set once more: the window manager
// reports the decorations' extent only after it has framed the window.
constexpr auto kFrameSettleDelay = 300ms;

// How long a saved layout must stay unchanged before it is read: an editor saves in several
// steps (write a temporary file, rename it, touch its attributes).
constexpr auto kReloadSettleDelay = 150ms;

QString Utf8(const char* text) { return QString::fromUtf8(text); }

// The layout file's bytes, or none when it cannot be read.
std::optional<std::string> ReadLayoutBytes(const std::filesystem::path& path) {
  std::string bytes;
  if (ReadRegularFile(path, bytes) != FileReadResult::kRead) return std::nullopt;
  return bytes;
}

// The template IDD_MAIN_DIALOG as data, in template order (which is also the buttons' tab
// order); boxes in dialog units.
enum class ControlKind { kLabel, kButton, kGroup };
struct ControlTemplate {
  ControlKind kind;
  int id;            // IDC_...; 0 for the controls nothing refers to
  const char* name;  // object name, for tests and accessibility
  const char* text;
  int x, y, width, height;
  void (CKeloDlg::*pressed)();  // buttons only
};

const ControlTemplate kMainDialogTemplate[] = {
    {ControlKind::kLabel, 0, "IDC_VERSION", " V1.0.0.5", 385, 12, 65, 8, nullptr},
    {ControlKind::kButton, IDC_INIT, "IDC_INIT", "初始(&F)", 190, 16, 50, 14, &CKeloDlg::OnResetBaskets},
    {ControlKind::kButton, IDC_ADD, "IDC_ADD", "添加(&A)", 135, 16, 50, 14, &CKeloDlg::OnAddBasket},
    {ControlKind::kButton, IDC_ALL_ON, "IDC_ALL_ON", "全开(&R)", 13, 16, 50, 14, &CKeloDlg::OnAllOn},
    {ControlKind::kButton, IDC_ALL_OFF, "IDC_ALL_OFF", "全关(&S)", 67, 16, 50, 14, &CKeloDlg::OnAllOff},
    {ControlKind::kGroup, 0, "IDC_BASKET_GROUP", "料筐", 129, 7, 116, 26, nullptr},
    {ControlKind::kGroup, 0, "IDC_LINE_GROUP", "输送线", 9, 7, 113, 27, nullptr},
    {ControlKind::kLabel, IDC_TIME_LABEL, "IDC_TIME_LABEL", "00:00:00.000", 256, 18, 44, 8, nullptr},
    {ControlKind::kGroup, 0, "IDC_TIMER_GROUP", "计时", 251, 7, 111, 26, nullptr},
    {ControlKind::kButton, IDC_TIMER, "IDC_TIMER", kTimerStoppedCaption, 307, 15, 50, 14, &CKeloDlg::ToggleStopwatch},
};

// A group box is only a frame with its title set into the top edge, kept beneath the controls
// it surrounds so it never takes their clicks.
constexpr const char* kGroupStyle =
    "QGroupBox { border: 1px solid palette(mid); border-radius: 2px; margin-top: 6px; }"
    "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left; left: 6px; padding: 0px 2px; }";

}  // namespace

CKeloDlg::CKeloDlg(SimulationCore& core, std::filesystem::path configPath, MessageSink showMessage, QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      core_(core),
      configPath_(std::move(configPath)),
      showMessage_(std::move(showMessage)),
      icon(ProgramIcon()) {
  setObjectName("IDD_MAIN_DIALOG");
  CreateControls();
  CreateScrollBars();
  OnInitDialog();
  LayOutDrawing();
}

CKeloDlg::~CKeloDlg() { StopThreads(); }

void CKeloDlg::CreateControls() {
  setWindowTitle(Utf8(kTemplateCaption));
  setFont(DialogFont());
  resize(DialogRect(0, 0, 467, 227).size());

  QWidget* previousButton = nullptr;
  for (const ControlTemplate& entry : kMainDialogTemplate) {
    QWidget* control = nullptr;
    switch (entry.kind) {
      case ControlKind::kLabel: {
        auto* label = new QLabel(Utf8(entry.text), this);
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        control = label;
        break;
      }
      case ControlKind::kButton: {
        auto* button = new QPushButton(Utf8(entry.text), this);
        button->setAutoDefault(true);  // Enter presses the button that has the focus
        connect(button, &QPushButton::clicked, this, entry.pressed);
        if (previousButton != nullptr) setTabOrder(previousButton, button);
        previousButton = button;
        control = button;
        break;
      }
      case ControlKind::kGroup: {
        auto* group = new QGroupBox(Utf8(entry.text), this);
        group->setStyleSheet(QString::fromLatin1(kGroupStyle));
        control = group;
        break;
      }
    }
    control->setObjectName(entry.name);
    control->setGeometry(DialogRect(entry.x, entry.y, entry.width, entry.height));
    if (entry.id != 0) controls_[entry.id] = control;
  }
  for (QGroupBox* group : findChildren<QGroupBox*>()) group->lower();
  timerButton_ = static_cast<QPushButton*>(GetDlgItem(IDC_TIMER));
  timeLabel_ = static_cast<QLabel*>(GetDlgItem(IDC_TIME_LABEL));

  // The time label keeps its template place but grows, up to the timer button, to the width
  // its longest text needs: the digits of this font are wider, against its letters, than the
  // template's box allows for, so even in the font's own dialog units the box is a few pixels
  // short of "00:00:00.000".
  const int labelRoom = timerButton_->x() - timeLabel_->x();
  const int labelWidth = timeLabel_->fontMetrics().horizontalAdvance(Utf8("00:00:00.000")) + 2;
  timeLabel_->resize(std::clamp(labelWidth, timeLabel_->width(), labelRoom), timeLabel_->height());
}

QWidget* CKeloDlg::GetDlgItem(int id) const {
  const auto found = controls_.find(id);
  return found == controls_.end() ? nullptr : found->second;
}

bool CKeloDlg::OnInitDialog() {
  // The About entry lives in the context menu (contextMenuEvent): X11 windows have no system
  // menu a program can extend.
  setWindowIcon(icon);

  // Read before the loading reads it: a save after this point then always differs from it,
  // and a watch that starts later (after a message box, say) still sees that save.
  layoutBytesRead_ = ReadLayoutBytes(configPath_);
  const LayoutLoad load = core_.LoadLayout(configPath_, *this);
  // Warnings never stop the window; they go where a terminal shows them.
  const std::string details = DiagnosticLines(configPath_, load.diagnostics);
  std::fputs(details.c_str(), stderr);
  for (const ConfigError error : load.errors) ShowConfigError(error, details);
  if (!load.viewLoaded) return false;

  StartRefreshThread();
  // The first button in tab order has the focus when the window opens.
  if (QWidget* first = GetDlgItem(IDC_INIT)) first->setFocus();
  return true;
}

void CKeloDlg::ShowConfigError(ConfigError error, const std::string& details) {
  if (error == ConfigError::kNone) return;
  const std::string_view message = ConfigErrorMessage(error);
  showMessage_(this, QString::fromUtf8(message.data(), static_cast<qsizetype>(message.size())),
               QString::fromStdString(details));
}

void CKeloDlg::ShowCommandError(ConfigError error) {
  if (error == ConfigError::kNone) return;
  // The file was fine when the window opened: say what is wrong with it now.
  const std::string details = DiagnosticLines(configPath_, CheckLayoutFile(configPath_).diagnostics);
  std::fputs(details.c_str(), stderr);
  ShowConfigError(error, details);
}

// --- Reload on save ------------------------------------------------------------------------

void CKeloDlg::WatchLayout() {
  if (layoutWatcher_ != nullptr) return;
  layoutWatcher_ = new QFileSystemWatcher(this);
  reloadTimer_ = new QTimer(this);
  reloadTimer_->setSingleShot(true);
  reloadTimer_->setInterval(kReloadSettleDelay);
  connect(reloadTimer_, &QTimer::timeout, this, &CKeloDlg::ReloadLayoutIfChanged);
  // The directory too: an editor that saves by renaming a new file over the old one leaves a
  // watch on the file itself with nothing to watch.
  const QString file = QString::fromStdString(configPath_.string());
  const QString directory = QString::fromStdString(
      (configPath_.has_parent_path() ? configPath_.parent_path() : std::filesystem::path(".")).string());
  layoutWatcher_->addPath(directory);
  layoutWatcher_->addPath(file);
  const auto changed = [this] { reloadTimer_->start(); };
  connect(layoutWatcher_, &QFileSystemWatcher::fileChanged, this, changed);
  connect(layoutWatcher_, &QFileSystemWatcher::directoryChanged, this, changed);
  // Saves made since the start-up read the file (while its message box was open, say) came
  // before the watch: the file as it is now is loaded if it differs. Later saves are watched.
  ReloadLayoutIfChanged();
}

void CKeloDlg::ReloadLayoutIfChanged() {
  // The file may be new since the last change: watch it again.
  const QString file = QString::fromStdString(configPath_.string());
  if (!layoutWatcher_->files().contains(file)) layoutWatcher_->addPath(file);

  // Another file of the directory changed, or the save wrote what was read last: nothing to do.
  std::optional<std::string> bytes = ReadLayoutBytes(configPath_);
  if (bytes == layoutBytesRead_) return;
  layoutBytesRead_ = std::move(bytes);
  const ConfigError error = core_.ReloadLayout(configPath_, *this);
  std::fputs(DiagnosticLines(configPath_, CheckLayoutFile(configPath_).diagnostics).c_str(), stderr);
  if (error != ConfigError::kNone) return;
  LayOutDrawing();
  // A window whose layout could not be loaded at start-up has no pump yet.
  StartRefreshThread();
}

// --- Window operations ----------------------------------------------------------------------

void CKeloDlg::SetCaption(const std::string& caption) { SetWindowCaption(*this, QString::fromStdString(caption)); }

void CKeloDlg::SetOuterSize(int width, int height) {
  requestedOuterSize_ = QSize(std::clamp(width, 1, QWIDGETSIZE_MAX), std::clamp(height, 1, QWIDGETSIZE_MAX));
  ApplyOuterSize();
  raise();
}

void CKeloDlg::ApplyOuterSize() {
  if (requestedOuterSize_.isEmpty()) return;
  const QSize decorations = frameGeometry().size() - geometry().size();
  // Never larger than the whole desktop plus the window's own frame, the largest window the
  // original platform makes: a layout may ask for any size, and a window of millions of
  // pixels per side could not even be drawn.
  const QSize desktop = screen() != nullptr ? screen()->virtualSize() : QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  const QSize client = (requestedOuterSize_ - decorations).expandedTo(QSize(1, 1)).boundedTo(desktop);
  if (client != size()) resize(client);
}

void CKeloDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Only when the window first opens: later the size is the user's (restoring a minimised
  // window shows it again).
  if (shownBefore_) return;
  shownBefore_ = true;
  ApplyOuterSize();
  QTimer::singleShot(kFrameSettleDelay, this, &CKeloDlg::ApplyOuterSize);
}

void CKeloDlg::OnSysCommand(unsigned id, intptr_t /*lParam*/) {
  if ((id & 0xFFF0) != IDM_ABOUTBOX) return;
  CAboutDlg about(this);
  about.exec();
}

void CKeloDlg::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  const QAction* about = menu.addAction(Utf8(kAboutEntryText));
  if (menu.exec(event->globalPos()) == about) OnSysCommand(IDM_ABOUTBOX, 0);
}

bool CKeloDlg::event(QEvent* event) {
  if (event->type() == WM_SCENE_REFRESH) {
    OnSceneRefresh(0, 0);
    return true;
  }
  return QDialog::event(event);
}

// --- Commands -------------------------------------------------------------------------------

void CKeloDlg::OnResetBaskets() { ShowCommandError(core_.ResetBaskets(configPath_)); }

void CKeloDlg::OnAddBasket() { ShowCommandError(core_.AddBasket(configPath_)); }

void CKeloDlg::OnAllOn() {
  core_.AllOn();
  if (!StopwatchRunning()) ToggleStopwatch();
}

void CKeloDlg::OnAllOff() {
  core_.AllOff();
  if (StopwatchRunning()) ToggleStopwatch();
}

bool CKeloDlg::OnLButtonUp(unsigned /*flags*/, QPoint point) {
  // The lines are where the unscrolled drawing has them.
  const QPoint scrolled = Viewport().topLeft();
  return core_.ToggleLinesAt(int64_t{point.x()} + scrolled.x(), int64_t{point.y()} + scrolled.y());
}

void CKeloDlg::mousePressEvent(QMouseEvent* event) {
  // Taken, so the release comes here too; only the release toggles lines.
  if (event->button() == Qt::LeftButton) {
    event->accept();
    return;
  }
  QDialog::mousePressEvent(event);
}

void CKeloDlg::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QDialog::mouseReleaseEvent(event);
    return;
  }
  if (OnLButtonUp(static_cast<unsigned>(event->buttons()), event->position().toPoint())) {
    QDialog::mouseReleaseEvent(event);
  } else {
    event->accept();  // outside the bounds: ignored altogether
  }
}

// --- Frames ---------------------------------------------------------------------------------

bool CKeloDlg::ComposeLatestFrame() {
  SimulationCore::Frame frame = core_.ComposeFrame(Viewport());
  if (frame.image.isNull()) return false;  // nothing to see: the window keeps its picture
  const std::lock_guard frameGuard(frameLock_);
  // Two threads compose frames; the window keeps the one drawn last.
  if (frame.number < latestFrameNumber_) return true;
  latestFrame_ = std::move(frame.image);
  latestFrameOrigin_ = frame.clientOrigin;
  latestFrameNumber_ = frame.number;
  return true;
}

QRect CKeloDlg::Viewport() const {
  const std::lock_guard frameGuard(frameLock_);
  return viewport_;
}

QRect CKeloDlg::LatestFrameRect() const {
  const std::lock_guard frameGuard(frameLock_);
  if (latestFrame_.isNull()) return {};
  return QRect(latestFrameOrigin_ - viewport_.topLeft(), latestFrame_.size());
}

// --- Scrolling ------------------------------------------------------------------------------

void CKeloDlg::CreateScrollBars() {
  horizontalScroll_ = new QScrollBar(Qt::Horizontal, this);
  verticalScroll_ = new QScrollBar(Qt::Vertical, this);
  for (QScrollBar* bar : {horizontalScroll_, verticalScroll_}) {
    bar->setObjectName(bar == horizontalScroll_ ? "IDC_HSCROLL" : "IDC_VSCROLL");
    bar->hide();
    bar->setFocusPolicy(Qt::NoFocus);  // the buttons keep the keyboard
    connect(bar, &QScrollBar::valueChanged, this, &CKeloDlg::LayOutDrawing);
  }
}

// The drawing keeps its place in the client area, shifted by the scroll bars; they appear only
// when the drawing reaches beyond the window, and then reach exactly to its far edges.
void CKeloDlg::LayOutDrawing() {
  const ViewSettings view = core_.Inspect([](const Scene& scene) { return scene.view; });
  const QRect frame = FrameRect(view);
  // How far the drawing reaches, in client pixels, clamped to what a scroll bar can count.
  const auto reach = [](int32_t position, int size) {
    return std::clamp<int64_t>(int64_t{position} + size, 0, std::numeric_limits<int>::max() / 2);
  };
  const int64_t reachX = frame.isEmpty() ? 0 : reach(view.position.x, frame.width());
  const int64_t reachY = frame.isEmpty() ? 0 : reach(view.position.y, frame.height());
  const int barHeight = horizontalScroll_->sizeHint().height();
  const int barWidth = verticalScroll_->sizeHint().width();
  bool needX = reachX > width();
  bool needY = reachY > height();
  needX = needX || (needY && reachX > width() - barWidth);
  needY = needY || (needX && reachY > height() - barHeight);
  const int shownWidth = std::max(0, width() - (needY ? barWidth : 0));
  const int shownHeight = std::max(0, height() - (needX ? barHeight : 0));

  const QSignalBlocker blockX(horizontalScroll_);
  const QSignalBlocker blockY(verticalScroll_);
  horizontalScroll_->setVisible(needX);
  verticalScroll_->setVisible(needY);
  horizontalScroll_->setGeometry(0, height() - barHeight, shownWidth, barHeight);
  verticalScroll_->setGeometry(width() - barWidth, 0, barWidth, shownHeight);
  horizontalScroll_->setRange(0, needX ? static_cast<int>(reachX - shownWidth) : 0);
  verticalScroll_->setRange(0, needY ? static_cast<int>(reachY - shownHeight) : 0);
  horizontalScroll_->setPageStep(std::max(1, shownWidth));
  verticalScroll_->setPageStep(std::max(1, shownHeight));
  {
    const std::lock_guard frameGuard(frameLock_);
    viewport_ = QRect(horizontalScroll_->value(), verticalScroll_->value(), shownWidth, shownHeight);
  }
  update();
}

void CKeloDlg::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  LayOutDrawing();
}

void CKeloDlg::RenderScene() {
  if (!ComposeLatestFrame()) return;
  if (QThread::currentThread() == thread()) {
    PresentFrame();
    return;
  }
  // Widgets belong to the user-interface thread. The call is dropped with the dialog if it
  // arrives too late, and the dialog joins this thread before it goes away.
  QMetaObject::invokeMethod(this, &CKeloDlg::PresentFrame, Qt::QueuedConnection);
}

void CKeloDlg::PresentFrame() {
  framePending_ = true;
  update(LatestFrameRect().united(presentedRect_));
}

void CKeloDlg::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  // A repaint the window system asks for (expose, resize, restore) renders a frame of its
  // own; one that only presents a frame composed elsewhere, or repaints a control, does not.
  const QRect frameRect = LatestFrameRect();
  if (!framePending_ && (frameRect.isNull() || event->region().intersects(frameRect))) ComposeLatestFrame();
  framePending_ = false;

  QImage frame;
  QPoint position;
  {
    const std::lock_guard frameGuard(frameLock_);
    frame = latestFrame_;
    position = latestFrameOrigin_ - viewport_.topLeft();
  }
  if (frame.isNull()) return;
  QPainter painter(this);
  painter.drawImage(position, frame);
  presentedRect_ = QRect(position, frame.size());
}

// --- Threads --------------------------------------------------------------------------------

void CKeloDlg::StartRefreshThread() {
  if (refreshThread_.joinable() || closing_) return;
  try {
    refreshThread_ = std::jthread([this](std::stop_token stop) { RefreshThreadProc(stop); });
  } catch (const std::system_error&) {
    // No pump: frames come from repaints and the stopwatch.
  }
}

void CKeloDlg::RefreshThreadProc(std::stop_token stop) {
  do {
    // One request at a time: when frames take longer than the period, requests would
    // otherwise pile up in the event queue without bound and the window would fall ever
    // further behind its input.
    if (!refreshPending_.exchange(true)) QCoreApplication::postEvent(this, new QEvent(WM_SCENE_REFRESH));
  } while (!SleepUntilStopped(stop, kRefreshPeriod));
}

int CKeloDlg::OnSceneRefresh(uintptr_t /*wParam*/, intptr_t /*lParam*/) {
  refreshPending_ = false;
  if (!closing_) RenderScene();
  return 1;
}

void CKeloDlg::ToggleStopwatch() {
  if (stopwatchRunning_) {
    stopwatchRunning_ = false;
    // The thread ends at its next check, within one frame: it never waits for this thread.
    stopwatchThread_ = std::jthread();
    timerButton_->setText(Utf8(kTimerStoppedCaption));
    return;
  }
  if (closing_) return;  // no new thread once the window is going away
  stopwatchRunning_ = true;
  timerButton_->setText(Utf8(kTimerRunningCaption));
  try {
    stopwatchThread_ = std::jthread([this](std::stop_token stop) { StopwatchThreadProc(stop); });
  } catch (const std::system_error&) {
    // The caption already reads "停计(&T)" and the label keeps its text; the next press
    // stops the stopwatch as usual.
  }
}

void CKeloDlg::StopwatchThreadProc(std::stop_token stop) {
  if (stop.stop_requested()) return;  // stopped before this thread began
  const Clock& clock = core_.GetClock();
  const int32_t start = clock.ProcessClock();
  do {
    const uint32_t elapsed = ProcessClockDifference(start, clock.ProcessClock());
    {
      const std::lock_guard frameGuard(frameLock_);
      pendingTime_ = QString::fromStdString(FormatStopwatchTime(elapsed));
    }
    QMetaObject::invokeMethod(this, &CKeloDlg::ShowPendingTime, Qt::QueuedConnection);
    RenderScene();
  } while (!SleepUntilStopped(stop, kStopwatchPeriod));
}

void CKeloDlg::ShowPendingTime() {
  QString text;
  {
    const std::lock_guard frameGuard(frameLock_);
    text = std::exchange(pendingTime_, QString());
  }
  // Empty when an earlier call showed it already.
  if (!text.isEmpty()) timeLabel_->setText(text);
}

bool CKeloDlg::SleepUntilStopped(std::stop_token stop, std::chrono::milliseconds duration) {
  std::unique_lock lock(sleepLock_);
  return sleeper_.wait_for(lock, stop, duration, [] { return false; }) || stop.stop_requested();
}

void CKeloDlg::StopThreads() {
  closing_ = true;
  stopwatchRunning_ = false;  // closing the window stops the stopwatch
  // None of these threads waits for this one, so the joins end within one frame.
  refreshThread_ = std::jthread();
  stopwatchThread_ = std::jthread();
}

void CKeloDlg::done(int result) {
  StopThreads();
  QDialog::done(result);
}

}  // namespace kelo
