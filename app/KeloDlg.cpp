#include "app/KeloDlg.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>

#include "app/AboutDlg.h"
#include "app/DialogTemplate.h"
#include "app/LayoutWatcher.h"
#include "app/ProgramIcon.h"
#include "app/Resource.h"
#include "app/SceneView.h"
#include "app/Stopwatch.h"
#include "app/WindowCaption.h"

namespace kelo {

namespace {

using namespace std::chrono_literals;

constexpr auto kRefreshPeriod = 10ms;

const char* const kTimerStoppedCaption = "计时(&T)";
const char* const kTimerRunningCaption = "停计(&T)";

// How long after the window is shown its outer size is set once more: the window manager
// reports the decorations' extent only after it has framed the window.
constexpr auto kFrameSettleDelay = 300ms;

const ControlTemplate kMainControls[] = {
    {ControlKind::kText, 0, "IDC_VERSION", " V1.0.0.5", {385, 12, 65, 8}},
    {ControlKind::kButton, IDC_INIT, "IDC_INIT", "初始(&F)", {190, 16, 50, 14}},
    {ControlKind::kButton, IDC_ADD, "IDC_ADD", "添加(&A)", {135, 16, 50, 14}},
    {ControlKind::kButton, IDC_ALL_ON, "IDC_ALL_ON", "全开(&R)", {13, 16, 50, 14}},
    {ControlKind::kButton, IDC_ALL_OFF, "IDC_ALL_OFF", "全关(&S)", {67, 16, 50, 14}},
    {ControlKind::kGroup, 0, "IDC_BASKET_GROUP", "料筐", {129, 7, 116, 26}},
    {ControlKind::kGroup, 0, "IDC_LINE_GROUP", "输送线", {9, 7, 113, 27}},
    {ControlKind::kText, IDC_TIME_LABEL, "IDC_TIME_LABEL", "00:00:00.000", {256, 18, 44, 8}},
    {ControlKind::kGroup, 0, "IDC_TIMER_GROUP", "计时", {251, 7, 111, 26}},
    {ControlKind::kButton, IDC_TIMER, "IDC_TIMER", kTimerStoppedCaption, {307, 15, 50, 14}},
};

const DialogTemplate kMainTemplate = {"IDD_MAIN_DIALOG", "输送线料筐运转模拟示例", {467, 227},
                                      DialogTemplate::Frame::kResizable, kMainControls};

const std::pair<int, void (CKeloDlg::*)()> kButtonCommands[] = {
    {IDC_INIT, &CKeloDlg::OnResetBaskets}, {IDC_ADD, &CKeloDlg::OnAddBasket},
    {IDC_ALL_ON, &CKeloDlg::OnAllOn},      {IDC_ALL_OFF, &CKeloDlg::OnAllOff},
    {IDC_TIMER, &CKeloDlg::ToggleStopwatch},
};

// The time label keeps its template place but grows, up to the timer button, to the width its
// longest text needs: the digits of this font are wider, against its letters, than the
// template's box allows for, so even in the font's own dialog units the box is a few pixels
// short of "00:00:00.000".
void WidenTimeLabel(QLabel& label, const QWidget& timerButton) {
  const int room = timerButton.x() - label.x();
  const int needed = label.fontMetrics().horizontalAdvance(QStringLiteral("00:00:00.000")) + 2;
  label.resize(std::clamp(needed, label.width(), room), label.height());
}

}  // namespace

CKeloDlg::CKeloDlg(SimulationCore& core, std::filesystem::path configPath, MessageSink showMessage, QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      core_(core),
      configPath_(std::move(configPath)),
      showMessage_(std::move(showMessage)),
      icon(ProgramIcon()),
      controls_(BuildDialog(*this, kMainTemplate)),
      timerButton_(static_cast<QPushButton*>(GetDlgItem(IDC_TIMER))),
      timeLabel_(static_cast<QLabel*>(GetDlgItem(IDC_TIME_LABEL))),
      view_(new SceneView(core, this)),
      stopwatch_(new Stopwatch(core.GetClock(), this)),
      refreshTimer_(new QTimer(this)),
      // Reads the layout before the loading reads it: any later save differs from it.
      layoutWatcher_(new LayoutWatcher(configPath_, this)) {
  for (const auto& [id, handler] : kButtonCommands) {
    connect(static_cast<QPushButton*>(GetDlgItem(id)), &QPushButton::clicked, this, handler);
  }
  WidenTimeLabel(*timeLabel_, *timerButton_);
  connect(stopwatch_, &Stopwatch::TimeChanged, timeLabel_, &QLabel::setText);
  connect(stopwatch_, &Stopwatch::FrameWanted, view_, &SceneView::RenderScene);
  refreshTimer_->setInterval(kRefreshPeriod);
  connect(refreshTimer_, &QTimer::timeout, this, &CKeloDlg::OnSceneRefresh);
  connect(layoutWatcher_, &LayoutWatcher::LayoutChanged, this, &CKeloDlg::OnLayoutChanged);
  OnInitDialog();
  view_->LayOutDrawing();
}

CKeloDlg::~CKeloDlg() { StopFrames(); }

QWidget* CKeloDlg::GetDlgItem(int id) const {
  const auto found = controls_.find(id);
  return found == controls_.end() ? nullptr : found->second;
}

bool CKeloDlg::OnInitDialog() {
  // The About entry lives in the context menu (contextMenuEvent): X11 windows have no system
  // menu a program can extend.
  setWindowIcon(icon);
  const LayoutLoad load = core_.LoadLayout(configPath_, *this);
  // Warnings never stop the window; they go where a terminal shows them.
  const std::string details = PrintDiagnostics(configPath_, load.diagnostics);
  for (const ConfigError error : load.errors) ShowConfigError(error, details);
  if (!load.viewLoaded) return false;

  StartRefresh();
  // The first button in tab order has the focus when the window opens.
  GetDlgItem(IDC_INIT)->setFocus();
  return true;
}

void CKeloDlg::ShowConfigError(ConfigError error, const std::string& details) {
  if (error == ConfigError::kNone) return;
  const std::string_view message = ConfigErrorMessage(error);
  showMessage_(this, QString::fromUtf8(message.data(), static_cast<qsizetype>(message.size())),
               QString::fromStdString(details));
}

void CKeloDlg::ShowCommandError(const LayoutLoad& command) {
  if (command.errors.empty()) return;
  // The file was fine when the window opened: say what is wrong with it now.
  ShowConfigError(command.errors.front(), PrintDiagnostics(configPath_, command.diagnostics));
}

void CKeloDlg::WatchLayout() { layoutWatcher_->Start(); }

void CKeloDlg::OnLayoutChanged() {
  const LayoutLoad reload = core_.ReloadLayout(configPath_, *this);
  PrintDiagnostics(configPath_, reload.diagnostics);
  if (!reload.errors.empty()) return;
  view_->LayOutDrawing();
  // A window whose layout could not be loaded at start-up has no refresh yet.
  StartRefresh();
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

void CKeloDlg::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  view_->LayOutDrawing();
}

void CKeloDlg::OnSysCommand(unsigned id) {
  if (id != IDM_ABOUTBOX) return;
  CAboutDlg about(this);
  about.exec();
}

void CKeloDlg::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  const QAction* about = menu.addAction(QString::fromUtf8(kAboutEntryText));
  if (menu.exec(event->globalPos()) == about) OnSysCommand(IDM_ABOUTBOX);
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

bool CKeloDlg::StopwatchRunning() const { return stopwatch_->Running(); }

void CKeloDlg::ToggleStopwatch() {
  if (StopwatchRunning()) {
    stopwatch_->Stop();
    timerButton_->setText(QString::fromUtf8(kTimerStoppedCaption));
    return;
  }
  if (closing_) return;  // no new run once the window is going away
  timerButton_->setText(QString::fromUtf8(kTimerRunningCaption));
  stopwatch_->Start();
}

// --- Frames ---------------------------------------------------------------------------------

void CKeloDlg::StartRefresh() {
  if (!closing_) refreshTimer_->start();
}

void CKeloDlg::OnSceneRefresh() { view_->RenderScene(); }

void CKeloDlg::StopFrames() {
  closing_ = true;
  refreshTimer_->stop();
  stopwatch_->Stop();  // closing the window stops the stopwatch
  view_->StopRendering();
}

void CKeloDlg::done(int result) {
  StopFrames();
  QDialog::done(result);
}

}  // namespace kelo
