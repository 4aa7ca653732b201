#pragma once

#include <map>
#include <span>

#include <QRect>
#include <QSize>

class QDialog;
class QWidget;

namespace kelo {

// A dialog template as data, the way the resource files describe dialogs: the dialog's caption
// and size, and its controls with their boxes in dialog units (DialogUnits.h). Both dialogs of
// the program are built from one; neither places a control by hand.

enum class ControlKind {
  kText,           // static text, left-aligned, shown as written (an "&" is not a mnemonic)
  kIcon,           // the program icon, at the size of a large icon whatever its box
  kButton,         // push button; Enter presses it while it has the focus
  kDefaultButton,  // push button pressed by Enter wherever the focus is; it takes the focus
  kGroup,          // group box: a frame with its title set into the top edge
};

struct ControlTemplate {
  ControlKind kind;
  int id;            // IDC_..., IDOK; 0 for the controls nothing refers to
  const char* name;  // object name, for tests and accessibility
  const char* text;  // UTF-8; ignored for an icon
  QRect box;         // dialog units
};

struct DialogTemplate {
  enum class Frame { kResizable, kModal };  // a modal frame keeps its size

  const char* name;     // object name: IDD_...
  const char* caption;  // UTF-8
  QSize size;           // client area, dialog units
  Frame frame;
  std::span<const ControlTemplate> controls;  // in template order, which is the buttons' tab order
};

// Gives dialog the template's name, caption, font and size, and creates its controls. Static
// controls (texts, icons, group boxes) take no mouse input, as on the original platform: a
// click on them reaches what lies beneath. Group boxes lie beneath every other control. Returns
// the controls that have an identifier, by identifier.
std::map<int, QWidget*> BuildDialog(QDialog& dialog, const DialogTemplate& dialogTemplate);

}  // namespace kelo
