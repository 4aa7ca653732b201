// Checking a layout file, in the stages of its reading: the file's bytes, their decoding, the
// parser's verdict, the tokens the parser lets pass, the key reads of the loading, and the
// layout as it loads. Each stage reports what it finds by kind, at the place in the file where
// an editor shows it.
#include "scene/LayoutCheck.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include <json/value.h>

#include "platform/Platform.h"
#include "scene/AppliedOverrides.h"
#include "scene/CheckingAccess.h"
#include "scene/ConfigReader.h"
#include "scene/DiagnosticReport.h"
#include "scene/JsonScanner.h"
#include "scene/FlowReading.h"
#include "scene/LayoutReading.h"
#include "scene/Numeric.h"
#include "scene/Picture.h"
#include "scene/SourceMap.h"
#include "scene/Utf8.h"

namespace kelo {

namespace {

constexpr size_t kNestingLimit = 1000;  // the reader's default "stackLimit"

// --- The file and its decoding --------------------------------------------------------------

// Why a file that exists gave no text.
DiagnosticKind WhyUnreadable(const std::filesystem::path& path) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  if (std::filesystem::is_directory(status)) return DiagnosticKind::kIsADirectory;
  if (!error && !std::filesystem::is_regular_file(status)) return DiagnosticKind::kNotARegularFile;
  return DiagnosticKind::kUnreadableFile;
}

// Why the file gave no text: it is not there, or it could not be read.
void ExplainNoText(const ConfigDocument& document, DiagnosticReport& report) {
  if (document.fileRead == FileReadResult::kMissing) {
    report.ReportMissing();
  } else if (document.fileRead == FileReadResult::kUnreadable) {
    report.Report(WhyUnreadable(document.path), {});
  } else {
    report.Report(DiagnosticKind::kCannotCheck, {}, {document.thrown.value_or("no text was made of the file")});
  }
}

// The first non-UTF-8 byte, placed on its line: its column is that of the code page 936
// character it belongs to, the last one of the line decoded up to and including the byte.
void WarnNotUtf8(const NotUtf8& notUtf8, size_t droppedLeadingLines, DiagnosticReport& report) {
  const std::string decoded = Cp936ToUtf8(notUtf8.lineUpToByte);
  char byte[8];
  std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned char>(notUtf8.lineUpToByte.back()));
  report.Report(DiagnosticKind::kNotUtf8,
                ClampedPosition(notUtf8.line + 1 + droppedLeadingLines, CountUtf8Characters(decoded)), {byte});
}

// --- The parser's verdict -------------------------------------------------------------------

// The parser counts its offsets and lines from the start of the text, or from just after a
// byte-order mark when it skips one; which of the two this jsoncpp does is asked once.
size_t ParserBase(const std::string& text) {
  static const bool skipsMark = [] {
    Json::Value probe;
    std::string ignored;
    return ParseConfigText(std::string(kUtf8ByteOrderMark) + "7", probe, ignored) && probe.getOffsetStart() == 0;
  }();
  return skipsMark && text.starts_with(kUtf8ByteOrderMark) ? kUtf8ByteOrderMark.size() : 0;
}

// The parser's "Line L, Column C" back to an offset in the text, counting lines as the parser
// does: "\r\n", a lone "\r" and a lone "\n" each end a line, columns are bytes.
size_t ParserLocationOffset(const std::string& text, size_t base, int line, int column) {
  size_t lineStart = base;
  size_t i = base;
  for (int current = 1; current < line && i < text.size();) {
    const char c = text[i++];
    if (c == '\r' && i < text.size() && text[i] == '\n') ++i;
    if (c == '\r' || c == '\n') {
      lineStart = i;
      ++current;
    }
  }
  return std::min(text.size(), lineStart + static_cast<size_t>(std::max(column, 1)) - 1);
}

// What the parser refused, and where.
struct Refusal {
  FilePosition where;
  DiagnosticKind kind = DiagnosticKind::kNotJson;
  std::vector<std::string> values;
};

// The parser's first message, at the place it names.
Refusal DescribeSyntaxError(const std::string& errors, const SourceMap& map, size_t base) {
  int line = 0;
  int column = 0;
  const size_t found = errors.find("* Line ");
  if (found == std::string::npos || std::sscanf(errors.c_str() + found, "* Line %d, Column %d", &line, &column) != 2) {
    return {};
  }
  const std::string& text = map.Text();
  const size_t offset = ParserLocationOffset(text, base, line, column);
  // The message stands on the line after the place, indented.
  const size_t lineEnd = errors.find('\n', found);
  const size_t start = lineEnd == std::string::npos ? std::string::npos : errors.find_first_not_of(' ', lineEnd + 1);
  if (start == std::string::npos) return {map.At(offset), DiagnosticKind::kNotJson, {}};
  const std::string message = errors.substr(start, errors.find('\n', start) - start);
  // The parser stops at the token after a missing comma; the comma belongs after the value
  // before it, which is often on an earlier line.
  if (message.starts_with("Missing ','")) {
    size_t before = offset;
    while (before > base && IsJsonSpace(text[before - 1])) --before;
    const FilePosition previous = map.At(before == base ? base : before - 1);
    if (before > base && previous.line < map.At(offset).line) {
      return {map.At(offset), DiagnosticKind::kMissingComma, {message, std::to_string(previous.line)}};
    }
  }
  return {map.At(offset), DiagnosticKind::kSyntaxError, {message}};
}

// The parser's refusal, placed; none when it made a document of the text.
std::optional<Refusal> RefusalOf(const ConfigDocument& document, const SourceMap& map, size_t base) {
  // Overrides are applied only to a parsed document.
  if (document.error == ConfigError::kNone || !document.refusedOverrides.empty()) return std::nullopt;
  if (document.thrown) {
    // The reader throws when the nesting is deeper than its limit (or memory runs out).
    const size_t deep = FindValueTooDeep(map.Text(), base, kNestingLimit);
    if (deep == std::string::npos) return Refusal{{}, DiagnosticKind::kParserGaveUp, {*document.thrown}};
    return Refusal{map.At(deep), DiagnosticKind::kNestedTooDeep, {std::to_string(kNestingLimit)}};
  }
  return DescribeSyntaxError(document.parserErrors, map, base);
}

// The text ends at a NUL byte. When the parser then refuses the text, this is most likely why,
// so it is told before the parser's message, whose place may come first in the file.
void WarnNulByte(const SourceMap& map, const std::optional<Refusal>& refused, DiagnosticReport& report) {
  const FilePosition where = map.At(map.Text().size());
  const FilePosition orderAt = refused && Before(refused->where, where) ? refused->where : where;
  report.ReportOrderedAt(DiagnosticKind::kNulByte, where, orderAt);
}

// Anything but spaces and comments after the top-level value is never read.
void WarnTrailingText(const Json::Value& root, const SourceMap& map, size_t base, DiagnosticReport& report) {
  const std::string& text = map.Text();
  const size_t rest = SkipSpaceAndComments(text, base + static_cast<size_t>(root.getOffsetLimit()));
  if (rest < text.size()) report.Report(DiagnosticKind::kTextAfterLayout, map.At(rest));
}

// --- The layout as it loads -----------------------------------------------------------------

std::string ListKey(LayoutList list) {
  switch (list) {
    case LayoutList::kLines: return "ssx";
    case LayoutList::kBaskets: return "lk";
    case LayoutList::kSources: return "sources";
    case LayoutList::kSinks: return "sinks";
  }
  return "";
}

// The value a dotted key path ("pause.position") leads to from `from`, or the last value on
// the way that is written: a key that is not written reads as 0, and a warning about it goes
// to what is there.
const Json::Value& DeepestWritten(const Json::Value& from, std::string_view keyPath) {
  const Json::Value* value = &from;
  size_t start = 0;
  while (!keyPath.empty() && start <= keyPath.size()) {
    const size_t dot = std::min(keyPath.find('.', start), keyPath.size());
    const std::string_view key = keyPath.substr(start, dot - start);
    const Json::Value* member = value->isObject() ? value->find(key.data(), key.data() + key.size()) : nullptr;
    if (member == nullptr) break;
    value = member;
    start = dot + 1;
  }
  return *value;
}

// A warning about an entry, placed at the value its key path leads to in the file, or at the
// nearest value above it that is there.
// A report at value's place in the file, or at the option that set it.
void ReportAtValue(DiagnosticKind kind, const Json::Value& value, const OverrideSites& sites, const SourceMap& map,
                   size_t base, const std::vector<std::string>& values, DiagnosticReport& report) {
  if (const LayoutOverride* owner = sites.OwnerOf(value)) {
    report.ReportAtOption(kind, OverrideOptionText(*owner), values);
  } else {
    report.Report(kind, map.At(base + static_cast<size_t>(value.getOffsetStart())), values);
  }
}

void PlaceEntryWarning(const EntryWarning& warning, const Json::Value& root, const OverrideSites& sites,
                       const SourceMap& map, size_t base, DiagnosticReport& report) {
  const std::string listKey = ListKey(warning.list);
  std::string path = listKey + "[" + std::to_string(warning.index) + "]";
  const Json::Value* value = &root;
  const Json::Value* list = root.isObject() ? root.find(listKey.data(), listKey.data() + listKey.size()) : nullptr;
  if (list != nullptr && list->isArray() && warning.index < list->size()) {
    value = &DeepestWritten((*list)[static_cast<Json::ArrayIndex>(warning.index)], warning.key);
  }
  if (!warning.key.empty()) path += "." + warning.key;
  std::vector<std::string> values = {path};
  values.insert(values.end(), warning.values.begin(), warning.values.end());
  ReportAtValue(warning.kind, *value, sites, map, base, values, report);
}

// A view whose area gives no picture, or one too large to draw whole: the window shows no
// scene, or --snapshot refuses it. Placed at the area, or at what is written of the way to it.
void WarnUndrawablePicture(const LoadedView& loaded, const Json::Value& document, const OverrideSites& sites,
                           const SourceMap& map, size_t base, DiagnosticReport& report) {
  ViewSettings view;  // the program's scale
  view.area = loaded.area;
  const std::string reason = UndrawablePictureReason(view);
  if (reason.empty()) return;
  const DiagnosticKind kind =
      FitOf(PictureSizeOf(view)) == PictureFit::kEmpty ? DiagnosticKind::kEmptyPicture : DiagnosticKind::kPictureTooLarge;
  const Json::Value& area = DeepestWritten(document, "window.area");
  ReportAtValue(kind, area, sites, map, base, {reason}, report);
}

// Sizes that cannot be meant: an edge, or a frame's extent, below zero.
std::vector<EntryWarning> FindNegativeSizes(const Scene& scene) {
  std::vector<EntryWarning> warnings;
  for (size_t i = 0; i < scene.lines.size(); ++i) {
    const Point3& size = scene.lines[i].size;
    for (const auto& [key, extent] : {std::pair{"size.x", size.x}, std::pair{"size.y", size.y}}) {
      if (extent < 0) {
        warnings.push_back({LayoutList::kLines, i, key, DiagnosticKind::kNegativeFrameSize, {ShortestNumberText(extent)}});
      }
    }
  }
  for (size_t i = 0; i < scene.baskets.size(); ++i) {
    const double size = scene.baskets[i].size;
    if (size < 0) {
      warnings.push_back({LayoutList::kBaskets, i, "size", DiagnosticKind::kNegativeBasketSize,
                          {ShortestNumberText(size), ShortestNumberText(-size)}});
    }
  }
  return warnings;
}

// Warnings about the layout as it loads, once the file has no error: the view, the sizes, and
// what the motion rules find (findSceneWarnings, when there is one).
void WarnAboutLoadedLayout(const Scene& scene, const LoadedView& view, const Json::Value& document,
                           const OverrideSites& sites, const SourceMap& map, size_t base,
                           const SceneWarningFinder& findSceneWarnings, DiagnosticReport& report) {
  WarnUndrawablePicture(view, document, sites, map, base, report);
  for (const EntryWarning& warning : FindNegativeSizes(scene)) {
    PlaceEntryWarning(warning, document, sites, map, base, report);
  }
  if (!findSceneWarnings) return;
  for (const EntryWarning& warning : findSceneWarnings(scene)) {
    PlaceEntryWarning(warning, document, sites, map, base, report);
  }
}

// The overrides that could not be applied, each at its option.
void ReportRefusedOverrides(const ConfigDocument& document, DiagnosticReport& report) {
  for (const RefusedOverride& refused : document.refusedOverrides) {
    report.ReportAtOption(refused.kind, OverrideOptionText(document.overrides[refused.override]), refused.values);
  }
}

// Reads every key the loading reads, in the loading's order: the view, the lines, the baskets,
// the sources and the sinks. True when an override names a key that none of these reads.
bool CheckDocument(const ConfigDocument& reading, const SourceMap& map, size_t base,
                   const SceneWarningFinder& findSceneWarnings, DiagnosticReport& report) {
  const Json::Value& document = reading.root;
  if (document.isNull()) {
    report.Report(DiagnosticKind::kConvertedValue, map.At(base),
                  {PathText(""), "an object", "null", "an empty layout"});
  }
  ReportRefusedOverrides(reading, report);
  const OverrideSites sites(document, reading.overrides, reading.refusedOverrides);
  CheckingAccess access(document, map, base, sites, report);
  const LoadedView view = layout::ReadViewSettings(access, access.Root());
  Scene scene;
  scene.lines = layout::ReadConveyorLines(access, access.Root());
  LoadedBaskets baskets = layout::ReadBaskets(access, access.Root());
  LoadedFlow flow = layout::ReadFlow(access, access.Root());
  access.ReportUnknownKeys();
  const bool overrideUnread = access.ReportUnreadOverrides();
  WarnTrailingText(document, map, base, report);
  ReportStructure(map, base, report);
  if (report.HasErrors()) return overrideUnread;
  scene.baskets = std::move(baskets.baskets);
  scene.lastDrawn = std::move(baskets.lastDrawn);
  scene.sources = std::move(flow.sources);
  scene.sinks = std::move(flow.sinks);
  WarnAboutLoadedLayout(scene, view, document, sites, map, base, findSceneWarnings, report);
  return overrideUnread;
}

// --- The stages in order --------------------------------------------------------------------

// True when an override names a key that nothing reads.
bool CheckReading(const ConfigDocument& document, const SceneWarningFinder& findSceneWarnings,
                  DiagnosticReport& report) {
  if (!document.textMade) {
    ExplainNoText(document, report);
    return false;
  }
  if (document.text.empty()) {
    report.Report(DiagnosticKind::kEmptyFile, {});
    return false;
  }
  if (document.notUtf8) WarnNotUtf8(*document.notUtf8, document.droppedLeadingLines, report);
  const SourceMap map(document.text, document.droppedLeadingLines);
  const size_t base = ParserBase(document.text);
  const std::optional<Refusal> refused = RefusalOf(document, map, base);
  if (document.cutAtNul) WarnNulByte(map, refused, report);
  if (refused) {
    report.Report(refused->kind, refused->where, refused->values);
    return false;
  }
  return CheckDocument(document, map, base, findSceneWarnings, report);
}

}  // namespace

LayoutCheck CheckLayout(const ConfigDocument& document, const SceneWarningFinder& findSceneWarnings) {
  DiagnosticReport report;
  bool overrideUnread = false;
  try {
    overrideUnread = CheckReading(document, findSceneWarnings, report);
  } catch (const std::exception& failure) {
    // Out of memory, most likely: the loading would fail on this file as well.
    report.Report(DiagnosticKind::kCannotCheck, {}, {failure.what()});
  }
  LayoutCheck check = report.Finish();
  check.overrideUnread = overrideUnread;
  return check;
}

LayoutCheck CheckLayout(const std::filesystem::path& path, const SceneWarningFinder& findSceneWarnings,
                        const LayoutOverrides& overrides) {
  return CheckLayout(ReadConfigDocument(path, overrides), findSceneWarnings);
}

}  // namespace kelo
