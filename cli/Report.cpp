/*
 * Turns a finished run into text: one JSON report of the whole run, and CSV trace rows for single
 * samples of it. Everything is appended to one string, and nested JSON objects are opened and
 * closed by the scope of small writer objects, so the braces and blocks in FormatReport decide the
 * shape of the output. The run record and the scene are joined by index: entry n of one list
 * describes entry n of the other. The string and number helpers at the end of the chain keep the
 * text valid JSON whatever the names and values hold.
 */
#include "cli/Report.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace kelo {

namespace {

constexpr double kTickSeconds = kHeadlessTickMs / 1000.0;

// Writes "key": value pairs of one object on one line, commas between them.
class JsonFields {
 public:
  // The object's braces follow this writer's lifetime. A nested object writes to the same string,
  // so it has to go out of scope before the outer one adds its next key.
  explicit JsonFields(std::string& out) : out_(out) { out_ += '{'; }
  ~JsonFields() { out_ += '}'; }
  JsonFields(const JsonFields&) = delete;
  JsonFields& operator=(const JsonFields&) = delete;

  // Writes the separator, the quoted key and the colon, and hands back the string for the caller
  // to append exactly one JSON value. A key left without a value would make the report unreadable.
  std::string& Key(std::string_view key) {
    if (!first_) out_ += ", ";
    first_ = false;
    AppendJsonString(key, out_);
    out_ += ": ";
    return out_;
  }
  void Number(std::string_view key, double value) { Key(key) += JsonNumber(value); }
  void Integer(std::string_view key, int64_t value) { Key(key) += std::to_string(value); }
  void Text(std::string_view key, std::string_view value) { AppendJsonString(value, Key(key)); }
  void Bool(std::string_view key, bool value) { Key(key) += value ? "true" : "false"; }
  // Members written elsewhere, as "key": value pairs.
  void Members(std::string_view members) {
    // Without this return an empty text would leave a comma with nothing after it.
    if (members.empty()) return;
    if (!first_) out_ += ", ";
    first_ = false;
    out_ += members;
  }

 private:
  std::string& out_;
  bool first_ = true;
};

// 30 baskets in 90 seconds give 30 * 60 / 90 = 20 per minute. A run of no length gives 0 instead
// of a division by zero.
double PerMinute(int64_t count, double seconds) { return seconds > 0 ? static_cast<double>(count) * 60.0 / seconds : 0.0; }

// CSV's number: the same shortest form; empty for a value that is not finite.
void AppendCsvNumber(double value, std::string& out) {
  if (std::isfinite(value)) out += JsonNumber(value);
}

}  // namespace

void AppendJsonString(std::string_view text, std::string& out) {
  out += '"';
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
          out += escaped;
        } else {
          out += c;  // names are well-formed UTF-8
        }
    }
  }
  out += '"';
}

std::string JsonNumber(double value) {
  if (!std::isfinite(value)) return "null";
  char text[32];
  // Without a precision, to_chars gives the shortest text that reads back to the same double, in
  // any locale. It writes no terminator, so the string is built from the end pointer.
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

namespace {

// The baskets held for the stuck time at the end, each with what holds it: the basket in its
// way or the gate, by index and name.
void AppendStuck(const RunRecord& record, const Scene& scene, std::string& out) {
  out += "[";
  const double end = record.SimulatedSeconds();
  // Kept apart from the loop's position because entries can be skipped: the first one written, not
  // the first one looked at, goes without a comma.
  bool first = true;
  for (const StuckBasket& stuck : record.stuck) {
    // A negative index turns into a huge one in the cast, so this one test drops both kinds of
    // index outside the scene.
    if (static_cast<std::size_t>(stuck.basket) >= scene.baskets.size()) continue;
    out += first ? "\n    " : ",\n    ";
    first = false;
    JsonFields entry(out);
    const Basket& basket = scene.baskets[static_cast<std::size_t>(stuck.basket)];
    entry.Integer("id", basket.id);
    const HoldCause& cause = stuck.cause;
    // Writes a line's index and name together, or neither key when the index is no line of the
    // scene.
    const auto lineFields = [&](const char* indexKey, const char* nameKey, int line) {
      if (line < 0 || static_cast<std::size_t>(line) >= scene.lines.size()) return;
      entry.Integer(indexKey, line);
      entry.Text(nameKey, scene.lines[static_cast<std::size_t>(line)].name);
    };
    // The line named by the cause wins; when it has none (a negative index), the line in the
    // basket's own record is used.
    const int line = cause.line >= 0 ? cause.line : record.baskets[static_cast<std::size_t>(stuck.basket)].line;
    lineFields("line", "line_name", line);
    entry.Number("since_seconds", stuck.sinceSeconds);
    entry.Number("held_seconds", end - stuck.sinceSeconds);
    switch (cause.kind) {
      case HoldCause::Kind::kBasket:
        entry.Text("held_by", "basket");
        entry.Integer("blocker_id", scene.baskets[static_cast<std::size_t>(cause.blocker)].id);
        entry.Integer("blocker_index", cause.blocker);
        break;
      case HoldCause::Kind::kGate:
        entry.Text("held_by", "gate");
        lineFields("gate_line", "gate_line_name", cause.gate);
        break;
      case HoldCause::Kind::kNone:
        // Appended raw, since Text would put it in quotes and make it a string.
        entry.Key("held_by") += "null";
        break;
    }
  }
  out += first ? "]" : "\n  ]";
}

}  // namespace

std::string FormatReport(const RunRecord& record, const Scene& scene, const RunIdentity& identity) {
  const double simulated = record.SimulatedSeconds();
  std::string out;
  {
    // This block ends before the final line break is added, so the report's closing brace comes
    // first.
    JsonFields report(out);
    report.Integer("report_version", kReportVersion);
    report.Text("kelo_version", KELO_VERSION);
    {
      JsonFields layout(report.Key("layout"));
      layout.Text("name", scene.view.title);
      layout.Text("sha256", identity.layoutSha256);
    }
    {
      // Each value as --set would take it back.
      JsonFields overrides(report.Key("overrides"));
      // The value is JSON text already; Text would quote it a second time.
      for (const LayoutOverride& override : identity.overrides) overrides.Key(override.path) += override.valueJson;
    }
    // Seeds use all 64 bits unsigned. Integer takes a signed number and would show those from 2^63
    // on as negative.
    report.Key("seed") += std::to_string(identity.seed);
    report.Bool("all_on", identity.allOn);
    report.Number("simulated_seconds", simulated);
    report.Integer("tick_ms", kHeadlessTickMs);
    report.Integer("ticks", record.ticks);
    report.Number("wall_seconds", record.wallSeconds);
    report.Key("real_time_factor") += record.wallSeconds > 0 ? JsonNumber(simulated / record.wallSeconds) : "null";

    // Key returns the report's own string, so this name and the one for the baskets below are both
    // aliases of out, not separate buffers.
    std::string& lines = report.Key("lines");
    lines += "[";
    for (std::size_t l = 0; l < scene.lines.size() && l < record.lines.size(); ++l) {
      lines += l == 0 ? "\n    " : ",\n    ";
      JsonFields line(lines);
      line.Text("name", scene.lines[l].name);
      line.Bool("running", scene.lines[l].running == 1);
      line.Integer("entered", record.lines[l].entered);
      line.Integer("left", record.lines[l].left);
      line.Number("throughput_per_minute", PerMinute(record.lines[l].left, simulated));
      // Where the record holds no figures for a line, the four keys are absent; a figure that is
      // there but not finite is written as null.
      if (l < record.lineFigures.size()) {
        const LineFigures& figures = record.lineFigures[l];
        line.Number("mean_baskets", figures.meanBaskets);
        line.Number("max_baskets", figures.maxBaskets);
        line.Number("moved_fraction", figures.movedFraction);
        line.Number("held_fraction", figures.heldFraction);
      }
    }
    lines += record.lines.empty() ? "]" : "\n  ]";

    std::string& baskets = report.Key("baskets");
    baskets += "[";
    for (std::size_t b = 0; b < scene.baskets.size() && b < record.baskets.size(); ++b) {
      baskets += b == 0 ? "\n    " : ",\n    ";
      const Basket& basket = scene.baskets[b];
      const BasketRecord& done = record.baskets[b];
      JsonFields entry(baskets);
      entry.Integer("id", basket.id);
      entry.Number("x", basket.position.x);
      entry.Number("y", basket.position.y);
      entry.Number("z", basket.position.z);
      entry.Number("distance", done.distance);
      entry.Number("moving_seconds", static_cast<double>(done.movingTicks) * kTickSeconds);
      entry.Number("held_seconds", static_cast<double>(done.heldTicks) * kTickSeconds);
      entry.Number("paused_seconds", static_cast<double>(done.pausedTicks) * kTickSeconds);
      entry.Number("standing_seconds", static_cast<double>(done.standingTicks) * kTickSeconds);
    }
    baskets += record.baskets.empty() ? "]" : "\n  ]";
    AppendStuck(record, scene, report.Key("stuck"));
    report.Members(record.flowFields);
  }
  out += '\n';
  return out;
}

std::string TraceHeader() { return "time_s,id,x,y,z,line\n"; }

void AppendTraceRows(double seconds, const Scene& scene, const RunRecord& record, std::string& out) {
  // The time is the same in every row of a sample, so it is formatted once.
  std::string time;
  AppendCsvNumber(seconds, time);
  for (std::size_t b = 0; b < scene.baskets.size(); ++b) {
    const Basket& basket = scene.baskets[b];
    out += time;
    out += ',';
    out += std::to_string(basket.id);
    out += ',';
    AppendCsvNumber(basket.position.x, out);
    out += ',';
    AppendCsvNumber(basket.position.y, out);
    out += ',';
    AppendCsvNumber(basket.position.z, out);
    out += ',';
    // The cell stays empty for a basket without a line or without a record, but its comma is
    // already written, so each row keeps six columns.
    if (b < record.baskets.size() && record.baskets[b].line >= 0) out += std::to_string(record.baskets[b].line);
    out += '\n';
  }
}

}  // namespace kelo
