// SPDX-License-Identifier: Apache-2.0
// What the desktop layer's sources share over Qt: conversions, the widget that reports clicks to
// its control, fonts and pictures. Internal to this folder and included by its sources only:
// the folder's other headers stay free of Qt.
#pragma once

#include <QApplication>
#include <QBuffer>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QWidget>
#include <string>
#include <string_view>

#include <kalvo/platform/desktop/Control.h>
#include <kalvo/platform/desktop/Menus.h>

namespace kalvo::desktop {

inline QColor ToQColor(TColor c) { return QColor(QString::fromStdString(ColorToHTML(c))); }
inline QString Q(const std::string& s) { return QString::fromStdString(s); }

inline void NeedApplication() {
  if (!TDesktopApplication::Instance())
    throw EComponentError("Desktop controls need a desktop application");
}

// Widgets that report mouse clicks back to their control.
template <class W>
class TClickable : public W {
 public:
  TClickable(TControl* control) : FControl(control) {}

 protected:
  void mouseReleaseEvent(QMouseEvent* e) override {
    W::mouseReleaseEvent(e);
    if (e->button() == Qt::LeftButton && this->rect().contains(e->position().toPoint()))
      FControl->Click();
  }
  void mouseDoubleClickEvent(QMouseEvent* e) override {
    W::mouseDoubleClickEvent(e);
    FControl->DblClick();
  }
  void contextMenuEvent(QContextMenuEvent* e) override {
    if (FControl->PopupMenu())
      FControl->PopupMenu()->Popup(e->globalPos().x(), e->globalPos().y());
    else
      W::contextMenuEvent(e);
  }
  void resizeEvent(QResizeEvent* e) override {
    W::resizeEvent(e);
    FControl->Realign();
  }

 private:
  TControl* FControl;
};

// "MS Sans Serif" is a narrow bitmap face that this platform lacks; its fallback here is wider,
// so layouts made for it would run over their edges. The substitute is condensed to about its
// widths.
inline void SetFamily(QFont& f, const std::string& name) {
  if (SameText(name, "MS Sans Serif")) {
    f.setFamily("DejaVu Sans");
    f.setStretch(78);
    return;
  }
  f.setFamily(Q(name));
  f.setStretch(QFont::AnyStretch);
}

inline QPixmap PixmapFrom(std::string_view bytes) {
  QPixmap pix;
  if (!pix.loadFromData(reinterpret_cast<const uchar*>(bytes.data()),
                        static_cast<uint>(bytes.size())))
    throw EInvalidGraphic("The picture's data is not an image format this platform reads");
  return pix;
}

}  // namespace kalvo::desktop
