#include "app/SceneView.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>

#include "app/FrameComposer.h"
#include "render/FrameRegion.h"

namespace kelo {

SceneView::SceneView(SimulationCore& core, QWidget* window)
    : QWidget(window), core_(core), composer_(new FrameComposer(core, this)) {
  setObjectName("sceneView");
  lower();  // beneath every control of the window
  horizontalScroll_ = new QScrollBar(Qt::Horizontal, window);
  verticalScroll_ = new QScrollBar(Qt::Vertical, window);
  for (QScrollBar* bar : {horizontalScroll_, verticalScroll_}) {
    bar->setObjectName(bar == horizontalScroll_ ? "IDC_HSCROLL" : "IDC_VSCROLL");
    bar->hide();
    bar->setFocusPolicy(Qt::NoFocus);  // the buttons keep the keyboard
    connect(bar, &QScrollBar::valueChanged, this, &SceneView::LayOutDrawing);
  }
  connect(composer_, &FrameComposer::FrameComposed, this, &SceneView::PresentFrame);
  LayOutDrawing();
}

// The composer's thread hands its frames to this view: it ends before the view goes away.
SceneView::~SceneView() { StopRendering(); }

void SceneView::RenderScene() { composer_->Request(viewport_); }

void SceneView::StopRendering() { composer_->Stop(); }

// The drawing keeps its place in the client area, shifted by the scroll bars; they appear only
// when the drawing reaches beyond the window, and then reach exactly to its far edges.
void SceneView::LayOutDrawing() {
  setGeometry(parentWidget()->rect());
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
  viewport_ = QRect(horizontalScroll_->value(), verticalScroll_->value(), shownWidth, shownHeight);
  update();
}

bool SceneView::OnLButtonUp(unsigned /*flags*/, QPoint point) {
  // The lines are where the unscrolled drawing has them.
  return core_.ToggleLinesAt(int64_t{point.x()} + viewport_.x(), int64_t{point.y()} + viewport_.y());
}

void SceneView::mousePressEvent(QMouseEvent* event) {
  // Taken, so the release comes here too; only the release toggles lines.
  if (event->button() == Qt::LeftButton) {
    event->accept();
    return;
  }
  QWidget::mousePressEvent(event);
}

void SceneView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QWidget::mouseReleaseEvent(event);
    return;
  }
  if (OnLButtonUp(static_cast<unsigned>(event->buttons()), event->position().toPoint())) {
    QWidget::mouseReleaseEvent(event);  // passed on to the window
  } else {
    event->accept();  // outside the bounds: ignored altogether
  }
}

void SceneView::PresentFrame(const QImage& image, QPoint origin) {
  latestFrame_ = image;
  latestFrameOrigin_ = origin;
  framePending_ = true;
  update(LatestFrameRect().united(presentedRect_));
}

QRect SceneView::LatestFrameRect() const {
  if (latestFrame_.isNull()) return {};
  return QRect(latestFrameOrigin_ - viewport_.topLeft(), latestFrame_.size());
}

void SceneView::paintEvent(QPaintEvent* event) {
  // A repaint the window system asks for (expose, resize, restore, scroll) renders a frame of
  // its own; one that presents a composed frame, or repaints a control, does not.
  const QRect shownRect = LatestFrameRect();
  const bool asked = !framePending_ && (shownRect.isNull() || event->region().intersects(shownRect));
  framePending_ = false;
  if (asked) RenderScene();
  const QRect frameRect = LatestFrameRect();
  if (frameRect.isNull()) return;
  QPainter painter(this);
  painter.drawImage(frameRect.topLeft(), latestFrame_);
  presentedRect_ = frameRect;
}

}  // namespace kelo
