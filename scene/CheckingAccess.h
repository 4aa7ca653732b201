#pragma once

// The layout check's access to a parsed document, for the key readers of LayoutReading.h: the
// same jsoncpp lookups and conversions as the loading, each in a try block, on the parsed
// document itself (it reads, and never inserts what is not written). A refusal is reported once
// per value, as an error at the value's place with its key path, and the read goes on with none.
// A value jsoncpp converts although its JSON type is not the one the key wants is a warning.
// Every object the reads went into remembers the keys read from it: any other key in it is one
// that nothing reads.
//
// The reads reach each container of the document once, so each gets one node, made when it is
// reached; scalars get none. Nothing is kept per scalar but the values already reported.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <json/value.h>

#include "scene/AppliedOverrides.h"
#include "scene/DiagnosticReport.h"
#include "scene/LayoutReading.h"
#include "scene/SourceMap.h"

namespace kelo {

// How a value of the document was reached: from which container, by which key or index. Its
// key path is spelled from this only when a diagnostic names it.
struct Reach {
  int32_t parent = -1;         // node of the container it was read from; -1 for the top-level value
  const char* key = nullptr;   // the key it was read by; nullptr when read by index
  Json::ArrayIndex index = 0;  // the index it was read by
};

// A value as the check's reads hand it on: the value in the document, or none (a key that is
// not written, or what a refused read gives: null, which every later read accepts silently).
struct CheckedValue {
  const Json::Value* value = nullptr;  // nullptr: none
  int32_t node = -1;                   // the container's node, for an object or an array
  Reach reach;
};

class CheckingAccess {
 public:
  using Value = CheckedValue;

  // root, map, sites and report must outlive the access; parserBase is where the parser's
  // offsets count from in map's text. A value that sites owns is reported at its option.
  CheckingAccess(const Json::Value& root, const SourceMap& map, size_t parserBase, const OverrideSites& sites,
                 DiagnosticReport& report);

  CheckedValue Root() const { return root_; }

  CheckedValue Member(const CheckedValue& object, const char* key);
  CheckedValue Element(const CheckedValue& list, Json::ArrayIndex index);
  // An object with members is refused by Element; anything else that is no array reads as an
  // empty list, which is worth a word.
  Json::ArrayIndex Size(const CheckedValue& list);
  std::string Text(const CheckedValue& checked);
  double Number(const CheckedValue& checked);
  int32_t Integer(const CheckedValue& checked);
  bool Flag(const CheckedValue& checked);

  // A value that converts but cannot be used (a number not above 0 where only that makes
  // sense): an error at the value, or at entry when the key is missing (it reads as 0).
  void RefuseValue(const CheckedValue& entry, const CheckedValue& value, const char* key);

  // A warning for every member of an object the reads went into that no read asked for. At the
  // top level "$schema" is let be: it is how an editor is told where the layout's schema is.
  void ReportUnknownKeys();
  // An error for every override whose path names a key that no read asked for, at the first
  // such step, with the keys read there. True when there was one.
  bool ReportUnreadOverrides();

 private:
  struct Node {
    const Json::Value* value;                // an object or an array of the document
    Reach reach;
    std::vector<std::string_view> keysRead;  // in the order of the reads; the keys are literals
  };

  // The value as handed on, with a node of its own when it is a container.
  CheckedValue Reached(const Json::Value* value, const Reach& reach);
  // "ssx[2].pause.time"; empty for the top-level value.
  std::string PathOf(const Reach& reach) const;
  // The value as written in the file: its own text for a number or a string (shortened, and
  // never past its line), its kind otherwise.
  std::string Describe(const Json::Value& value) const;
  FilePosition PlaceOf(const Json::Value& value) const;
  // A report about value: at its place in the file, or at the option that set it.
  void ReportAt(DiagnosticKind kind, const Json::Value& value, const std::vector<std::string>& values);

  // The reports about a value, each made only for a value not reported yet: what the key
  // wants (expected) and what the file has, and for a converted value what it was read as.
  void Refuse(const CheckedValue& checked, const char* expected);
  void RefuseOutOfRange(const CheckedValue& checked);
  void WarnConverted(const CheckedValue& checked, const char* expected, const std::string& readAs);
  bool FirstReportOf(const CheckedValue& checked);
  void ReportAbout(DiagnosticKind kind, const CheckedValue& checked, std::vector<std::string> values);

  const SourceMap& map_;
  size_t parserBase_;
  const OverrideSites& sites_;
  std::unordered_set<const Json::Value*> reachedOnPaths_;  // values on overrides' paths that a read reached
  DiagnosticReport& report_;
  std::vector<Node> nodes_;                          // in the order the reads reached them
  std::unordered_set<const Json::Value*> reported_;  // one diagnostic per value
  layout::ListCursor cursor_;
  CheckedValue root_;
};

}  // namespace kelo
