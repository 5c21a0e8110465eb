// SPDX-License-Identifier: Apache-2.0
#include <kalvo/platform/desktop/FormPicture.h>

#include <QMouseEvent>
#include <QPainter>
#include <QWidget>
#include <algorithm>

#include <kalvo/platform/classes/Publish.h>

namespace {

constexpr int kMargin = 8;
constexpr int kTitleHeight = 18;
constexpr int kTileWidth = 120, kTileHeight = 22, kTileGap = 6;
constexpr int kTileRows = 3;

QString Q(const std::string& s) { return QString::fromStdString(s); }

QColor Shade(TColor c, const QColor& fallback) {
  // System colours (clBtnFace and kin) have the high byte set: draw them as their usual grey.
  if (c == clNone || (static_cast<unsigned>(c) & 0xFF000000u) != 0) return fallback;
  return QColor(QString::fromStdString(ColorToHTML(c)));
}

class TPictureWidget : public QWidget {
 public:
  explicit TPictureWidget(TFormPicture* picture) : FPicture(picture) {
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0x9a, 0xa5, 0xb1));
    setPalette(pal);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const double scale = FPicture->Scale();
    const int fw = static_cast<int>(FPicture->FormWidth() * scale);
    const int fh = static_cast<int>(FPicture->FormHeight() * scale);
    // The form: a title bar and its client area.
    p.fillRect(kMargin, kMargin, fw, kTitleHeight, QColor(0x3b, 0x5b, 0x8c));
    p.setPen(Qt::white);
    p.drawText(QRect(kMargin + 6, kMargin, fw - 12, kTitleHeight), Qt::AlignVCenter,
               Q(FPicture->Title()));
    p.fillRect(kMargin, kMargin + kTitleHeight, fw, fh, Qt::white);
    p.setPen(QColor(0x55, 0x55, 0x55));
    p.drawRect(kMargin, kMargin, fw, kTitleHeight + fh);
    QFont small = font();
    small.setPixelSize(std::max(8, static_cast<int>(12 * scale)));
    for (const TPictureItem& item : FPicture->Items()) {
      const std::vector<int> r = FPicture->DrawnRect(item);
      Draw(p, item, QRect(r[0], r[1], r[2], r[3]), item.Tile ? font() : small);
    }
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    QWidget::mouseReleaseEvent(e);
    const QPoint at = e->position().toPoint();
    if (const TPictureItem* item = FPicture->ItemAt(at.x(), at.y()); item && FPicture->OnPick)
      FPicture->OnPick(item->Name);
  }

 private:
  static void Draw(QPainter& p, const TPictureItem& item, const QRect& r, const QFont& f) {
    p.save();
    p.setFont(f);
    const QString text = Q(item.Text.empty() ? item.Name : item.Text);
    QPen outline(QColor(0x70, 0x70, 0x70));
    if (!item.Visible) outline.setStyle(Qt::DashLine);
    switch (item.Tile ? TPictureKind::Box : item.Kind) {
      case TPictureKind::Button:
        p.fillRect(r, Shade(item.Color, QColor(0xe1, 0xe1, 0xe1)));
        p.setPen(outline);
        p.drawRect(r.adjusted(0, 0, -1, -1));
        p.setPen(Qt::black);
        p.drawText(r, Qt::AlignCenter, text);
        break;
      case TPictureKind::Label:
        p.setPen(Qt::black);
        p.drawText(r, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
        break;
      case TPictureKind::Edit:
        p.fillRect(r, Qt::white);
        p.setPen(outline);
        p.drawRect(r.adjusted(0, 0, -1, -1));
        p.setPen(Qt::black);
        p.drawText(r.adjusted(3, 0, -3, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
        break;
      case TPictureKind::CheckBox: {
        const int box = std::min(r.height(), 12);
        p.setPen(outline);
        p.drawRect(r.left(), r.top() + (r.height() - box) / 2, box, box);
        p.setPen(Qt::black);
        p.drawText(r.adjusted(box + 4, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
        break;
      }
      case TPictureKind::Container:
        if (item.Color != clNone) p.fillRect(r, Shade(item.Color, Qt::white));
        p.setPen(outline);
        p.drawRect(r.adjusted(0, 0, -1, -1));
        break;
      case TPictureKind::Image:
      case TPictureKind::Tree:
      case TPictureKind::Box:
        p.fillRect(r, item.Tile ? QColor(0xf4, 0xf4, 0xf4) : QColor(0xf8, 0xf8, 0xf8));
        p.setPen(outline);
        p.drawRect(r.adjusted(0, 0, -1, -1));
        p.setPen(QColor(0x33, 0x33, 0x33));
        p.drawText(r.adjusted(3, 0, -3, 0), Qt::AlignCenter, text);
        break;
    }
    if (item.Selected) {
      QPen sel(QColor(0x00, 0x66, 0xcc));
      sel.setWidth(2);
      p.setPen(sel);
      p.setBrush(Qt::NoBrush);
      p.drawRect(r.adjusted(-2, -2, 1, 1));
    }
    p.restore();
  }

  TFormPicture* FPicture;
};

}  // namespace

KALVO_PUBLISH(TFormPicture) {}

TFormPicture::TFormPicture(TComponent* AOwner) : TControl(AOwner) {
  InitWidget(new TPictureWidget(this));
}

void TFormPicture::SetPicture(const std::string& Title, int FormWidth, int FormHeight,
                              std::vector<TPictureItem> Items) {
  FTitle = Title;
  FFormWidth = std::max(FormWidth, 1);
  FFormHeight = std::max(FormHeight, 1);
  FItems = std::move(Items);
  Widget()->update();
}

double TFormPicture::Scale() const {
  const double w = Width() - 2 * kMargin;
  const double h = Height() - 2 * kMargin - kTitleHeight - kTileRows * (kTileHeight + kTileGap);
  return std::max(0.1, std::min({1.0, w / FFormWidth, h / FFormHeight}));
}

std::vector<int> TFormPicture::DrawnRect(const TPictureItem& Item) const {
  const double scale = Scale();
  if (!Item.Tile) {
    auto at = [&](int v) { return static_cast<int>(v * scale); };
    return {kMargin + at(Item.Left), kMargin + kTitleHeight + at(Item.Top),
            std::max(at(Item.Width), 4), std::max(at(Item.Height), 4)};
  }
  // Tiles follow one another under the form, in the order given, as many to a row as fit.
  int index = 0;
  for (const TPictureItem& i : FItems) {
    if (&i == &Item) break;
    if (i.Tile) ++index;
  }
  const int perRow = std::max(1, (Width() - 2 * kMargin + kTileGap) / (kTileWidth + kTileGap));
  const int top = kMargin + kTitleHeight + static_cast<int>(FFormHeight * scale) + kTileGap;
  return {kMargin + (index % perRow) * (kTileWidth + kTileGap),
          top + (index / perRow) * (kTileHeight + kTileGap), kTileWidth, kTileHeight};
}

const TPictureItem* TFormPicture::ItemAt(int X, int Y) const {
  const TPictureItem* found = nullptr;
  for (const TPictureItem& item : FItems) {
    const std::vector<int> r = DrawnRect(item);
    if (X >= r[0] && X < r[0] + r[2] && Y >= r[1] && Y < r[1] + r[3]) found = &item;
  }
  return found;
}
