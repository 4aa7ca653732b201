/*
 * Keeps running occupancy and tick counts for each conveyor line, once for the whole measured
 * window and once for the open interval. Moves and ticks go into both sets as they come; closing
 * an interval writes its rows if wanted and restarts only the interval set. Ticks still pending
 * for an interval must be added before it is closed, or they fall into the next one.
 */
#include "cli/LineFigures.h"

#include "cli/Report.h"

namespace kelo {

namespace {

// No ticks counted gives kNoValue rather than a division by zero.
double Fraction(int64_t part, int64_t all) {
  return all > 0 ? static_cast<double>(part) / static_cast<double>(all) : kNoValue;
}

// A CSV field of a name: quoted, quotes doubled, when it holds a comma, a quote or a line break.
void AppendCsvText(const std::string& text, std::string& out) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) {
    out += text;
    return;
  }
  out += '"';
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

// A number as the report writes it; nothing for no value.
void AppendCsvFigure(double value, std::string& out) {
  // NaN is the one value unequal to itself; its field stays empty, but the caller still writes the
  // commas, so the columns keep their places.
  if (value == value) out += JsonNumber(value);
}

}  // namespace

LineTally::LineTally(const std::vector<int32_t>& basketsOnLines, double windowStart)
    : onLine_(basketsOnLines), wholeCounts_(basketsOnLines.size()), intervalCounts_(basketsOnLines.size()) {
  whole_.reserve(onLine_.size());
  interval_.reserve(onLine_.size());
  for (const int32_t baskets : onLine_) {
    whole_.emplace_back(windowStart, static_cast<double>(baskets));
    interval_.emplace_back(windowStart, static_cast<double>(baskets));
  }
}

void LineTally::Move(int from, int to, double now, bool counted) {
  for (const auto& [line, change] : {std::pair{from, -1}, std::pair{to, 1}}) {
    if (line < 0 || static_cast<std::size_t>(line) >= onLine_.size()) continue;
    const auto l = static_cast<std::size_t>(line);
    onLine_[l] += change;
    whole_[l].Set(now, static_cast<double>(onLine_[l]));
    interval_[l].Set(now, static_cast<double>(onLine_[l]));
  }
  // Only moves from one line to another count as left and entered; baskets appearing or
  // disappearing change the occupancy alone.
  if (!counted || from < 0 || to < 0) return;
  for (std::vector<Counts>* counts : {&wholeCounts_, &intervalCounts_}) {
    if (static_cast<std::size_t>(from) < counts->size()) ++(*counts)[static_cast<std::size_t>(from)].left;
    if (static_cast<std::size_t>(to) < counts->size()) ++(*counts)[static_cast<std::size_t>(to)].entered;
  }
}

void LineTally::AddTicks(int line, BasketOutcome outcome, int64_t ticks) {
  // The caller's count is zero or negative for a stretch that ends before the measured window
  // begins, and such a stretch must not be subtracted.
  if (line < 0 || static_cast<std::size_t>(line) >= onLine_.size() || ticks <= 0) return;
  for (Counts* counts : {&wholeCounts_[static_cast<std::size_t>(line)], &intervalCounts_[static_cast<std::size_t>(line)]}) {
    // Paused and standing ticks count here alone, so the two fractions may sum to less than 1: of
    // 100 ticks, 60 moved and 30 held give 0.6 and 0.3.
    counts->all += ticks;
    if (outcome == BasketOutcome::kMoved) counts->moving += ticks;
    if (outcome == BasketOutcome::kHeld) counts->held += ticks;
  }
}

void LineTally::CloseInterval(double start, double end, const std::vector<std::string>& names, std::string* csv) {
  for (std::size_t l = 0; l < onLine_.size(); ++l) {
    if (csv != nullptr) {
      const LineFigures figures = FiguresOf(interval_[l], intervalCounts_[l], end);
      const Counts& counts = intervalCounts_[l];
      std::string& out = *csv;
      out += JsonNumber(start) + ',' + JsonNumber(end) + ',' + std::to_string(l) + ',';
      AppendCsvText(l < names.size() ? names[l] : std::string(), out);
      out += ',' + std::to_string(counts.entered) + ',' + std::to_string(counts.left) + ',';
      AppendCsvFigure(figures.meanBaskets, out);
      out += ',';
      AppendCsvFigure(figures.maxBaskets, out);
      out += ',';
      AppendCsvFigure(figures.movedFraction, out);
      out += ',';
      AppendCsvFigure(figures.heldFraction, out);
      out += '\n';
    }
    // The next interval opens with the baskets on the line now, since a basket that stays put
    // causes no further Move to report it. This runs without a CSV too.
    interval_[l] = TimeAverage(end, static_cast<double>(onLine_[l]));
    intervalCounts_[l] = Counts{};
  }
}

LineFigures LineTally::Whole(std::size_t line, double end) const {
  if (line >= onLine_.size()) return {};
  return FiguresOf(whole_[line], wholeCounts_[line], end);
}

LineFigures LineTally::FiguresOf(const TimeAverage& occupancy, const Counts& counts, double end) {
  const TimeSummary summary = occupancy.Summarize(end);
  return {summary.mean, summary.max, Fraction(counts.moving, counts.all), Fraction(counts.held, counts.all)};
}

std::string LineTally::CsvHeader() {
  return "start_s,end_s,line,name,entered,left,mean_baskets,max_baskets,moved_fraction,held_fraction\n";
}

}  // namespace kelo
