#include "render/SceneRenderer.h"

#include "render/FlowMarks.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "render/Canvas.h"
#include "scene/Numeric.h"
#include "scene/Scene.h"

namespace kelo {

namespace {

// Top-left corner of the first coordinate-list entry, and the steps between entries (down a
// column of five) and between columns; bitmap pixels, independent of the scene.
constexpr int64_t kListLeft = 110;
constexpr int64_t kListTop = 100;
constexpr int64_t kListRowStep = 20;
constexpr int64_t kListColumnStep = 280;
constexpr size_t kListColumnLength = 5;

// The text of one number or one coordinate-list entry. Numbers are formatted without the C
// locale (which Qt sets from the environment), so the decimal separator is always a full
// stop. The longest entry, three coordinates near the double maximum in fixed notation
// (317 characters each) and a 20-digit number, fits with room to spare.
class TextBuffer {
 public:
  void Clear() { size_ = 0; }
  void Append(std::string_view text) {
    const size_t n = std::min(text.size(), sizeof(data_) - size_);
    std::copy_n(text.data(), n, data_ + size_);
    size_ += n;
  }
  void Append(size_t number) { Advance(std::to_chars(data_ + size_, data_ + sizeof(data_), number)); }
  // Fixed notation with six digits after the point, as printf's "%f".
  void AppendFixed(double value) {
    Advance(std::to_chars(data_ + size_, data_ + sizeof(data_), value, std::chars_format::fixed, 6));
  }
  std::string_view View() const { return {data_, size_}; }

 private:
  void Advance(std::to_chars_result result) {
    if (result.ec == std::errc()) size_ = static_cast<size_t>(result.ptr - data_);
  }

  char data_[1024];
  size_t size_ = 0;
};

// Whether basket i stands elsewhere than where the previous frame drew it. A distance of
// exactly kEpsilon counts as moved. A basket without an entry in lastDrawn counts as moved.
bool HasMoved(const Scene& scene, size_t i, const Point3& c) {
  if (i >= scene.lastDrawn.size()) return true;
  const Point3& l = scene.lastDrawn[i];
  const double d = std::sqrt((l.x - c.x) * (l.x - c.x) + (l.y - c.y) * (l.y - c.y) + (l.z - c.z) * (l.z - c.z));
  return !(d < kEpsilon);
}

void DrawBasket(Canvas& dc, const Basket& basket, size_t i, bool moved, double s, TextBuffer& text) {
  const Point3& c = basket.position;
  const double h = basket.size * 0.5;
  const int32_t left = TruncateToInt32((c.x - h) / s);
  const int32_t top = TruncateToInt32((c.y - h) / s);
  const int32_t right = TruncateToInt32((c.x + h) / s);
  const int32_t bottom = TruncateToInt32((c.y + h) / s);
  dc.SelectPen(kBlack);
  dc.EllipseInRectangle(left, top, right, bottom);

  text.Clear();
  text.Append(i + 1);  // its place in the list, not its id
  dc.SetTextColor(moved ? kGreen : kRed);
  dc.TextOut(TruncateToInt32(c.x / s - 5), TruncateToInt32(c.y / s - 8), text.View());
  dc.SetTextColor(kBlack);
}

// Entry i of the coordinate list: columns of five entries. Entries right of the image are
// not drawn; as the columns only move right, the list stops at the first of them.
void DrawCoordinateList(Canvas& dc, const Scene& scene, TextBuffer& text) {
  const size_t listed = std::min(scene.baskets.size(), static_cast<size_t>(std::max(scene.view.showLine, 0)));
  for (size_t i = 0; i < listed; ++i) {
    const int64_t x = kListLeft + kListColumnStep * static_cast<int64_t>(i / kListColumnLength);
    const int64_t y = kListTop + kListRowStep * static_cast<int64_t>(i % kListColumnLength);
    if (x >= dc.FrameWidth()) break;
    const Point3& c = scene.baskets[i].position;
    text.Clear();
    text.Append("LK");
    text.Append(i + 1);
    text.Append(" x:");
    text.AppendFixed(c.x);
    text.Append("  y:");
    text.AppendFixed(c.y);
    text.Append("  z:");
    text.AppendFixed(c.z);
    dc.TextOut(static_cast<int32_t>(x), static_cast<int32_t>(y), text.View());
  }
}

// What the canvas holds when the lines are drawn: anything, or white all over.
enum class Underneath { kAnything, kWhite };

void DrawLines(Canvas& dc, const Scene& scene, Underneath underneath) {
  if (scene.lines.empty()) return;
  const double s = scene.view.scale;
  const PenScope restorePen(dc, kBlack);

  // Every frame first, so strokes and names always lie over them.
  std::vector<Box> frames;
  for (const ConveyorLine& line : scene.lines) {
    if (line.frame != 1) continue;
    const Point3& p = line.position;
    frames.push_back({TruncateToInt32(p.x / s), TruncateToInt32(p.y / s), TruncateToInt32((p.x + line.size.x) / s),
                      TruncateToInt32((p.y + line.size.y) / s)});
  }
  if (underneath == Underneath::kWhite) {
    dc.RectanglesOnWhite(frames);
  } else {
    for (const Box& frame : frames) dc.Rectangle(frame.left, frame.top, frame.right, frame.bottom);
  }

  for (const ConveyorLine& line : scene.lines) {
    const Point3& p = line.position;
    dc.SelectPen(line.running == 1 ? kGreen : kRed);  // the state the user asked for
    dc.MoveTo(TruncateToInt32((line.start.x + p.x) / s), TruncateToInt32((line.start.y + p.y) / s));
    dc.LineTo(TruncateToInt32((line.end.x + p.x) / s), TruncateToInt32((line.end.y + p.y) / s));
    dc.SelectPen(kBlack);
    // 8 pixels left of and above the frame's centre, whether or not the frame is drawn.
    dc.TextOut(TruncateToInt32((line.size.x * 0.5 + p.x) / s - 8), TruncateToInt32((line.size.y * 0.5 + p.y) / s - 8),
               line.name);
  }
}

}  // namespace

void DrawConveyorLines(Canvas& dc, const Scene& scene) { DrawLines(dc, scene, Underneath::kAnything); }

void DrawBaskets(Canvas& dc, const Scene& scene) {
  if (scene.baskets.empty()) return;
  const double s = scene.view.scale;
  const PenScope restorePen(dc, kBlack);
  TextBuffer text;

  // Each basket whole before the next, so a later basket covers an earlier one.
  for (size_t i = 0; i < scene.baskets.size(); ++i) {
    DrawBasket(dc, scene.baskets[i], i, HasMoved(scene, i, scene.baskets[i].position), s, text);
  }

  // Last, so the list lies over everything else.
  DrawCoordinateList(dc, scene, text);
}

std::optional<QSize> FrameSize(const ViewSettings& view) {
  const PictureSize size = PictureSizeOf(view);
  if (FitOf(size) != PictureFit::kDrawable) return std::nullopt;
  return QSize(size.width, size.height);
}

void DrawScene(Canvas& dc, const Scene& scene) {
  dc.FillSolid(0, 0, dc.FrameWidth(), dc.FrameHeight(), kWhite);
  DrawSceneContents(dc, scene);
}

void DrawSceneContents(Canvas& dc, const Scene& scene) {
  DrawLines(dc, scene, Underneath::kWhite);
  DrawFlowMarks(dc, scene);
  DrawBaskets(dc, scene);
}

}  // namespace kelo
