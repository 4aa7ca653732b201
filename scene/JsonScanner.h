#pragma once

// JSON as jsoncpp's reader accepts it (comments included), followed token by token: what the
// parser lets pass without a word, where the parser gave up, and where a member's name
// stands. The text is the one the parser was given; base is where the parser started reading
// it (after a byte-order mark it skips).

#include <cstddef>
#include <string>

#include "scene/DiagnosticReport.h"
#include "scene/SourceMap.h"

namespace kelo {

constexpr bool IsJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The offset of the first character at or after i that is neither space nor comment.
size_t SkipSpaceAndComments(const std::string& text, size_t i);

// Where the parser gave up on a nesting too deep: the first value that lies deeper than
// nestingLimit containers, found by following brackets outside strings and comments; npos when
// none does.
size_t FindValueTooDeep(const std::string& text, size_t base, size_t nestingLimit);

// The start of the name of the member whose value starts at valueOffset: back over spaces to
// the ':', back over spaces to the name's closing quote, back to its opening quote; block
// comments count as spaces. The value's own start when something else (a line comment) stands
// between.
size_t KeyOffset(const std::string& text, size_t valueOffset);

// Reports what the parser lets pass in a text it accepted: a key given twice in one object, of
// which the later value silently replaces the earlier, and a comma after the last member or
// entry of a container. An object's names are compared when it closes: pairwise when they are
// few, as in every object a layout has, after a sort when they are many; so a file costs about
// what its length does.
void ReportStructure(const SourceMap& map, size_t base, DiagnosticReport& report);

// Key paths, as diagnostics name a value: "ssx[2].pause.time".
std::string MemberPath(const std::string& parent, const std::string& key);
// The path, or "the top-level value" for the empty one.
std::string PathText(const std::string& path);

}  // namespace kelo
