#pragma once

#include <string>

namespace kelo {

struct HtmlPageInput;

// The module of the page writer and the function it exports: FormatHtmlPage behind a name
// that dlsym can find. The module is built with the program and never used by another.
inline constexpr char kHtmlPageModule[] = "kelo_html";
inline constexpr char kHtmlPageFunction[] = "KeloFormatHtmlPage";
using FormatHtmlPageFunction = bool (*)(const HtmlPageInput* input, std::string* html, std::string* error);

}  // namespace kelo
