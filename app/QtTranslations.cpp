#include "app/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace kelo {

namespace {

const char* const kTranslatorName = "kelo_qt_zh_CN";

}  // namespace

bool InstallQtChineseTranslations() {
  QCoreApplication* const application = QCoreApplication::instance();
  if (application == nullptr) return false;
  if (application->findChild<QTranslator*>(kTranslatorName, Qt::FindDirectChildrenOnly) != nullptr) return true;

  // Owned by the application object, so it lives exactly as long as the texts it serves.
  auto* translator = new QTranslator(application);
  translator->setObjectName(kTranslatorName);
  if (!translator->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
      !QCoreApplication::installTranslator(translator)) {
    delete translator;
    return false;
  }
  return true;
}

}  // namespace kelo
