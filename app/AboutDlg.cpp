/*
 * Builds the About box from constant data: the tables give its controls and frame, BuildDialog
 * makes the widgets, and the constructor only connects the button to accept.
 */
#include "app/AboutDlg.h"

#include <QPushButton>

#include "app/DialogTemplate.h"
#include "app/Resource.h"

namespace kelo {

namespace {

const ControlTemplate kAboutControls[] = {
    {ControlKind::kIcon, 0, "IDR_MAINFRAME", nullptr, {14, 14, 21, 20}},
    {ControlKind::kText, 0, "IDC_STATIC", "Kelo，1.0 版", {42, 14, 114, 8}},
    {ControlKind::kDefaultButton, IDOK, "IDOK", "确定", {113, 41, 50, 14}},
};

const DialogTemplate kAboutTemplate = {"IDD_ABOUTBOX", "关于 Kelo", {170, 62}, DialogTemplate::Frame::kModal,
                                       kAboutControls};

}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
  const auto controls = BuildDialog(*this, kAboutTemplate);
  // The cast holds because IDOK is a button entry in kAboutControls; at() throws if that id is
  // missing from the table.
  connect(static_cast<QPushButton*>(controls.at(IDOK)), &QPushButton::clicked, this, &QDialog::accept);
}

}  // namespace kelo
