#include "render/TextStamp.h"

#include <QImage>
#include <QPainter>

#include <functional>
#include <optional>
#include <string>
#include <unordered_map>

namespace kelo {

namespace {

// Colours no text is drawn in by the program, to tell the glyph pixels from the rest.
constexpr QRgb kBackdrop = 0xFF123456;
constexpr QRgb kInk = 0xFFFEDCBA;
// About 11,000 stamps for the largest layouts measured (numbers and names), a few hundred
// bytes each.
constexpr std::size_t kMaxStamps = std::size_t{1} << 16;

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

struct StampCache {
  std::mutex mutex;
  QString fontKey;
  // No value: the text's drawing cannot be replayed as a stamp.
  std::unordered_map<std::string, std::optional<TextStamp>, TextHash, std::equal_to<>> stamps;
};

StampCache& Cache() {
  static StampCache cache;
  return cache;
}

// Draws the text as Canvas::TextOut lets Qt draw it, on a backdrop with a margin of a line
// height all round, and reads back which pixels turned into ink. A pixel of any other colour,
// or ink on the backdrop's border (where the glyphs might have been cut off), means the
// drawing is not a plain stamp.
std::optional<TextStamp> MakeStamp(const QFont& font, const QFontMetrics& metrics, std::string_view utf8) {
  const QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
  TextStamp stamp;
  stamp.cellWidth = metrics.horizontalAdvance(text);
  stamp.cellHeight = metrics.height();
  const int margin = std::max(stamp.cellHeight, 8);
  QImage scratch(stamp.cellWidth + 2 * margin, stamp.cellHeight + 2 * margin, QImage::Format_RGB32);
  if (scratch.isNull()) return std::nullopt;
  scratch.fill(kBackdrop);
  {
    QPainter painter(&scratch);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::TextAntialiasing, false);
    painter.setFont(font);
    painter.setPen(QColor::fromRgb(kInk));
    painter.drawText(QPoint(margin, margin + metrics.ascent()), text);
  }
  const int w = scratch.width();
  const int h = scratch.height();
  for (int y = 0; y < h; ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(scratch.constScanLine(y));
    for (int x = 0; x < w;) {
      if (row[x] == kBackdrop) {
        ++x;
        continue;
      }
      if (y == 0 || y == h - 1) return std::nullopt;
      const int first = x;
      while (x < w && row[x] == kInk) ++x;
      if (x == first || first == 0 || x == w) return std::nullopt;  // not ink, or at the border
      stamp.glyphRuns.push_back({first - margin, y - margin, x - first});
    }
  }
  return stamp;
}

}  // namespace

TextStampLookup::TextStampLookup(const QFont& font, const QString& fontKey, const QFontMetrics& metrics,
                                 std::string_view utf8) {
  if (utf8.size() > kMaxStampedTextBytes) return;
  StampCache& cache = Cache();
  lock_ = std::unique_lock<std::mutex>(cache.mutex);
  if (cache.fontKey != fontKey) {
    cache.stamps.clear();
    cache.fontKey = fontKey;
  }
  auto found = cache.stamps.find(utf8);
  if (found == cache.stamps.end()) {
    if (cache.stamps.size() >= kMaxStamps) cache.stamps.clear();
    found = cache.stamps.emplace(std::string(utf8), MakeStamp(font, metrics, utf8)).first;
  }
  if (found->second.has_value()) stamp_ = &*found->second;
}

}  // namespace kelo
