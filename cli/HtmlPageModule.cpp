/*
 * Finds the page writer in a shared library at run time and passes the input and both output
 * strings straight to it.
 */
#include "cli/HtmlPageModule.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>
#include <QStringList>

#include "htmlpage/HtmlPagePlugin.h"

namespace kelo {

bool FormatHtmlPageFromModule(const HtmlPageInput& input, std::string& html, std::string& error) {
  const QDir programDir(QCoreApplication::applicationDirPath());
  const QString places[] = {programDir.filePath(QLatin1String(kHtmlPageModule)),
                            programDir.filePath(QStringLiteral(KELO_MODULE_DIR "/") + QLatin1String(kHtmlPageModule))};
  QStringList failures;
  for (const QString& place : places) {
    // Never unloaded: the module stays until the process ends, as a linked library would.
    QLibrary module(place);
    // resolve() loads the library if needed and gives null when either the file or the symbol is
    // missing, so both cases go on to the next place.
    const auto format = reinterpret_cast<FormatHtmlPageFunction>(module.resolve(kHtmlPageFunction));
    // The first module that resolves decides the result: if it fails, its own error stands and the
    // second place is not tried.
    if (format != nullptr) return format(&input, &html, &error);
    failures << module.errorString();
  }
  error = "cannot load the page writer (is Kelo installed whole?): " + failures.join(QStringLiteral("; ")).toStdString();
  return false;
}

}  // namespace kelo
