#pragma once

#include <QDialog>

namespace kelo {

// The About box (template IDD_ABOUTBOX): the program icon, "Kelo，1.0 版" and "确定".
// OK, Escape and its close button close it; it has no behaviour of its own.
class CAboutDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CAboutDlg(QWidget* parent = nullptr);
};

}  // namespace kelo
