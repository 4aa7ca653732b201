#include "app/AboutDlg.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>

#include "app/DialogUnits.h"
#include "app/ProgramIcon.h"
#include "app/Resource.h"

namespace kelo {

CAboutDlg::CAboutDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
  setObjectName("IDD_ABOUTBOX");
  setWindowTitle(QString::fromUtf8("关于 Kelo"));
  setFont(DialogFont());
  setFixedSize(DialogRect(0, 0, 170, 62).size());  // modal frame: not resizable

  // A static icon control takes the size of a large icon whatever its template box.
  auto* icon = new QLabel(this);
  icon->setObjectName("IDR_MAINFRAME");
  constexpr int kLargeIcon = 32;
  icon->setPixmap(ProgramIcon().pixmap(kLargeIcon, kLargeIcon));
  icon->setGeometry(QRect(DialogRect(14, 14, 21, 20).topLeft(), QSize(kLargeIcon, kLargeIcon)));

  auto* text = new QLabel(QString::fromUtf8("Kelo，1.0 版"), this);
  text->setTextFormat(Qt::PlainText);  // no prefix processing: an "&" would show as it is
  text->setGeometry(DialogRect(42, 14, 114, 8));

  auto* ok = new QPushButton(QString::fromUtf8("确定"), this);
  ok->setObjectName("IDOK");
  ok->setGeometry(DialogRect(113, 41, 50, 14));
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  ok->setFocus();
}

}  // namespace kelo
