// SPDX-License-Identifier: Apache-2.0
#include <kalvo/platform/desktop/ExtCtrls.h>

#include <memory>

#include <kalvo/platform/classes/FormFile.h>
#include <kalvo/platform/classes/Publish.h>
#include <kalvo/platform/classes/Resources.h>
#include <kalvo/platform/desktop/Forms.h>
#include <kalvo/platform/desktop/QtSupport.h>

using namespace kalvo::desktop;

namespace {

class TBevelWidget : public QWidget {
 public:
  TBevelShape Shape = TBevelShape::Box;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    QColor dark(0x80, 0x80, 0x80), light(0xFF, 0xFF, 0xFF);
    int w = width() - 1, h = height() - 1;
    auto line = [&](int x1, int y1, int x2, int y2, int dx, int dy) {
      p.setPen(dark);
      p.drawLine(x1, y1, x2, y2);
      p.setPen(light);
      p.drawLine(x1 + dx, y1 + dy, x2 + dx, y2 + dy);
    };
    switch (Shape) {
      case TBevelShape::TopLine:
        line(0, 0, w, 0, 0, 1);
        break;
      case TBevelShape::BottomLine:
        line(0, h - 1, w, h - 1, 0, 1);
        break;
      case TBevelShape::LeftLine:
        line(0, 0, 0, h, 1, 0);
        break;
      case TBevelShape::RightLine:
        line(w - 1, 0, w - 1, h, 1, 0);
        break;
      case TBevelShape::Box:
      case TBevelShape::Frame:
        p.setPen(dark);
        p.drawRect(0, 0, w - 1, h - 1);
        p.setPen(light);
        p.drawRect(1, 1, w - 1, h - 1);
        break;
    }
  }
};

}  // namespace

// ---- TBevel

KALVO_PUBLISH(TBevel) { c.Property("Shape", &TBevel::Shape, &TBevel::SetShape, TBevelShape::Box); }

TBevel::TBevel(TComponent* AOwner) : TControl(AOwner) {
  auto* w = new TBevelWidget;
  // A bevel only draws lines; the controls it frames take the clicks.
  w->setAttribute(Qt::WA_TransparentForMouseEvents);
  InitWidget(w);
}
void TBevel::SetShape(TBevelShape v) {
  FShape = v;
  static_cast<TBevelWidget*>(Widget())->Shape = v;
  Widget()->update();
}

// ---- TImage

KALVO_PUBLISH(TImage) {
  c.Property("PictureResource", &TImage::PictureResource, &TImage::SetPictureResource);
  c.Property("Stretch", &TImage::Stretch, &TImage::SetStretch);
  c.Property("Center", &TImage::Center, &TImage::SetCenter);
}

TImage::TImage(TComponent* AOwner) : TControl(AOwner) { InitWidget(new TClickable<QLabel>(this)); }
void TImage::SetPictureResource(const std::string& v) {
  if (v.empty()) {
    FPictureResource.clear();
    FBytes.clear();
    Apply();
    return;
  }
  const TResource& r = GetResource(v);
  PixmapFrom(r.Data);
  FPictureResource = v;
  FBytes = std::string(r.Data);
  Apply();
}
void TImage::LoadPicture(std::string_view bytes) {
  PixmapFrom(bytes);
  FPictureResource.clear();
  FBytes = std::string(bytes);
  Apply();
}
void TImage::SetStretch(bool v) { FStretch = v, Apply(); }
void TImage::SetCenter(bool v) { FCenter = v, Apply(); }
void TImage::Apply() {
  auto* l = static_cast<QLabel*>(Widget());
  l->setAlignment(FCenter ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignTop);
  l->setScaledContents(FStretch);
  if (FBytes.empty())
    l->setPixmap(QPixmap());
  else
    l->setPixmap(PixmapFrom(FBytes));
}

// ---- TImageList

KALVO_PUBLISH(TImageList) {
  c.Property("Width", &TImageList::Width, &TImageList::SetWidth, 16);
  c.Property("Height", &TImageList::Height, &TImageList::SetHeight, 16);
}

TImageList::TImageList(TComponent* AOwner) : TComponent(AOwner) {}
TImageList::~TImageList() = default;
int TImageList::Add(std::string_view bytes) {
  PixmapFrom(bytes);
  FImages.emplace_back(bytes);
  return Count() - 1;
}
int TImageList::AddResource(const std::string& resourceName) {
  return Add(GetResource(resourceName).Data);
}
const std::string& TImageList::ImageBytes(int index) const {
  if (index < 0 || index >= Count())
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  return FImages[static_cast<std::size_t>(index)];
}

// ---- TPanel

KALVO_PUBLISH(TPanel) { c.Property("Caption", &TPanel::Caption, &TPanel::SetCaption); }

TPanel::TPanel(TComponent* AOwner) : TControl(AOwner) { InitWidget(new TClickable<QWidget>(this)); }
void TPanel::SetCaption(const std::string& v) {
  FCaption = v;
  Widget()->setToolTip(Q(v));
}

// ---- TScrollBox

KALVO_PUBLISH(TScrollBox) {}

TScrollBox::TScrollBox(TComponent* AOwner) : TControl(AOwner) {
  auto* area = new QScrollArea();
  FInner = new QWidget();
  area->setWidget(FInner);
  area->setWidgetResizable(false);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  InitWidget(area);
}
void TScrollBox::SetContentHeight(int v) {
  int w = Width() - 20;
  FInner->resize(w > 0 ? w : Width(), v);
}
