#pragma once

#include <string>

#include "htmlpage/HtmlPage.h"

namespace kelo {

// FormatHtmlPage from the page writer's module, loaded on first use: beside the program (the
// build tree), then from the library directory of an installed program. False, with error
// saying why, when the module cannot be found or loaded, or the page cannot be made.
bool FormatHtmlPageFromModule(const HtmlPageInput& input, std::string& html, std::string& error);

}  // namespace kelo
