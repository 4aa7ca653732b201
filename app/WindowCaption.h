#pragma once

#include <QString>

class QWidget;

namespace kelo {

// Makes caption the window's title exactly as written. Qt would take a "[*]" in it for the
// marker of unsaved changes and drop it; here it is text like any other. And where Qt would
// show the program's name for an empty caption (X11), the title is empty.
void SetWindowCaption(QWidget& window, const QString& caption);

}  // namespace kelo
