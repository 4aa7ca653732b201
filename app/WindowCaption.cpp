#include "app/WindowCaption.h"

#include <cstdlib>
#include <cstring>

#include <QEvent>
#include <QGuiApplication>
#include <QObject>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

namespace kelo {

namespace {

const char* const kEmptyCaptionKeeperName = "kelo_empty_caption";
const QString kPlaceholder = QStringLiteral("[*]");

// Qt shows "[*][*]" as one "[*]", and only a lone "[*]" as the marker. "[*]" cannot overlap
// itself, so doubling every one keeps each of them, and nothing else changes.
QString EscapePlaceholders(QString caption) {
  return caption.replace(kPlaceholder, kPlaceholder + kPlaceholder);
}

xcb_atom_t InternAtom(xcb_connection_t* connection, const char* name) {
  const xcb_intern_atom_cookie_t cookie =
      xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
  xcb_intern_atom_reply_t* const reply = xcb_intern_atom_reply(connection, cookie, nullptr);
  if (reply == nullptr) return XCB_ATOM_NONE;
  const xcb_atom_t atom = reply->atom;
  std::free(reply);
  return atom;
}

// Qt's X11 window gives an empty title the program's name; the window's name properties are
// emptied again after it. Nothing happens on other window systems, or before the window has
// its native window.
void ClearX11Title(QWidget& window) {
  if (!window.testAttribute(Qt::WA_WState_Created)) return;
  auto* const x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (x11 == nullptr || x11->connection() == nullptr) return;
  xcb_connection_t* const connection = x11->connection();
  const auto id = static_cast<xcb_window_t>(window.winId());
  const xcb_atom_t netWmName = InternAtom(connection, "_NET_WM_NAME");
  const xcb_atom_t utf8String = InternAtom(connection, "UTF8_STRING");
  if (netWmName != XCB_ATOM_NONE && utf8String != XCB_ATOM_NONE) {
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, netWmName, utf8String, 8, 0, nullptr);
  }
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, nullptr);
  xcb_flush(connection);
}

// While the caption is empty: Qt writes the title afresh into every native window it makes
// for the widget, so each one is emptied once it is there.
class EmptyCaptionKeeper final : public QObject {
 public:
  explicit EmptyCaptionKeeper(QWidget& window) : QObject(&window), window_(window) {
    setObjectName(kEmptyCaptionKeeperName);
    window.installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &window_ && event->type() == QEvent::WinIdChange) ClearX11Title(window_);
    return false;
  }

 private:
  QWidget& window_;
};

}  // namespace

void SetWindowCaption(QWidget& window, const QString& caption) {
  delete window.findChild<QObject*>(kEmptyCaptionKeeperName, Qt::FindDirectChildrenOnly);
  window.setWindowTitle(EscapePlaceholders(caption));
  if (!caption.isEmpty()) return;
  new EmptyCaptionKeeper(window);  // owned by the window
  ClearX11Title(window);
}

}  // namespace kelo
