#include "render/TextStamp.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace kelo {

namespace {

// Colours no text is drawn in by the program, to tell the glyph pixels from the rest.
constexpr QRgb kBackdrop = 0xFF123456;
constexpr QRgb kInk = 0xFFFEDCBA;
// About 11,000 stamps for the largest layouts measured (numbers and names), a few hundred
// bytes each; numbers count with every entry up to the largest one seen.
constexpr std::size_t kMaxStamps = std::size_t{1} << 17;

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

// Basket numbers are most of the texts of a large frame, drawn in ascending order: kept in an
// array indexed by the number, they are found without hashing and, frame after frame, in the
// order they lie in memory.
constexpr uint32_t kMaxIndexedNumber = 99'999;

struct StampCache {
  std::mutex mutex;
  QString fontKey;
  uint64_t fontGeneration = 1;  // counts the changes of fontKey; never 0
  // No value: the text's drawing cannot be replayed as a stamp.
  std::unordered_map<std::string, std::optional<TextStamp>, TextHash, std::equal_to<>> stamps;
  // By number, for texts that are a decimal number from 1 to kMaxIndexedNumber written without
  // leading zeros; made is false until the number's stamp has been made.
  struct NumberStamp {
    bool made = false;
    std::optional<TextStamp> stamp;
  };
  std::vector<NumberStamp> numbers;

  std::size_t Size() const { return stamps.size() + numbers.size(); }
  void Clear() {
    stamps.clear();
    numbers.clear();
  }
};

// The number the text spells, or 0 when it is not such a number.
uint32_t IndexedNumber(std::string_view text) {
  if (text.empty() || text.size() > 5 || text[0] == '0') return 0;
  uint32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  return value <= kMaxIndexedNumber ? value : 0;
}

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
  const int margin = TextInkMargin(stamp.cellHeight);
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
      const int dx = first - margin;
      const int dy = y - margin;
      const int length = x - first;
      if (dx > INT16_MAX || dx < INT16_MIN || dy > INT8_MAX || dy < INT8_MIN || length > UINT8_MAX) {
        return std::nullopt;  // a text too large for a stamp
      }
      stamp.glyphRuns.push_back({static_cast<int16_t>(dx), static_cast<int8_t>(dy), static_cast<uint8_t>(length)});
    }
  }
  stamp.right = stamp.cellWidth;
  stamp.bottom = stamp.cellHeight;
  for (const TextStamp::Run& run : stamp.glyphRuns) {
    stamp.left = std::min<int32_t>(stamp.left, run.dx);
    stamp.top = std::min<int32_t>(stamp.top, run.dy);
    stamp.right = std::max<int32_t>(stamp.right, run.dx + run.length);
    stamp.bottom = std::max<int32_t>(stamp.bottom, run.dy + 1);
  }
  const bool glyphsInCells = stamp.left == 0 && stamp.top == 0 && stamp.right == stamp.cellWidth &&
                             stamp.bottom == stamp.cellHeight;
  if (glyphsInCells && stamp.cellWidth <= kMaxCellBitsWidth) {
    stamp.cellBits.assign(static_cast<std::size_t>(stamp.cellHeight), 0);
    for (const TextStamp::Run& run : stamp.glyphRuns) {
      for (int k = 0; k < run.length; ++k) stamp.cellBits[static_cast<std::size_t>(run.dy)] |= uint64_t{1} << (run.dx + k);
    }
  }
  return stamp;
}

}  // namespace

TextStampLookup::TextStampLookup(const QFont& font, const QString& fontKey, const QFontMetrics& metrics,
                                 std::string_view utf8, uint64_t* fontGeneration) {
  if (utf8.size() > kMaxStampedTextBytes) return;
  StampCache& cache = Cache();
  lock_ = std::unique_lock<std::mutex>(cache.mutex);
  if (fontGeneration == nullptr || *fontGeneration != cache.fontGeneration) {
    if (cache.fontKey != fontKey) {
      cache.Clear();
      cache.fontKey = fontKey;
      ++cache.fontGeneration;
    }
    if (fontGeneration != nullptr) *fontGeneration = cache.fontGeneration;
  }
  if (const uint32_t number = IndexedNumber(utf8); number != 0) {
    if (number >= cache.numbers.size()) {
      if (cache.Size() + (number + 1 - cache.numbers.size()) > kMaxStamps) cache.Clear();
      cache.numbers.resize(number + 1);
    }
    StampCache::NumberStamp& entry = cache.numbers[number];
    if (!entry.made) {
      entry.stamp = MakeStamp(font, metrics, utf8);
      entry.made = true;
    }
    if (entry.stamp.has_value()) stamp_ = &*entry.stamp;
    return;
  }
  auto found = cache.stamps.find(utf8);
  if (found == cache.stamps.end()) {
    if (cache.Size() >= kMaxStamps) cache.Clear();
    found = cache.stamps.emplace(std::string(utf8), MakeStamp(font, metrics, utf8)).first;
  }
  if (found->second.has_value()) stamp_ = &*found->second;
}

}  // namespace kelo
