// The page writer's entry point, which the program finds by name in the module it loads.
#include <QtGlobal>

#include "htmlpage/HtmlPage.h"
#include "htmlpage/HtmlPagePlugin.h"

extern "C" Q_DECL_EXPORT bool KeloFormatHtmlPage(const kelo::HtmlPageInput* input, std::string* html,
                                                 std::string* error) {
  return kelo::FormatHtmlPage(*input, *html, *error);
}
