#include "app/KeloDlg.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <system_error>
#include <utility>

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QTimer>

#include "app/AboutDlg.h"
#include "app/DialogUnits.h"
#include "app/ProgramIcon.h"
#include "app/Resource.h"
#include "app/StopwatchFormat.h"
#include "app/ThreadHandOff.h"
#include "app/WindowCaption.h"
#include "render/SceneRenderer.h"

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

QString Utf8(const char* text) { return QString::fromUtf8(text); }

// Where a frame is presented, in client coordinates. The configuration may put the drawing
// anywhere in the int32 range, where the frame's rectangle (position plus size) would
// overflow. No widget is larger than QWIDGETSIZE_MAX, so a drawing beyond that distance is
// out of sight wherever exactly it lies: it is kept there, where its rectangle still fits.
int PresentableCoordinate(int32_t coordinate) {
  return std::clamp(coordinate, -QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
}

// A call that a background thread posts to the dialog, run on the user-interface thread like
// a queued call. Being a plain event, it is made completely before AnnouncePostTo, so the
// thread sanitizer sees the whole hand-off (see ThreadHandOff.h).
QEvent::Type PostedCallEvent() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

class PostedCall final : public QEvent {
 public:
  explicit PostedCall(std::function<void()> call) : QEvent(PostedCallEvent()), call_(std::move(call)) {}
  void Run() const { call_(); }

 private:
  std::function<void()> call_;
};

}  // namespace

CKeloDlg::CKeloDlg(Scene& scene, std::filesystem::path configPath, const Clock& clock,
                   MessageSink showMessage, QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      scene_(scene),
      configPath_(std::move(configPath)),
      clock_(clock),
      showMessage_(std::move(showMessage)),
      icon(ProgramIcon()) {
  setObjectName("IDD_MAIN_DIALOG");
  CreateControls();
  OnInitDialog();
}

CKeloDlg::~CKeloDlg() { StopThreads(); }

void CKeloDlg::CreateControls() {
  setWindowTitle(Utf8(kTemplateCaption));
  setFont(DialogFont());
  resize(DialogRect(0, 0, 467, 227).size());

  const auto addLabel = [this](int id, const char* text, QRect box) {
    auto* label = new QLabel(Utf8(text), this);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setGeometry(box);
    if (id != 0) controls_[id] = label;
    return label;
  };
  const auto addButton = [this](int id, const char* name, const char* text, QRect box,
                                void (CKeloDlg::*handler)()) {
    auto* button = new QPushButton(Utf8(text), this);
    button->setObjectName(name);
    button->setGeometry(box);
    button->setAutoDefault(true);  // Enter presses the button that has the focus
    connect(button, &QPushButton::clicked, this, handler);
    controls_[id] = button;
    return button;
  };
  const auto addGroup = [this](const char* title, QRect box) {
    auto* group = new QGroupBox(Utf8(title), this);
    group->setGeometry(box);
    return group;
  };

  // Template order, which is also the tab order of the buttons.
  addLabel(0, " V1.0.0.5", DialogRect(385, 12, 65, 8));
  QPushButton* init = addButton(IDC_INIT, "IDC_INIT", "初始(&F)", DialogRect(190, 16, 50, 14), &CKeloDlg::OnResetBaskets);
  QPushButton* add = addButton(IDC_ADD, "IDC_ADD", "添加(&A)", DialogRect(135, 16, 50, 14), &CKeloDlg::OnAddBasket);
  QPushButton* allOn = addButton(IDC_ALL_ON, "IDC_ALL_ON", "全开(&R)", DialogRect(13, 16, 50, 14), &CKeloDlg::OnAllOn);
  QPushButton* allOff = addButton(IDC_ALL_OFF, "IDC_ALL_OFF", "全关(&S)", DialogRect(67, 16, 50, 14), &CKeloDlg::OnAllOff);
  QGroupBox* basketGroup = addGroup("料筐", DialogRect(129, 7, 116, 26));
  QGroupBox* lineGroup = addGroup("输送线", DialogRect(9, 7, 113, 27));
  timeLabel_ = addLabel(IDC_TIME_LABEL, "00:00:00.000", DialogRect(256, 18, 44, 8));
  timeLabel_->setObjectName("IDC_TIME_LABEL");
  QGroupBox* timerGroup = addGroup("计时", DialogRect(251, 7, 111, 26));
  timerButton_ = addButton(IDC_TIMER, "IDC_TIMER", kTimerStoppedCaption, DialogRect(307, 15, 50, 14), &CKeloDlg::ToggleStopwatch);

  // A group box is only a frame with its title set into the top edge, kept beneath the
  // controls it surrounds so it never takes their clicks.
  for (QGroupBox* group : {basketGroup, lineGroup, timerGroup}) {
    group->setStyleSheet(QStringLiteral(
        "QGroupBox { border: 1px solid palette(mid); border-radius: 2px; margin-top: 6px; }"
        "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left;"
        " left: 6px; padding: 0px 2px; }"));
    group->lower();
  }

  // The time label keeps its template place but grows, up to the timer button, to the width
  // its longest text needs: the digits of this font are wider, against its letters, than the
  // template's box allows for, so even in the font's own dialog units the box is a few pixels
  // short of "00:00:00.000".
  const int labelRoom = timerButton_->x() - timeLabel_->x();
  const int labelWidth = timeLabel_->fontMetrics().horizontalAdvance(Utf8("00:00:00.000")) + 2;
  timeLabel_->resize(std::clamp(labelWidth, timeLabel_->width(), labelRoom), timeLabel_->height());

  setTabOrder(init, add);
  setTabOrder(add, allOn);
  setTabOrder(allOn, allOff);
  setTabOrder(allOff, timerButton_);
}

QWidget* CKeloDlg::GetDlgItem(int id) const {
  const auto found = controls_.find(id);
  return found == controls_.end() ? nullptr : found->second;
}

bool CKeloDlg::OnInitDialog() {
  // The About entry lives in the context menu (contextMenuEvent): X11 windows have no system
  // menu a program can extend.
  setWindowIcon(icon);

  {
    std::lock_guard lock(sceneLock);
    scene_.view.margin = {80, 150};
    scene_.view.position = {30, 80};
    scene_.view.area = {15.0, 8.0};
    scene_.view.scale = 0.01;
  }

  const ConfigDocument document = ReadConfigDocument(configPath_);
  if (document.error != ConfigError::kNone) {
    ShowConfigError(document.error);
    return false;
  }
  // A wrongly typed value in the window section is as unusable as an unreadable file.
  if (const ConfigError error = LoadViewSettings(scene_, sceneLock, document.root, *this);
      error != ConfigError::kNone) {
    ShowConfigError(error);
    return false;
  }
  ShowConfigError(LoadConveyorLines(scene_, sceneLock, configPath_));
  ShowConfigError(ResetBaskets(scene_, sceneLock, configPath_));
  PrepareMotionEngine();
  StartRefreshPump();

  // The first button in tab order has the focus when the window opens.
  if (QWidget* first = GetDlgItem(IDC_INIT)) first->setFocus();
  return true;
}

void CKeloDlg::ShowConfigError(ConfigError error) {
  if (error == ConfigError::kNone) return;
  const std::string_view message = ConfigErrorMessage(error);
  showMessage_(this, QString::fromUtf8(message.data(), static_cast<qsizetype>(message.size())));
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
  // original platform makes: a configuration may ask for any size, and a window of millions
  // of pixels per side could not even be drawn.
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
  switch (id & 0xFFF0) {
    case IDM_ABOUTBOX: {
      CAboutDlg about(this);
      about.exec();
      return;
    }
    case SC_CLOSE:
      close();
      return;
    case SC_MINIMIZE:
      showMinimized();
      return;
    case SC_RESTORE:
      showNormal();
      return;
    default:
      return;  // nothing else of the window system's commands applies here
  }
}

void CKeloDlg::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  const QAction* about = menu.addAction(Utf8(kAboutEntryText));
  if (menu.exec(event->globalPos()) == about) OnSysCommand(IDM_ABOUTBOX, 0);
}

bool CKeloDlg::event(QEvent* event) {
  AcceptPostsTo(this);
  if (event->type() == PostedCallEvent()) {
    static_cast<PostedCall*>(event)->Run();
    return true;
  }
  if (event->type() == WM_SCENE_REFRESH) {
    OnSceneRefresh(0, 0);
    return true;
  }
  return QDialog::event(event);
}

// --- Commands -------------------------------------------------------------------------------

void CKeloDlg::OnResetBaskets() {
  ShowConfigError(ResetBaskets(scene_, sceneLock, configPath_));
  PrepareMotionEngine();
}

void CKeloDlg::OnAddBasket() {
  ShowConfigError(AddBasket(scene_, sceneLock, configPath_));
  PrepareMotionEngine();
}

// The engine's index is brought up to date here, after a load, so that the ticks of the
// frames allocate nothing.
void CKeloDlg::PrepareMotionEngine() {
  std::lock_guard lock(sceneLock);
  motionEngine_.Prepare(scene_);
}

void CKeloDlg::OnAllOn() {
  {
    std::lock_guard lock(sceneLock);
    for (ConveyorLine& line : scene_.lines) line.running = 1;
  }
  if (!scene_.stopwatchRunning) ToggleStopwatch();
}

void CKeloDlg::OnAllOff() {
  {
    std::lock_guard lock(sceneLock);
    for (ConveyorLine& line : scene_.lines) line.running = 0;
  }
  if (scene_.stopwatchRunning) ToggleStopwatch();
}

bool CKeloDlg::OnLButtonUp(unsigned /*flags*/, QPoint point) {
  std::lock_guard lock(sceneLock);
  const ViewSettings& view = scene_.view;
  // In 64 bits: a position from the file may lie anywhere in the 32-bit range.
  const double dx = static_cast<double>(int64_t{point.x()} - view.position.x);
  const double dy = static_cast<double>(int64_t{point.y()} - view.position.y);
  // The bounds are the window's outer size before its truncation, so a release in the
  // margin right of or below the drawing still counts.
  if (dx < 0 || dx > view.area.x / view.scale + view.margin.x) return false;
  if (dy < 0 || dy > view.area.y / view.scale + view.margin.y) return false;

  // Every line whose frame rectangle holds the point, edges included, drawn or not.
  for (ConveyorLine& line : scene_.lines) {
    const Point3& p = line.position;
    const Point3& s = line.size;
    const bool insideX = p.x / view.scale <= dx && dx <= (p.x + s.x) / view.scale;
    const bool insideY = p.y / view.scale <= dy && dy <= (p.y + s.y) / view.scale;
    if (insideX && insideY) line.running = line.running == 0 ? 1 : 0;
  }
  return true;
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
  const QPoint point = event->position().toPoint();
  if (OnLButtonUp(static_cast<unsigned>(event->buttons()), point)) {
    QDialog::mouseReleaseEvent(event);
  } else {
    event->accept();  // outside the bounds: ignored altogether
  }
}

// --- Frames ---------------------------------------------------------------------------------

bool CKeloDlg::ComposeLatestFrame() {
  std::lock_guard lock(sceneLock);
  QImage frame = ComposeFrame(scene_, motionEngine_, clock_);
  if (frame.isNull()) return false;  // a lost frame: the window keeps its picture
  const QPoint position(PresentableCoordinate(scene_.view.position.x), PresentableCoordinate(scene_.view.position.y));
  // Replaced while sceneLock is still held, so frames reach the window in tick order.
  std::lock_guard frameGuard(frameLock_);
  latestFrame_ = std::move(frame);
  latestFramePosition_ = position;
  return true;
}

QRect CKeloDlg::LatestFrameRect() const {
  std::lock_guard frameGuard(frameLock_);
  return latestFrame_.isNull() ? QRect() : QRect(latestFramePosition_, latestFrame_.size());
}

void CKeloDlg::RenderScene() {
  if (!ComposeLatestFrame()) return;
  if (QThread::currentThread() == thread()) {
    PresentFrame();
    return;
  }
  // Widgets belong to the user-interface thread. The call is dropped with the dialog if it
  // arrives too late, and the dialog joins this thread before it goes away.
  PostToWindow([this] { PresentFrame(); });
}

void CKeloDlg::PostToWindow(std::function<void()> call) {
  QEvent* const posted = new PostedCall(std::move(call));
  AnnouncePostTo(this);
  QCoreApplication::postEvent(this, posted);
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
  if (!framePending_ && (frameRect.isNull() || event->region().intersects(frameRect))) {
    ComposeLatestFrame();
  }
  framePending_ = false;

  QImage frame;
  QPoint position;
  {
    std::lock_guard frameGuard(frameLock_);
    frame = latestFrame_;
    position = latestFramePosition_;
  }
  if (frame.isNull()) return;
  QPainter painter(this);
  painter.drawImage(position, frame);
  presentedRect_ = QRect(position, frame.size());
}

// --- Threads --------------------------------------------------------------------------------

void CKeloDlg::StartRefreshPump() {
  scene_.refreshRunning = true;
  try {
    refreshThread_ = std::thread(&CKeloDlg::RefreshThreadProc, this);
  } catch (const std::system_error&) {
    scene_.refreshRunning = false;  // no pump: frames come from repaints and the stopwatch
  }
}

void CKeloDlg::RefreshThreadProc() {
  while (scene_.refreshRunning) {
    // One request at a time: when frames take longer than the period, requests would
    // otherwise pile up in the event queue without bound and the window would fall ever
    // further behind its input.
    if (!refreshPending_.exchange(true)) {
      QEvent* const request = new QEvent(WM_SCENE_REFRESH);
      AnnouncePostTo(this);
      QCoreApplication::postEvent(this, request);
    }
    if (SleepUnlessClosing(kRefreshPeriod)) return;
  }
}

int CKeloDlg::OnSceneRefresh(uintptr_t /*wParam*/, intptr_t /*lParam*/) {
  refreshPending_ = false;
  if (!closing_) RenderScene();
  return 1;
}

void CKeloDlg::ToggleStopwatch() {
  const bool start = !scene_.stopwatchRunning;
  if (start && closing_) return;  // no new thread once the window is going away
  // A new run is numbered before the flag is set, so a thread of an earlier run that wakes
  // in between never takes the new run for its own.
  const uint64_t run = start ? ++stopwatchRun_ : stopwatchRun_.load();
  scene_.stopwatchRunning = start;
  timerButton_->setText(Utf8(start ? kTimerRunningCaption : kTimerStoppedCaption));
  if (!start) return;  // the thread ends by itself at its next check

  ReapFinishedStopwatchThreads();
  auto finished = std::make_shared<std::atomic<bool>>(false);
  try {
    std::thread thread([this, run, finished] {
      StopwatchThreadProc(run);
      *finished = true;
    });
    stopwatchThreads_.push_back({std::move(thread), std::move(finished)});
  } catch (const std::system_error&) {
    // The caption already reads "停计(&T)" and the label keeps its text; the next press
    // stops the stopwatch as usual.
  }
}

void CKeloDlg::StopwatchThreadProc(uint64_t run) {
  const int32_t start = clock_.ProcessClock();
  const auto serving = [this, run] { return scene_.stopwatchRunning && stopwatchRun_ == run; };
  if (!serving()) return;  // stopped (or restarted) before this thread began
  do {
    const uint32_t elapsed = ProcessClockDifference(start, clock_.ProcessClock());
    const QString text = QString::fromStdString(FormatStopwatchTime(elapsed));
    PostToWindow([this, run, text] { SetTimeLabel(run, text); });
    RenderScene();
    if (SleepUnlessClosing(kStopwatchPeriod)) return;
  } while (serving());
}

void CKeloDlg::SetTimeLabel(uint64_t run, const QString& text) {
  // A late text of an earlier run never overwrites the time of the current one.
  if (run != stopwatchRun_) return;
  timeLabel_->setText(text);
}

void CKeloDlg::ReapFinishedStopwatchThreads() {
  // A finished thread is joined at once; the others go on to their next check.
  const auto done = [](StopwatchThread& worker) {
    if (!*worker.finished) return false;
    worker.thread.join();
    return true;
  };
  stopwatchThreads_.erase(std::remove_if(stopwatchThreads_.begin(), stopwatchThreads_.end(), done),
                          stopwatchThreads_.end());
}

bool CKeloDlg::SleepUnlessClosing(std::chrono::milliseconds duration) {
  std::unique_lock lock(closingLock_);
  return closingSignal_.wait_for(lock, duration, [this] { return closingForThreads_; });
}

void CKeloDlg::StopThreads() {
  closing_ = true;
  scene_.stopwatchRunning = false;  // closing the window stops the stopwatch
  scene_.refreshRunning = false;
  {
    std::lock_guard lock(closingLock_);
    closingForThreads_ = true;
  }
  closingSignal_.notify_all();
  // None of these threads waits for this one, so the joins end within one frame.
  if (refreshThread_.joinable()) refreshThread_.join();
  for (StopwatchThread& worker : stopwatchThreads_) {
    if (worker.thread.joinable()) worker.thread.join();
  }
  stopwatchThreads_.clear();
}

void CKeloDlg::done(int result) {
  StopThreads();
  QDialog::done(result);
}

}  // namespace kelo
