#pragma once

#include <functional>

#include <QString>

class QWidget;

namespace kelo {

// Shows one message to the user and returns when it has been acknowledged. details, when not
// empty, is what the user can unfold beneath the text: the diagnostics of a layout file. The
// window passes every message through one of these, so tests can count the messages instead of
// answering modal boxes.
using MessageSink = std::function<void(QWidget* parent, const QString& text, const QString& details)>;

// The program's name as the user knows it: the executable's file name without its extension.
// It is the title of every message box.
QString ApplicationName();

// A modal message box over parent: the text, the warning icon, one OK button, and
// ApplicationName() as its title; the details behind a button of their own when there are any.
void ShowWarningMessage(QWidget* parent, const QString& text, const QString& details = {});

}  // namespace kelo
