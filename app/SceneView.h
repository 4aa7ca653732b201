#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QWidget>

#include "core/SimulationCore.h"

class QScrollBar;

namespace kelo {

class FrameComposer;

// The top view of the scene in the main window: it covers the window's whole client area
// beneath the controls, shows the newest frame at ViewSettings.position, scrolls the drawing
// when it reaches beyond the window, and switches the lines a left-button release falls on.
// Its coordinates are the window's client coordinates.
//
// Frames come from a FrameComposer of its own; only the user-interface thread touches the view.
class SceneView : public QWidget {
  Q_OBJECT

 public:
  // core must outlive the view. window is the main window, whose client area the view covers.
  SceneView(SimulationCore& core, QWidget* window);
  ~SceneView() override;

  SceneView(const SceneView&) = delete;
  SceneView& operator=(const SceneView&) = delete;

  // One frame: a motion tick and the drawing of what the window shows, composed on the
  // composer's thread and shown when it arrives.
  void RenderScene();
  // No frame is composed once this returns: the window is closing.
  void StopRendering();

  // Fits the view to the window's client area and the scroll bars to the drawing: call it when
  // either changes size.
  void LayOutDrawing();

  // A left-button release at point (client coordinates) switches every line whose frame
  // rectangle holds it. False when the release lies outside the bounds and is ignored.
  bool OnLButtonUp(unsigned flags, QPoint point);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void PresentFrame(const QImage& image, QPoint origin);
  // Where the newest frame goes in the view, or an empty rectangle without one.
  QRect LatestFrameRect() const;

  SimulationCore& core_;
  FrameComposer* composer_ = nullptr;
  // The window's own scroll bars, above its controls as the window system's would be.
  QScrollBar* horizontalScroll_ = nullptr;
  QScrollBar* verticalScroll_ = nullptr;

  // What of the client area the drawing can be seen in, in unscrolled client coordinates: the
  // scroll bars' offset and the area they leave.
  QRect viewport_;
  QImage latestFrame_;
  QPoint latestFrameOrigin_;   // where it goes, in unscrolled client coordinates
  bool framePending_ = false;  // a composed frame awaits painting
  QRect presentedRect_;        // where the last frame was painted
};

}  // namespace kelo
