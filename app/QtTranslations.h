#pragma once

namespace kelo {

// Gives Qt's own texts (the standard buttons of message boxes and dialogs: "确定", "取消",
// ...) in Chinese, the language of every other text of the program, from the translations
// that Qt ships. Once per application object; later calls do nothing. False when the
// translations are not installed: Qt's texts then stay English.
bool InstallQtChineseTranslations();

}  // namespace kelo
