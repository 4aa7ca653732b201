/*
 * Turns a constant template into live Qt widgets. BuildDialog prepares the dialog itself, then
 * passes the entries in table order to CreateControl and names, registers and links what comes
 * back. The dialog is the parent of every widget and deletes them, so the returned map holds plain
 * pointers that must not outlive it.
 */
#include "app/DialogTemplate.h"

#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include "app/DialogUnits.h"
#include "app/ProgramIcon.h"

namespace kelo {

namespace {

constexpr int kLargeIcon = 32;  // pixels a side

// A group box is only a frame with its title set into the top edge.
constexpr const char* kGroupStyle =
    "QGroupBox { border: 1px solid palette(mid); border-radius: 2px; margin-top: 6px; }"
    "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left; left: 6px; padding: 0px 2px; }";

QWidget* CreateControl(QDialog& dialog, const ControlTemplate& entry) {
  const QString text = QString::fromUtf8(entry.text != nullptr ? entry.text : "");
  const QRect box = DialogRect(entry.box.x(), entry.box.y(), entry.box.width(), entry.box.height());
  switch (entry.kind) {
    case ControlKind::kText: {
      auto* label = new QLabel(text, &dialog);
      label->setTextFormat(Qt::PlainText);
      label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      label->setGeometry(box);
      return label;
    }
    case ControlKind::kIcon: {
      auto* icon = new QLabel(&dialog);
      icon->setPixmap(ProgramIcon().pixmap(kLargeIcon, kLargeIcon));
      // Only the box's corner counts: the About box's 21 by 20 units still give 32 by 32 pixels.
      icon->setGeometry(QRect(box.topLeft(), QSize(kLargeIcon, kLargeIcon)));
      return icon;
    }
    case ControlKind::kButton:
    case ControlKind::kDefaultButton: {
      auto* button = new QPushButton(text, &dialog);
      button->setAutoDefault(true);
      button->setDefault(entry.kind == ControlKind::kDefaultButton);
      button->setGeometry(box);
      return button;
    }
    case ControlKind::kGroup: {
      auto* group = new QGroupBox(text, &dialog);
      group->setStyleSheet(QString::fromLatin1(kGroupStyle));
      group->setGeometry(box);
      return group;
    }
  }
  // Reached only by a kind without a case above. BuildDialog uses the result unchecked, so a new
  // kind needs its case here.
  return nullptr;
}

}  // namespace

std::map<int, QWidget*> BuildDialog(QDialog& dialog, const DialogTemplate& dialogTemplate) {
  dialog.setObjectName(dialogTemplate.name);
  dialog.setWindowTitle(QString::fromUtf8(dialogTemplate.caption));
  // DialogRect scales the boxes by this same font; with another one the texts would no longer
  // match their boxes.
  dialog.setFont(DialogFont());
  // With base units of 7 by 15 pixels, for example, 170 by 62 units become 298 by 116: 297.5
  // rounds up, 116.25 down.
  const QSize size = DialogRect(0, 0, dialogTemplate.size.width(), dialogTemplate.size.height()).size();
  if (dialogTemplate.frame == DialogTemplate::Frame::kModal) {
    dialog.setFixedSize(size);
  } else {
    dialog.resize(size);
  }

  std::map<int, QWidget*> controls;
  QWidget* previousButton = nullptr;
  QWidget* defaultButton = nullptr;
  for (const ControlTemplate& entry : dialogTemplate.controls) {
    QWidget* control = CreateControl(dialog, entry);
    control->setObjectName(entry.name);
    // If two entries shared an id, both widgets would exist but the map would keep the later one.
    if (entry.id != 0) controls[entry.id] = control;
    if (entry.kind == ControlKind::kButton || entry.kind == ControlKind::kDefaultButton) {
      // Links each button to the one before it, so reordering a template's entries changes its tab
      // order.
      if (previousButton != nullptr) QWidget::setTabOrder(previousButton, control);
      previousButton = control;
      if (entry.kind == ControlKind::kDefaultButton) defaultButton = control;
    } else {
      control->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
  }
  // Beneath the controls they surround, so they never take their clicks.
  for (QGroupBox* group : dialog.findChildren<QGroupBox*>(Qt::FindDirectChildrenOnly)) group->lower();
  // Without a default button, as in the main window, the focus is left to the caller.
  if (defaultButton != nullptr) defaultButton->setFocus();
  return controls;
}

}  // namespace kelo
