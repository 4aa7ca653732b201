/*
 * Turns the JSON report of a simulation run, with its command line, cycle times, picture and heat
 * grid, into one HTML page held in a string. FormatHtmlPage parses the report once and appends the
 * sections in page order; each helper reads its own members and returns finished markup. A chart
 * helper builds a QChart, adds the series, then the axes, and hands it to ChartFigure, which draws
 * it as inline SVG and uses it up. Where data is lacking, a section gives a short message or a
 * dash instead of failing. Texts from the report are escaped on the way in, by Escape or
 * AxisLabel.
 */
#include "htmlpage/HtmlPage.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <numeric>
#include <utility>

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QBuffer>
#include <QChart>
#include <QGraphicsScene>
#include <QHorizontalBarSeries>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QLegend>
#include <QLineSeries>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgGenerator>
#include <QValueAxis>

namespace kelo {

// A browser walks this list glyph by glyph, so Latin text takes the first family and Chinese
// characters fall through to a later one. The names are in double quotes, which suits a style
// element but would end a double-quoted style attribute early.
const char* const kPageFontFamilies =
    "\"DejaVu Sans\", \"WenQuanYi Micro Hei\", \"WenQuanYi Zen Hei\", \"Noto Sans CJK SC\", "
    "\"Noto Sans CJK TC\", \"Droid Sans Fallback\", sans-serif";

namespace {

// The family Qt draws the charts' texts with; the page's style gives the SVG texts the whole list.
const QString kChartFont = QStringLiteral("WenQuanYi Micro Hei");
// The figure.chart rule in Style repeats this width, so change both together. Two charts and the
// 16 pixel gap take 600 + 16 + 600 = 1216 pixels, which fits the body's maximum of 1240.
constexpr int kChartWidth = 600;   // pixels: two charts side by side in a page 1280 wide
constexpr int kChartHeight = 360;
constexpr int kTopLines = 20;      // bars of the line charts
constexpr int kHistogramBins = 12;
constexpr std::size_t kLabelChars = 32;  // a longer line name is cut short on an axis

// The series' colours, in order: marks in these colours are the data, everything else in a
// chart is its frame (grid, axes, texts).
const char* const kSeriesColors[] = {"#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd",
                                     "#8c564b", "#e377c2", "#7f7f7f", "#bcbd22", "#17becf"};
// The index wraps round the table of ten, so any index is valid and series 10 gets the colour of
// series 0 again.
QColor SeriesColor(std::size_t index) { return QColor(QLatin1String(kSeriesColors[index % std::size(kSeriesColors)])); }

// Makes a text fit for element content and for attributes in double quotes. A single quote is left
// as it is, so markup built here must keep to double quotes around attribute values.
QString Escape(const QString& text) { return text.toHtmlEscaped(); }
QString Escape(const std::string& text) { return Escape(QString::fromStdString(text)); }

// A figure of the report as the tables show it: whole numbers whole, others to six significant
// digits, no value as a dash.
QString Figure(const QJsonValue& value) {
  // Covers null and also a member that is absent, since a lookup in a QJsonObject then gives an
  // undefined value.
  if (!value.isDouble()) return QStringLiteral("\u2013");
  const double v = value.toDouble();
  // The bound keeps the cast to qint64 in range and the whole number exact in a double. So 12.0
  // shows as 12, 0.123456789 as 0.123457, and 1e15 itself takes the other branch and shows as
  // 1e+15.
  if (v == std::trunc(v) && std::fabs(v) < 1e15) return QString::number(static_cast<qint64>(v));
  return QString::number(v, 'g', 6);
}

// A name for an axis or a legend: the whole name, or its start and an ellipsis. Qt Charts
// takes its labels as rich text, so markup in a name is escaped to show as written.
QString AxisLabel(const QString& name) {
  // Escaping comes after the cut in both branches. Cutting an escaped name could split an entity
  // such as &amp; in two and would count its letters against the limit.
  if (static_cast<std::size_t>(name.size()) <= kLabelChars) return name.toHtmlEscaped();
  // Keeps 31 characters and adds the ellipsis, so a name of 40 comes out at exactly the limit of
  // 32.
  return (name.left(static_cast<qsizetype>(kLabelChars) - 1) + QChar(0x2026)).toHtmlEscaped();
}

// ---- Charts -----------------------------------------------------------------------------

QChart* NewChart(const QString& title) {
  // The chart has no owner yet: the caller must pass it on to ChartFigure, whose scene deletes it.
  // QChart is a graphics widget, so an application object has to exist before this runs.
  auto* chart = new QChart;
  QFont font(kChartFont);
  font.setPixelSize(13);
  chart->setTitleFont(font);
  chart->setTitle(title);
  chart->legend()->setFont(font);
  chart->setBackgroundRoundness(0);
  chart->setMargins(QMargins(4, 4, 4, 4));
  // The chart is rendered once, straight after it is built; an animated one would be caught at the
  // start of its movement.
  chart->setAnimationOptions(QChart::NoAnimation);
  return chart;
}

// Gives the axis to the chart, which owns it from then on, and ties it to the series the chart
// holds at this moment. Call it after the last addSeries: a series added later would not be scaled
// by this axis.
void AddAxis(QChart* chart, QAbstractAxis* axis, Qt::Alignment alignment, const QString& title) {
  QFont font(kChartFont);
  font.setPixelSize(11);
  axis->setLabelsFont(font);
  axis->setTitleFont(font);
  axis->setTitleText(title);
  chart->addAxis(axis, alignment);
  // An axis can be attached to a series once both belong to the same chart, hence addAxis first.
  for (QAbstractSeries* series : chart->series()) series->attachAxis(axis);
}

// A value axis from 0 (or the lowest value, when below) to the highest value of any series, in
// round steps: each series would otherwise bring its own range, and the axis show one of them.
QValueAxis* ValueAxisOver(const QList<QAbstractSeries*>& series) {
  double low = 0.0;
  double high = 0.0;
  for (QAbstractSeries* one : series) {
    // The cast is unchecked, so pass nothing but line series here; the bar charts use a plain
    // QValueAxis instead.
    for (const QPointF& point : static_cast<QLineSeries*>(one)->points()) {
      low = std::min(low, point.y());
      high = std::max(high, point.y());
    }
  }
  auto* axis = new QValueAxis;
  // When all values are 0 or there are no points, low and high are both 0 and the range becomes 0
  // to 1, as an axis needs some length. With values all below 0 it runs from the lowest up to 0.
  axis->setRange(low, high > low ? high : low + 1.0);
  axis->applyNiceNumbers();
  return axis;
}

// The chart drawn as an SVG element for the page: the XML prologue dropped, its own size kept
// as a view box so that the page may scale it.
QString ChartSvg(QChart* chart) {
  // Declared first and so destroyed last, after the generator and its buffer. The chart dies with
  // it, so the caller's pointer is dangling once this function returns.
  QGraphicsScene scene;
  scene.addItem(chart);  // the scene owns the chart from here
  // The chart, the generator and both rectangles given to render share one size, so the drawing is
  // neither scaled nor cropped.
  chart->resize(kChartWidth, kChartHeight);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  QSvgGenerator generator;
  generator.setOutputDevice(&buffer);
  generator.setSize(QSize(kChartWidth, kChartHeight));
  generator.setViewBox(QRect(0, 0, kChartWidth, kChartHeight));
  generator.setTitle(chart->title());
  {
    // The block ends the painter before the bytes are read: the generator completes its document
    // when painting ends, and until then the buffer lacks the finished SVG.
    QPainter painter(&generator);
    scene.render(&painter, QRectF(0, 0, kChartWidth, kChartHeight), QRectF(0, 0, kChartWidth, kChartHeight));
  }
  QString svg = QString::fromUtf8(bytes);
  const qsizetype start = svg.indexOf(QStringLiteral("<svg"));
  // With no svg element in the output the figure is left without a drawing, and the rest of the
  // page is still written.
  if (start < 0) return QString();
  svg.remove(0, start);
  // The page sizes the chart; the groups Qt opens for a state and closes with nothing drawn
  // are most of its bytes.
  static const QRegularExpression size(QStringLiteral("^<svg width=\"[^\"]*\" height=\"[^\"]*\""));
  // Matches a group holding nothing but white space. The replacement makes a single pass, so a
  // group that becomes empty by losing its inner groups stays. Being static, the pattern is
  // compiled once.
  static const QRegularExpression emptyGroup(QStringLiteral("<g [^>]*>\\s*</g>\\s*"));
  // The pattern is anchored at the start, so it works only after the prologue is cut off above.
  // Without fixed width and height the view box alone gives the proportions, and the style sheet
  // sets the size.
  svg.replace(size, QStringLiteral("<svg"));
  svg.replace(emptyGroup, QString());
  return svg;
}

// Uses up the chart: ChartSvg deletes it, so nothing may touch it afterwards. The note is escaped
// here, while the id goes in as it is and must be a plain literal.
QString ChartFigure(const QString& id, QChart* chart, const QString& note = QString()) {
  QString out = QStringLiteral("<figure class=\"chart\" id=\"%1\">").arg(id);
  out += ChartSvg(chart);
  if (!note.isEmpty()) out += QStringLiteral("<figcaption>%1</figcaption>").arg(Escape(note));
  return out + QStringLiteral("</figure>\n");
}

// Stands in for a chart under the same id, so that a link or a script finds the figure either way.
// The three texts are filled in by one arg call, so a percent sign in one of them is not taken for
// a placeholder.
QString NoChart(const QString& id, const QString& title, const QString& why) {
  return QStringLiteral("<figure class=\"chart empty\" id=\"%1\"><h3>%2</h3><p>%3</p></figure>\n")
      .arg(id, Escape(title), Escape(why));
}

// The interval ends of the report's series and the start of the first: the warm-up.
std::vector<double> SeriesStarts(const QJsonObject& report, const QJsonArray& ends) {
  // Each interval starts where the one before ended. A warm-up of 10 and ends 70, 130, 190 give
  // starts 10, 70, 130; the result is always as long as ends, so both can share an index.
  std::vector<double> starts;
  double start = report.value(QStringLiteral("warmup_seconds")).toDouble();
  for (const QJsonValue& end : ends) {
    starts.push_back(start);
    start = end.toDouble();
  }
  return starts;
}

// Plots each interval's mean at the interval's end. The single series needs no legend, since the
// axis title says what it shows.
QString WipChart(const QJsonObject& report) {
  const QString title = QStringLiteral("Work in progress (baskets in the layout, mean per interval)");
  const QJsonObject series = report.value(QStringLiteral("series")).toObject();
  const QJsonArray ends = series.value(QStringLiteral("end_seconds")).toArray();
  const QJsonArray wip = series.value(QStringLiteral("wip")).toArray();
  if (ends.isEmpty()) return NoChart(QStringLiteral("chart-wip"), title, QStringLiteral("No interval was measured: the layout has no source or sink, or the run ended in its warm-up."));
  QChart* chart = NewChart(title);
  auto* line = new QLineSeries;
  line->setName(QStringLiteral("baskets"));
  line->setColor(SeriesColor(0));
  // Stops at the shorter array, so a report with fewer means than interval ends loses points
  // rather than gaining false zeros.
  for (qsizetype i = 0; i < ends.size() && i < wip.size(); ++i) line->append(ends[i].toDouble(), wip[i].toDouble());
  chart->addSeries(line);
  chart->legend()->hide();
  AddAxis(chart, new QValueAxis, Qt::AlignBottom, QStringLiteral("simulated seconds (end of interval)"));
  AddAxis(chart, ValueAxisOver(chart->series()), Qt::AlignLeft, QStringLiteral("baskets"));
  return ChartFigure(QStringLiteral("chart-wip"), chart);
}

// Draws one line per sink over the shared interval ends, turning counts into rates so that
// intervals of unequal length can be compared.
QString ThroughputChart(const QJsonObject& report) {
  const QString title = QStringLiteral("Throughput of each sink (baskets per minute, per interval)");
  const QJsonObject series = report.value(QStringLiteral("series")).toObject();
  const QJsonArray ends = series.value(QStringLiteral("end_seconds")).toArray();
  const QJsonArray sinks = series.value(QStringLiteral("sinks")).toArray();
  if (ends.isEmpty() || sinks.isEmpty()) return NoChart(QStringLiteral("chart-throughput"), title, QStringLiteral("No sink, or no interval measured."));
  const std::vector<double> starts = SeriesStarts(report, ends);
  QChart* chart = NewChart(title);
  for (const QJsonValue& sink : sinks) {
    const QJsonArray absorbed = sink.toObject().value(QStringLiteral("absorbed")).toArray();
    auto* line = new QLineSeries;
    line->setName(AxisLabel(sink.toObject().value(QStringLiteral("name")).toString()));
    // The number of series added so far is this sink's position, as the line itself is added at
    // the end of the loop body.
    line->setColor(SeriesColor(static_cast<std::size_t>(chart->series().size())));
    for (qsizetype i = 0; i < ends.size() && i < absorbed.size(); ++i) {
      const double length = ends[i].toDouble() - starts[static_cast<std::size_t>(i)];
      // An interval without length has no rate and is left out, which also avoids dividing by 0.
      // Otherwise 5 baskets in 30 seconds give 5 * 60 / 30 = 10 per minute.
      if (length > 0) line->append(ends[i].toDouble(), absorbed[i].toDouble() * 60.0 / length);
    }
    chart->addSeries(line);
  }
  AddAxis(chart, new QValueAxis, Qt::AlignBottom, QStringLiteral("simulated seconds (end of interval)"));
  AddAxis(chart, ValueAxisOver(chart->series()), Qt::AlignLeft, QStringLiteral("baskets per minute"));
  return ChartFigure(QStringLiteral("chart-throughput"), chart);
}

// Bins of equal width from the shortest cycle time of any sink to the longest.
QString CycleTimeChart(const QJsonObject& report, const std::vector<std::vector<double>>& cycleTimes) {
  const QString title = QStringLiteral("Cycle times (baskets per bin of seconds from entering to leaving)");
  // Starting from the infinities makes the first finite time set both ends. If there is none, low
  // stays above high, and the test after the loop reports an empty chart.
  double low = INFINITY;
  double high = -INFINITY;
  for (const std::vector<double>& times : cycleTimes) {
    for (const double t : times) {
      if (!std::isfinite(t)) continue;
      low = std::min(low, t);
      high = std::max(high, t);
    }
  }
  if (!(low <= high)) return NoChart(QStringLiteral("chart-cycle-times"), title, QStringLiteral("No basket reached a sink in the measured window."));
  // When every time is equal the range has no length, so bins of 1 second are used and all baskets
  // land in the first.
  const double width = high > low ? (high - low) / kHistogramBins : 1.0;
  QChart* chart = NewChart(title);
  auto* bars = new QBarSeries;
  const QJsonArray sinks = report.value(QStringLiteral("sinks")).toArray();
  // Cycle times and the report's sinks are matched by position alone, so both must be in the same
  // order. A position beyond the report's array yields an undefined value and so an empty name.
  for (std::size_t s = 0; s < cycleTimes.size(); ++s) {
    std::vector<int> counts(kHistogramBins, 0);
    for (const double t : cycleTimes[s]) {
      // The longest time falls exactly on the upper edge, and the clamp puts it in the last bin.
      // With times from 10 to 70 the width is 5: 42 gives 6.4 and goes to bin 6, while 70 gives 12
      // and goes to bin 11.
      if (std::isfinite(t)) ++counts[static_cast<std::size_t>(std::clamp((t - low) / width, 0.0, kHistogramBins - 1.0))];
    }
    auto* set = new QBarSet(AxisLabel(sinks[static_cast<qsizetype>(s)].toObject().value(QStringLiteral("name")).toString()));
    for (const int count : counts) set->append(count);
    set->setColor(SeriesColor(s));
    set->setBorderColor(SeriesColor(s));
    bars->append(set);
  }
  chart->addSeries(bars);
  QStringList bins;
  // Labels each bin by its middle: from 10 with width 5 the first reads 12.5 and the second 17.5.
  for (int b = 0; b < kHistogramBins; ++b) bins << QString::number(low + (b + 0.5) * width, 'g', 3);
  auto* axis = new QBarCategoryAxis;
  axis->append(bins);
  AddAxis(chart, axis, Qt::AlignBottom, QStringLiteral("cycle time, seconds (middle of bin)"));
  AddAxis(chart, new QValueAxis, Qt::AlignLeft, QStringLiteral("baskets"));
  return ChartFigure(QStringLiteral("chart-cycle-times"), chart);
}

// The lines with the largest values of one of their figures, largest on top; lines whose
// figure is none or 0 have no bar.
QString TopLinesChart(const QJsonObject& report, const QString& id, const QString& title, const QString& key,
                      double factor, const QString& unit) {
  const QJsonArray lines = report.value(QStringLiteral("lines")).toArray();
  // Pairs the raw figure with the line's index in the report, since sorting loses the position and
  // the name is looked up by it later.
  std::vector<std::pair<double, qsizetype>> ranked;
  for (qsizetype l = 0; l < lines.size(); ++l) {
    const QJsonValue value = lines[l].toObject().value(key);
    if (value.isDouble() && value.toDouble() > 0) ranked.emplace_back(value.toDouble(), l);
  }
  if (ranked.empty()) return NoChart(id, title, QStringLiteral("No line had any."));
  // Stable, so lines with equal figures stay in report order and the same report always gives the
  // same choice at the cut after kTopLines.
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  ranked.resize(std::min<std::size_t>(ranked.size(), kTopLines));
  QChart* chart = NewChart(title);
  auto* set = new QBarSet(unit);
  set->setColor(SeriesColor(0));
  set->setBorderColor(SeriesColor(0));
  QStringList names;
  // A horizontal bar chart stacks its categories from the bottom up.
  for (auto it = ranked.rbegin(); it != ranked.rend(); ++it) {
    // The factor changes only the unit shown, after ranking: a held fraction of 0.25 with factor
    // 100 draws a bar of 25.
    set->append(it->first * factor);
    // The index keeps lines of the same name apart. A category axis takes each category once, so a
    // repeated label would be dropped and the labels after it would slip against their bars. The
    // name is filled in last, so a %1 inside it stays as written.
    names << QStringLiteral("%1 %2").arg(it->second).arg(AxisLabel(lines[it->second].toObject().value(QStringLiteral("name")).toString()));
  }
  auto* bars = new QHorizontalBarSeries;
  bars->append(set);
  chart->addSeries(bars);
  chart->legend()->hide();
  auto* axis = new QBarCategoryAxis;
  axis->append(names);
  AddAxis(chart, axis, Qt::AlignLeft, QString());
  AddAxis(chart, new QValueAxis, Qt::AlignBottom, unit);
  return ChartFigure(id, chart, QStringLiteral("Each bar is labelled with the line's index and name."));
}

// Adds up each kind of time over the baskets listed at the end of the run; baskets that have
// already left are not in that array and do not count.
QString TimeSplitChart(const QJsonObject& report) {
  const QString title = QStringLiteral("Time of the baskets in the layout at the end (basket-seconds)");
  const QJsonArray baskets = report.value(QStringLiteral("baskets")).toArray();
  if (baskets.isEmpty()) return NoChart(QStringLiteral("chart-time-split"), title, QStringLiteral("No basket was in the layout at the end."));
  // The order here is the order of the bars, and the category names appended to the axis below
  // must follow it.
  const QString keys[] = {QStringLiteral("moving_seconds"), QStringLiteral("held_seconds"),
                          QStringLiteral("paused_seconds"), QStringLiteral("standing_seconds")};
  auto* set = new QBarSet(QStringLiteral("basket-seconds"));
  set->setColor(SeriesColor(0));
  set->setBorderColor(SeriesColor(0));
  for (const QString& key : keys) {
    double sum = 0.0;
    for (const QJsonValue& basket : baskets) sum += basket.toObject().value(key).toDouble();
    set->append(sum);
  }
  QChart* chart = NewChart(title);
  auto* bars = new QBarSeries;
  bars->append(set);
  chart->addSeries(bars);
  chart->legend()->hide();
  auto* axis = new QBarCategoryAxis;
  axis->append({QStringLiteral("moving"), QStringLiteral("held"), QStringLiteral("paused"), QStringLiteral("standing")});
  AddAxis(chart, axis, Qt::AlignBottom, QString());
  AddAxis(chart, new QValueAxis, Qt::AlignLeft, QStringLiteral("basket-seconds"));
  return ChartFigure(QStringLiteral("chart-time-split"), chart);
}

// ---- Tables -----------------------------------------------------------------------------

struct Column {
  // Escaped by Table, whereas the key is written into the data-key attribute as it stands and so
  // must be free of markup.
  QString heading;
  QString key;  // of the row's object; a path a.b for a member of a member
};

// Splits at the first dot and goes down one level: cycle_time.p50 reads p50 inside cycle_time. If
// the outer member is null or absent, toObject gives an empty object and the result is undefined,
// which Cell shows as a dash.
QJsonValue Member(const QJsonObject& object, const QString& key) {
  const qsizetype dot = key.indexOf(QLatin1Char('.'));
  if (dot < 0) return object.value(key);
  return object.value(key.left(dot)).toObject().value(key.mid(dot + 1));
}

// Returns markup ready for a table cell. Strings need escaping; the figures are made of digits,
// signs and the dash, so they go in directly.
QString Cell(const QJsonValue& value) {
  if (value.isString()) return Escape(value.toString());
  if (value.isBool()) return value.toBool() ? QStringLiteral("yes") : QStringLiteral("no");
  return Figure(value);
}

// Builds one section from an array of row objects, reading each cell by the column's key. The id
// is on the table, or on the message when there are no rows, so it exists in both cases.
QString Table(const QString& id, const QString& title, const QJsonArray& rows, const std::vector<Column>& columns) {
  QString out = QStringLiteral("<section class=\"table\"><h2>%1</h2>").arg(Escape(title));
  if (rows.isEmpty()) return out + QStringLiteral("<p id=\"%1\" class=\"none\">None.</p></section>\n").arg(id);
  out += QStringLiteral("<table id=\"%1\"><thead><tr><th>#</th>").arg(id);
  for (const Column& column : columns) out += QStringLiteral("<th data-key=\"%1\">%2</th>").arg(column.key, Escape(column.heading));
  out += QStringLiteral("</tr></thead><tbody>\n");
  for (qsizetype r = 0; r < rows.size(); ++r) {
    // Rows count from 0, so in the table of lines this is the same index that TopLinesChart puts
    // before a name.
    out += QStringLiteral("<tr><td>%1</td>").arg(r);
    const QJsonObject row = rows[r].toObject();
    for (const Column& column : columns) {
      const QJsonValue value = Member(row, column.key);
      // The class goes by the value, not the column: numbers are aligned right, while a dash in
      // the same column stays left.
      out += value.isDouble() ? QStringLiteral("<td class=\"number\">") : QStringLiteral("<td>");
      out += Cell(value) + QStringLiteral("</td>");
    }
    out += QStringLiteral("</tr>\n");
  }
  return out + QStringLiteral("</tbody></table></section>\n");
}

// Each key must match the report's spelling exactly; a wrong one raises no error and shows as a
// column of dashes.
QString Tables(const QJsonObject& report) {
  QString out;
  out += Table(QStringLiteral("sinks"), QStringLiteral("Sinks"), report.value(QStringLiteral("sinks")).toArray(),
               {{QStringLiteral("name"), QStringLiteral("name")},
                {QStringLiteral("absorbed"), QStringLiteral("absorbed")},
                {QStringLiteral("per minute"), QStringLiteral("throughput_per_minute")},
                {QStringLiteral("cycle mean s"), QStringLiteral("cycle_time.mean")},
                {QStringLiteral("min"), QStringLiteral("cycle_time.min")},
                {QStringLiteral("p50"), QStringLiteral("cycle_time.p50")},
                {QStringLiteral("p90"), QStringLiteral("cycle_time.p90")},
                {QStringLiteral("p95"), QStringLiteral("cycle_time.p95")},
                {QStringLiteral("max"), QStringLiteral("cycle_time.max")}});
  out += Table(QStringLiteral("sources"), QStringLiteral("Sources"), report.value(QStringLiteral("sources")).toArray(),
               {{QStringLiteral("name"), QStringLiteral("name")},
                {QStringLiteral("arrivals"), QStringLiteral("arrivals")},
                {QStringLiteral("entered"), QStringLiteral("entered")},
                {QStringLiteral("waiting"), QStringLiteral("waiting")},
                {QStringLiteral("max waiting"), QStringLiteral("max_waiting")},
                {QStringLiteral("mean wait s"), QStringLiteral("mean_wait_seconds")}});
  out += Table(QStringLiteral("lines"), QStringLiteral("Lines"), report.value(QStringLiteral("lines")).toArray(),
               {{QStringLiteral("name"), QStringLiteral("name")},
                {QStringLiteral("running"), QStringLiteral("running")},
                {QStringLiteral("entered"), QStringLiteral("entered")},
                {QStringLiteral("left"), QStringLiteral("left")},
                {QStringLiteral("per minute"), QStringLiteral("throughput_per_minute")},
                {QStringLiteral("mean baskets"), QStringLiteral("mean_baskets")},
                {QStringLiteral("max baskets"), QStringLiteral("max_baskets")},
                {QStringLiteral("moved"), QStringLiteral("moved_fraction")},
                {QStringLiteral("held"), QStringLiteral("held_fraction")}});
  out += Table(QStringLiteral("stuck"), QStringLiteral("Stuck baskets"), report.value(QStringLiteral("stuck")).toArray(),
               {{QStringLiteral("basket id"), QStringLiteral("id")},
                {QStringLiteral("line"), QStringLiteral("line_name")},
                {QStringLiteral("held since s"), QStringLiteral("since_seconds")},
                {QStringLiteral("held for s"), QStringLiteral("held_seconds")},
                {QStringLiteral("held by"), QStringLiteral("held_by")}});
  return out;
}

// ---- The page ---------------------------------------------------------------------------

QString Identity(const QJsonObject& report, const HtmlPageInput& input) {
  const QJsonObject layout = report.value(QStringLiteral("layout")).toObject();
  const QJsonObject overrides = report.value(QStringLiteral("overrides")).toObject();
  QStringList sets;
  for (auto it = overrides.begin(); it != overrides.end(); ++it) {
    // QJsonDocument writes arrays and objects but no bare value, so the value is wrapped in an
    // array of one and the brackets are cut off again: 1.5 becomes [1.5] and then 1.5. A string
    // keeps its JSON quotes, which tells "5" from 5.
    sets << it.key() + QLatin1Char('=') + QString::fromUtf8(QJsonDocument(QJsonArray{it.value()}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
  }
  // Takes the value as finished markup, so each call below must escape what comes from the report
  // or the command line.
  const auto row = [](const QString& name, const QString& valueHtml) {
    return QStringLiteral("<tr><th>%1</th><td>%2</td></tr>\n").arg(name, valueHtml);
  };
  QString out = QStringLiteral("<table id=\"identity\">\n");
  out += row(QStringLiteral("Command"), QStringLiteral("<code>%1</code>").arg(Escape(input.commandLine)));
  out += row(QStringLiteral("Layout"), Escape(layout.value(QStringLiteral("name")).toString()));
  out += row(QStringLiteral("SHA-256"), QStringLiteral("<code>%1</code>").arg(Escape(layout.value(QStringLiteral("sha256")).toString())));
  out += row(QStringLiteral("Overrides"), sets.isEmpty() ? QStringLiteral("none") : QStringLiteral("<code>%1</code>").arg(Escape(sets.join(QStringLiteral("  ")))));
  out += row(QStringLiteral("Seed"), Escape(Figure(report.value(QStringLiteral("seed")))));
  out += row(QStringLiteral("All on"), Cell(report.value(QStringLiteral("all_on"))));
  out += row(QStringLiteral("Simulated"), Figure(report.value(QStringLiteral("simulated_seconds"))) + QStringLiteral(" s"));
  out += row(QStringLiteral("Warm-up"), Figure(report.value(QStringLiteral("warmup_seconds"))) + QStringLiteral(" s"));
  out += row(QStringLiteral("Kelo"), Escape(report.value(QStringLiteral("kelo_version")).toString()));
  return out + QStringLiteral("</table>\n");
}

// The heat map over the picture: one translucent rectangle per cell where baskets were held,
// the darker the longer, relative to the cell held longest.
QString HeatOverlay(const HeatGrid& heat, int width, int height) {
  // Finds the scale first, since each cell is shaded relative to the maximum. With an empty grid
  // or nothing held, no overlay is made, and the later division by most cannot meet a 0.
  double most = 0.0;
  for (const double seconds : heat.seconds) most = std::max(most, seconds);
  if (heat.Empty() || !(most > 0)) return QString();
  // The view box is in picture pixels, so cell positions need no conversion. Turning off the
  // aspect ratio lets the overlay stretch exactly as the image under it does.
  QString out = QStringLiteral("<svg class=\"heat\" viewBox=\"0 0 %1 %2\" preserveAspectRatio=\"none\">").arg(width).arg(height);
  for (int row = 0; row < heat.rows; ++row) {
    for (int column = 0; column < heat.columns; ++column) {
      const double seconds = heat.At(column, row);
      if (!(seconds > 0)) continue;
      // Opacity runs from just above 0.15, so that a short hold still shows, to 0.75, so that the
      // picture shows through the darkest cell. A cell held half as long as the longest gets 0.15
      // + 0.3 = 0.450.
      out += QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%3\" fill-opacity=\"%4\"><title>%5 basket-s held</title></rect>")
                 .arg(column * HeatGrid::kCellPixels)
                 .arg(row * HeatGrid::kCellPixels)
                 .arg(HeatGrid::kCellPixels)
                 .arg(0.15 + 0.6 * seconds / most, 0, 'f', 3)
                 .arg(seconds, 0, 'g', 4);
    }
  }
  return out + QStringLiteral("</svg>");
}

QString Picture(const HtmlPageInput& input) {
  QString out = QStringLiteral("<section id=\"layout\"><h2>The layout at the end, shaded where baskets were held</h2>\n");
  // Without an image the heat map is left out too, as it has meaning only on top of the picture.
  if (input.picturePng.isEmpty()) return out + QStringLiteral("<p>The view of this layout cannot be drawn.</p></section>\n");
  // Image and overlay are positioned absolutely and give the box no height of their own; the
  // aspect ratio supplies it. The maximum width keeps the picture from being enlarged beyond its
  // own pixels.
  out += QStringLiteral("<div class=\"picture\" style=\"aspect-ratio: %1 / %2; max-width: %1px\">").arg(input.pictureWidth).arg(input.pictureHeight);
  // The image is embedded as base64, so the page needs no second file beside it.
  out += QStringLiteral("<img alt=\"the layout at the end of the run\" src=\"data:image/png;base64,%1\">")
             .arg(QString::fromLatin1(input.picturePng.toBase64()));
  out += HeatOverlay(input.heldHeat, input.pictureWidth, input.pictureHeight);
  return out + QStringLiteral("</div>\n<p class=\"note\">Red: held basket-seconds, in cells of %1 pixels; the darker, the longer.</p></section>\n").arg(HeatGrid::kCellPixels);
}

// The class names must match those the helpers write. The font rule for svg text wins over the
// font attributes Qt puts on the elements, because a style sheet outranks SVG presentation
// attributes. In print, thead as a header group repeats the headings on each page of a long table.
QString Style() {
  return QStringLiteral(
             "<style>\n"
             "body, svg text { font-family: %1; }\n"
             "body { margin: 16px auto; max-width: 1240px; color: #222; font-size: 14px; }\n"
             "h1 { font-size: 22px; } h2 { font-size: 17px; margin-top: 24px; }\n"
             "table { border-collapse: collapse; margin: 8px 0; }\n"
             "th, td { border: 1px solid #ccc; padding: 2px 6px; text-align: left; }\n"
             "td.number { text-align: right; font-variant-numeric: tabular-nums; }\n"
             "thead th { background: #eef; }\n"
             "code { word-break: break-all; }\n"
             ".picture { position: relative; width: 100%%; }\n"
             ".picture img, .picture svg.heat { position: absolute; inset: 0; width: 100%%; height: 100%%; }\n"
             ".picture img { image-rendering: pixelated; border: 1px solid #ccc; box-sizing: border-box; }\n"
             "svg.heat rect { fill: #d00; }\n"
             ".charts { display: flex; flex-wrap: wrap; gap: 16px; }\n"
             "figure.chart { margin: 0; width: 600px; max-width: 100%%; }\n"
             "figure.chart svg { width: 100%%; height: auto; }\n"
             "figure.empty { border: 1px dashed #ccc; padding: 8px; box-sizing: border-box; }\n"
             "figure.empty h3 { font-size: 14px; font-weight: normal; }\n"
             ".note, figcaption { color: #555; font-size: 12px; }\n"
             "@media print {\n"
             "  body { max-width: none; margin: 0; font-size: 10pt; }\n"
             "  figure.chart, table, .picture { break-inside: avoid; }\n"
             "  figure.chart { width: 48%%; }\n"
             "  thead { display: table-header-group; }\n"
             "}\n"
             "</style>\n")
      .arg(QString::fromLatin1(kPageFontFamilies));
}

}  // namespace

// Returns true with the page in html, or false with the reason in error. The page is built in a
// local string and assigned at the end, so on failure html keeps what it held; on success error is
// not touched.
bool FormatHtmlPage(const HtmlPageInput& input, std::string& html, std::string& error) {
  QJsonParseError parseError;
  const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(input.reportJson), &parseError);
  // Refuses both text that does not parse and valid JSON whose top level is not an object. Past
  // this point members that are missing are tolerated and show as empty texts, dashes or messages.
  if (!document.isObject()) {
    error = "the run's report cannot be read: " + parseError.errorString().toStdString();
    return false;
  }
  const QJsonObject report = document.object();
  const QString name = report.value(QStringLiteral("layout")).toObject().value(QStringLiteral("name")).toString();
  QString page = QStringLiteral("<!DOCTYPE html>\n<html lang=\"zh\">\n<head>\n<meta charset=\"utf-8\">\n"
                                "<meta name=\"viewport\" content=\"width=device-width\">\n");
  page += QStringLiteral("<title>Kelo run: %1</title>\n").arg(Escape(name));
  page += Style();
  page += QStringLiteral("</head>\n<body>\n<h1>Kelo run: %1</h1>\n").arg(Escape(name));
  page += Identity(report, input);
  page += Picture(input);
  page += QStringLiteral("<section id=\"charts\"><h2>Charts</h2><div class=\"charts\">\n");
  page += WipChart(report);
  page += ThroughputChart(report);
  // The single times come from the input beside the report, and the report supplies just the
  // sinks' names.
  page += CycleTimeChart(report, input.sinkCycleTimes);
  page += TimeSplitChart(report);
  page += TopLinesChart(report, QStringLiteral("chart-busiest-lines"), QStringLiteral("Busiest lines (mean baskets on the line)"),
                        QStringLiteral("mean_baskets"), 1.0, QStringLiteral("mean baskets"));
  // The report holds a share from 0 to 1, and the factor of 100 turns it into the percentage the
  // unit names.
  page += TopLinesChart(report, QStringLiteral("chart-held-lines"), QStringLiteral("Most held lines (share of basket time on the line spent held)"),
                        QStringLiteral("held_fraction"), 100.0, QStringLiteral("% of basket time held"));
  page += QStringLiteral("</div></section>\n");
  page += Tables(report);
  page += QStringLiteral("</body>\n</html>\n");
  html = page.toStdString();
  return true;
}

}  // namespace kelo
