/*
 * Reads the JSON reports of single runs back and condenses them into statistics over runs made the
 * same way. ReadReportFigures checks one report and sorts its top-level members into what
 * identifies the variant, the seed, and figures flattened to a path and a number each.
 * ReportSummary::Add puts runs with an equal variant key into one group, and Groups turns the
 * collected values of each figure into a mean with its interval. The two formatters write those
 * groups as JSON or CSV. Override and setting values travel as JSON text all the way, so they can
 * be compared as strings and written back unchanged.
 */
#include "cli/Summary.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QVariant>

#include "cli/Report.h"

namespace kelo {

namespace {

// Top-level fields that are no figure: what names the run, and what only one run has.
const std::set<QString> kNotFigures = {
    QStringLiteral("report_version"), QStringLiteral("kelo_version"), QStringLiteral("layout"),
    QStringLiteral("overrides"),      QStringLiteral("seed"),         QStringLiteral("wall_seconds"),
    QStringLiteral("real_time_factor"), QStringLiteral("baskets"),    QStringLiteral("series"),
    QStringLiteral("stuck"),
};

// Top-level fields that say how the run was made: runs that differ in one are different
// variants, not replications.
const std::set<QString> kRunSettings = {
    QStringLiteral("all_on"),           QStringLiteral("tick_ms"),        QStringLiteral("ticks"),
    QStringLiteral("simulated_seconds"), QStringLiteral("warmup_seconds"), QStringLiteral("measured_seconds"),
};

// A scalar, an object or a list as compact JSON; numbers as the reports write them.
std::string JsonText(const QJsonValue& value) {
  if (value.isDouble()) {
    // A number Qt holds as an integer is printed from that integer. Through a double,
    // 9007199254740993 would come out as 9007199254740992.
    const QVariant exact = value.toVariant();  // integers stay exact
    return exact.typeId() == QMetaType::Double ? JsonNumber(value.toDouble()) : exact.toString().toStdString();
  }
  if (value.isObject()) return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact).toStdString();
  if (value.isArray()) return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact).toStdString();
  // A string, a boolean or null: written as the one entry of a list, without the brackets.
  const QByteArray inList = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
  // A Qt document holds only a list or an object at its top, hence the wrapping: true is written
  // as [true], and dropping the first and last byte leaves true.
  return inList.mid(1, inList.size() - 2).toStdString();
}

// How a list entry is named in a figure's path: by its name, when every entry of the list has
// a name of its own that cannot be taken for an index; else by its index.
std::vector<std::string> EntryNames(const QJsonArray& list) {
  std::vector<std::string> names;
  std::set<std::string> seen;
  for (const QJsonValue& entry : list) {
    const std::string name = entry.toObject().value(QStringLiteral("name")).toString().toStdString();
    // Paths look like lines[3], so a name with brackets would blur where the entry ends, and a
    // name of digits alone would read as an index.
    const bool usable = !name.empty() && name.find_first_of("[]") == std::string::npos &&
                        !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
    // One unusable or repeated name switches the whole list to indexes: A, B, A becomes 0, 1, 2.
    // Entries that are no objects have an empty name and do the same. Either way there is one name
    // per entry, which CollectFigures relies on when it indexes the result.
    if (!usable || !seen.insert(name).second) {
      names.clear();
      for (qsizetype i = 0; i < list.size(); ++i) names.push_back(std::to_string(i));
      return names;
    }
    names.push_back(name);
  }
  return names;
}

// Walks the value depth first and extends the path at each step. Under the path lines, a list
// holding one entry with the name A and left 5 gives the figure lines[A].left with the value 5.
void CollectFigures(const QJsonValue& value, const std::string& path,
                    std::vector<std::pair<std::string, double>>& figures) {
  if (value.isDouble()) {
    figures.emplace_back(path, value.toDouble());
  } else if (value.isNull()) {
    figures.emplace_back(path, kNoValue);  // a figure the run could not form
  } else if (value.isObject()) {
    const QJsonObject object = value.toObject();
    for (auto member = object.begin(); member != object.end(); ++member) {
      // A name labels its entry and is no result, so it is passed over even if it is a number or
      // null, which would otherwise be collected.
      if (member.key() == QLatin1String("name")) continue;
      CollectFigures(member.value(), path + "." + member.key().toStdString(), figures);
    }
  } else if (value.isArray()) {
    const QJsonArray list = value.toArray();
    const std::vector<std::string> names = EntryNames(list);
    for (qsizetype i = 0; i < list.size(); ++i) {
      CollectFigures(list[i], path + "[" + names[static_cast<std::size_t>(i)] + "]", figures);
    }
  }
  // Texts and booleans are no figures.
}

// The seed as written. Qt's reader keeps integers exact only up to 2^63 and rounds beyond, where
// seeds go on to 2^64 - 1: two seeds that differ would read as one. Such a seed's digits are
// taken from the text, where the top-level member stands.
std::string SeedText(const QJsonValue& seed, std::string_view text) {
  const std::string read = JsonText(seed);
  // Below 2^53 a double holds every integer exactly, so the value as read is already right and the
  // text need not be searched.
  if (!seed.isDouble() || std::abs(seed.toDouble()) < 9007199254740992.0) return read;  // 2^53
  constexpr std::string_view kKey = "\"seed\"";
  for (size_t at = text.find(kKey); at != std::string_view::npos; at = text.find(kKey, at + 1)) {
    size_t i = text.find_first_not_of(" \t\r\n", at + kKey.size());
    // The quoted word can also be a value, as in "name": "seed"; only a key has a colon after it.
    if (i == std::string_view::npos || text[i] != ':') continue;
    i = text.find_first_not_of(" \t\r\n", i + 1);
    // When the digits run to the end of the text the search finds nothing and returns npos, which
    // min turns into the text's length.
    const size_t end = std::min(text.find_first_not_of("0123456789", i), text.size());
    if (i == std::string_view::npos || end == i) continue;
    const std::string digits(text.substr(i, end - i));
    // Accepts the digits only if they round to the number the parser found. This passes over a
    // seed key elsewhere with a different value, and a form such as 1e19, of which only the digit
    // 1 would be taken.
    if (std::strtod(digits.c_str(), nullptr) == seed.toDouble()) return digits;
  }
  return read;
}

// Why a JSON object is no report this Kelo can summarise; empty when it is one.
std::string WhyNotSummarised(const QJsonObject& report) {
  // The version is looked at first, because the later checks presume the fields of this version.
  // An empty result tells ReadReportFigures that layout and overrides can be read without further
  // tests.
  const QJsonValue version = report.value(QStringLiteral("report_version"));
  if (version.isUndefined()) {
    const bool looksLikeOne = report.contains(QStringLiteral("ticks")) && report.contains(QStringLiteral("lines"));
    return looksLikeOne ? "a report of an older Kelo, without report_version; run it again with this one"
                        : "not a Kelo report";
  }
  if (!version.isDouble() || version.toDouble() != kReportVersion) {
    return "a report of version " + JsonText(version) + "; this Kelo reads version " + std::to_string(kReportVersion);
  }
  // toObject gives an empty object for a value of another type, so a missing or malformed layout
  // ends up here as a missing hash. An empty overrides object is accepted: it is a run without
  // changes.
  if (!report.value(QStringLiteral("layout")).toObject().value(QStringLiteral("sha256")).isString() ||
      !report.value(QStringLiteral("overrides")).isObject()) {
    return "not a Kelo report: it names no layout or no overrides";
  }
  return {};
}

}  // namespace

// On failure returns nothing and puts the cause into reason; on success reason is left empty.
std::optional<ReportFigures> ReadReportFigures(std::string_view text, std::string& reason) {
  QJsonParseError error;
  const QJsonDocument document =
      QJsonDocument::fromJson(QByteArray(text.data(), static_cast<qsizetype>(text.size())), &error);
  if (document.isNull()) {
    reason = "not JSON: " + error.errorString().toStdString() + " at byte " + std::to_string(error.offset);
    return std::nullopt;
  }
  // A list is valid JSON but cannot be a report.
  if (!document.isObject()) {
    reason = "not a Kelo report";
    return std::nullopt;
  }
  const QJsonObject report = document.object();
  reason = WhyNotSummarised(report);
  if (!reason.empty()) return std::nullopt;

  ReportFigures read;
  const QJsonObject layout = report.value(QStringLiteral("layout")).toObject();
  read.variant.layoutName = layout.value(QStringLiteral("name")).toString().toStdString();
  read.variant.layoutSha256 = layout.value(QStringLiteral("sha256")).toString().toStdString();
  read.variant.keloVersion = report.value(QStringLiteral("kelo_version")).toString().toStdString();
  // Overrides never overlap, so their order does not matter: by key path, as the object has them.
  const QJsonObject overrides = report.value(QStringLiteral("overrides")).toObject();
  for (auto override = overrides.begin(); override != overrides.end(); ++override) {
    read.variant.overrides.emplace_back(override.key().toStdString(), JsonText(override.value()));
  }
  if (const QJsonValue seed = report.value(QStringLiteral("seed")); !seed.isUndefined()) read.seed = SeedText(seed, text);
  // Each member goes one of three ways: a setting becomes part of the variant, a member listed as
  // no figure is passed over, and the rest is searched for numbers. A new numeric field in the
  // report is therefore averaged unless it is entered in one of the two sets above.
  for (auto member = report.begin(); member != report.end(); ++member) {
    if (kRunSettings.count(member.key()) > 0) {
      read.variant.settings.emplace_back(member.key().toStdString(), JsonText(member.value()));
    } else if (kNotFigures.count(member.key()) == 0) {
      CollectFigures(member.value(), member.key().toStdString(), read.figures);
    }
  }
  return read;
}

namespace {

// The layout counts by its hash, not its name, so copies of one layout under different names fall
// together. The empty line between the two lists keeps an override from reading as a setting.
std::string VariantKey(const RunVariant& variant) {
  std::string key = variant.layoutSha256 + '\n' + variant.keloVersion + '\n';
  for (const auto& [path, value] : variant.overrides) key += path + '=' + value + '\n';
  key += '\n';
  for (const auto& [name, value] : variant.settings) key += name + '=' + value + '\n';
  return key;
}

}  // namespace

void ReportSummary::Add(ReportFigures report) {
  const std::string key = VariantKey(report.variant);
  // The index offered for a new key is the position the next push_back fills, so the group has to
  // be appended before anything else touches the list.
  auto [at, added] = index_.try_emplace(key, groups_.size());
  // Only the variant is moved out, after the key was made from it; the seed and the figures are
  // still needed below. The group shows the layout name of its first report.
  if (added) groups_.push_back(Group{std::move(report.variant), 0, {}, {}, {}});
  Group& group = groups_[at->second];
  ++group.runs;
  if (report.seed) ++group.seeds[*report.seed];
  for (const auto& [name, value] : report.figures) {
    auto [values, first] = group.values.try_emplace(name);
    // The order in which names first turn up is kept separately, so that the summary lists the
    // figures in that order.
    if (first) group.figureOrder.push_back(name);
    // A value that is not finite is left out, but its name is already registered. With five runs
    // of which two have no value, the figure stays in the summary and rests on three values.
    if (std::isfinite(value)) values->second.push_back(value);
  }
}

std::vector<GroupSummary> ReportSummary::Groups() const {
  std::vector<GroupSummary> summaries;
  summaries.reserve(groups_.size());
  for (const Group& group : groups_) {
    GroupSummary summary{group.variant, group.runs, {}, {}};
    for (const auto& [seed, count] : group.seeds) {
      // A seed seen more than once in a group is listed because such runs repeat one another and
      // are not independent samples. Their values still enter the means.
      if (count > 1) summary.repeatedSeeds.push_back(seed);
    }
    for (const std::string& name : group.figureOrder) {
      // The lookup cannot fail: Add enters a name in the order list only when it has just created
      // its values.
      summary.figures.push_back({name, EstimateMeanInterval(group.values.at(name))});
    }
    summaries.push_back(std::move(summary));
  }
  return summaries;
}

namespace {

std::string JsonString(std::string_view text) {
  const QByteArray inList =
      QJsonDocument(QJsonArray{QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))})
          .toJson(QJsonDocument::Compact);
  return inList.mid(1, inList.size() - 2).toStdString();
}

void AppendPairs(const std::vector<std::pair<std::string, std::string>>& pairs, std::string& out) {
  out += '{';
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    if (i > 0) out += ", ";
    // The key is plain text and gets quoted; the value is JSON already and goes in as it is.
    out += JsonString(pairs[i].first) + ": " + pairs[i].second;
  }
  out += '}';
}

// A CSV field: quoted when it holds a comma, a quote or a line break, quotes doubled.
std::string CsvField(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string quoted = "\"";
  for (const char c : text) {
    // The text say "hi" becomes "say ""hi""" with the outer quotes.
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

// A JSON value as a CSV cell: a text without its quotes, anything else as written.
std::string CsvValue(const std::string& json) {
  // A string is decoded by parsing it as the one entry of a list, so its JSON escapes are undone
  // before the CSV quoting is applied. A list such as [1,2] goes on to CsvField, which quotes it
  // for its comma.
  if (json.size() >= 2 && json.front() == '"') {
    const QJsonDocument inList = QJsonDocument::fromJson(QByteArray::fromStdString("[" + json + "]"));
    return CsvField(inList.array().at(0).toString().toStdString());
  }
  return CsvField(json);
}

// CSV has no null, so a missing value is an empty cell.
std::string CsvNumber(double value) { return std::isfinite(value) ? JsonNumber(value) : std::string(); }

// The keys of one kind of pair over every group, in the order they first appear.
std::vector<std::string> ColumnsOf(const std::vector<GroupSummary>& groups,
                                   std::vector<std::pair<std::string, std::string>> RunVariant::*pairs) {
  std::vector<std::string> columns;
  for (const GroupSummary& group : groups) {
    for (const auto& [key, value] : group.variant.*pairs) {
      if (std::find(columns.begin(), columns.end(), key) == columns.end()) columns.push_back(key);
    }
  }
  return columns;
}

// A group that lacks the key gets an empty cell, which keeps its other cells under their headings.
std::string CellOf(const std::vector<std::pair<std::string, std::string>>& pairs, const std::string& key) {
  const auto found = std::find_if(pairs.begin(), pairs.end(), [&key](const auto& pair) { return pair.first == key; });
  return found == pairs.end() ? std::string() : CsvValue(found->second);
}

}  // namespace

std::string FormatSummaryJson(const std::vector<GroupSummary>& groups) {
  std::string out = "{\"report_version\": " + std::to_string(kReportVersion) + ", \"groups\": [";
  for (std::size_t g = 0; g < groups.size(); ++g) {
    const GroupSummary& group = groups[g];
    out += g == 0 ? "\n  {" : ",\n  {";
    out += "\"layout\": {\"name\": " + JsonString(group.variant.layoutName) +
           ", \"sha256\": " + JsonString(group.variant.layoutSha256) + "}";
    out += ", \"kelo_version\": " + JsonString(group.variant.keloVersion);
    out += ", \"overrides\": ";
    AppendPairs(group.variant.overrides, out);
    out += ", \"settings\": ";
    AppendPairs(group.variant.settings, out);
    out += ", \"runs\": " + std::to_string(group.runs);
    out += ", \"figures\": {";
    for (std::size_t f = 0; f < group.figures.size(); ++f) {
      const FigureSummary& figure = group.figures[f];
      const MeanInterval& interval = figure.interval;
      out += f == 0 ? "\n    " : ",\n    ";
      // This count is of the values behind the figure and can be lower than the group's own runs,
      // written above. Statistics that are not finite come out as null.
      out += JsonString(figure.name) + ": {\"runs\": " + std::to_string(interval.count) +
             ", \"mean\": " + JsonNumber(interval.mean) + ", \"sd\": " + JsonNumber(interval.standardDeviation) +
             ", \"ci95_low\": " + JsonNumber(interval.low) + ", \"ci95_high\": " + JsonNumber(interval.high) + "}";
    }
    // Closes both the figures and the group.
    out += group.figures.empty() ? "}}" : "\n  }}";
  }
  out += groups.empty() ? "]}\n" : "\n]}\n";
  return out;
}

std::string FormatSummaryCsv(const std::vector<GroupSummary>& groups) {
  // The columns are gathered over all groups before the header is written. If one group overrides
  // a and another b, both columns exist and each group leaves one of them empty.
  const std::vector<std::string> settings = ColumnsOf(groups, &RunVariant::settings);
  const std::vector<std::string> overrides = ColumnsOf(groups, &RunVariant::overrides);
  std::string out = "layout,layout_sha256,kelo_version";
  for (const std::string& setting : settings) out += "," + CsvField(setting);
  for (const std::string& override : overrides) out += "," + CsvField(override);
  out += ",figure,runs,mean,sd,ci95_low,ci95_high\n";
  for (const GroupSummary& group : groups) {
    // The cells that identify the variant are built once per group and repeated in front of each
    // of its figures, one row per figure. A group without figures adds no row.
    std::string variant = CsvField(group.variant.layoutName) + "," + group.variant.layoutSha256 + "," +
                          CsvField(group.variant.keloVersion);
    for (const std::string& setting : settings) variant += "," + CellOf(group.variant.settings, setting);
    for (const std::string& override : overrides) variant += "," + CellOf(group.variant.overrides, override);
    for (const FigureSummary& figure : group.figures) {
      const MeanInterval& interval = figure.interval;
      out += variant + "," + CsvField(figure.name) + "," + std::to_string(interval.count) + "," +
             CsvNumber(interval.mean) + "," + CsvNumber(interval.standardDeviation) + "," + CsvNumber(interval.low) +
             "," + CsvNumber(interval.high) + "\n";
    }
  }
  return out;
}

}  // namespace kelo
