// The desktop controls: each TControl keeps one Qt widget and mirrors its published properties
// onto it.
#include "platform/desktop/Forms.h"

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
#include <algorithm>
#include <memory>

#include "platform/classes/FormFile.h"
#include "platform/classes/Publish.h"
#include "platform/classes/Resources.h"
#include "platform/classes/ScopeExit.h"

namespace {

QColor ToQColor(TColor c) { return QColor(QString::fromStdString(ColorToHTML(c))); }
QString Q(const std::string& s) { return QString::fromStdString(s); }

void NeedApplication() {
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

class TFormWidget : public QDialog {
 public:
  explicit TFormWidget(TForm* form) : FForm(form) {}
  // Esc, the close box and Close() all come here: the form may refuse.
  void reject() override {
    if (FForm->CloseQuery()) QDialog::reject();
  }

 protected:
  void resizeEvent(QResizeEvent* e) override {
    QDialog::resizeEvent(e);
    FForm->Realign();
  }

 private:
  TForm* FForm;
};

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

// "MS Sans Serif" is a narrow bitmap face that this platform lacks; its fallback here is wider,
// so layouts made for it would run over their edges. The substitute is condensed to about its
// widths.
void SetFamily(QFont& f, const std::string& name) {
  if (SameText(name, "MS Sans Serif")) {
    f.setFamily("DejaVu Sans");
    f.setStretch(78);
    return;
  }
  f.setFamily(Q(name));
  f.setStretch(QFont::AnyStretch);
}

QPixmap PixmapFrom(std::string_view bytes) {
  QPixmap pix;
  if (!pix.loadFromData(reinterpret_cast<const uchar*>(bytes.data()),
                        static_cast<uint>(bytes.size())))
    throw EInvalidGraphic("The picture's data is not an image format this platform reads");
  return pix;
}

}  // namespace

// ---- TFont

KALVO_PUBLISH(TFont) {
  c.Property("Name", &TFont::Name, &TFont::SetName);
  c.Property("Height", &TFont::Height, &TFont::SetHeight);
  c.ColorProperty("Color", &TFont::Color, &TFont::SetColor, clNone);
  c.Property("Style", &TFont::Style, &TFont::SetStyle);
}

void TFont::Assign(const TPersistent* Source) {
  if (auto* f = dynamic_cast<const TFont*>(Source)) {
    FName = f->FName;
    FHeight = f->FHeight;
    FColor = f->FColor;
    FStyle = f->FStyle;
    Changed();
    return;
  }
  TPersistent::Assign(Source);
}
void TFont::SetName(const std::string& v) { FName = v, Changed(); }
void TFont::SetHeight(int v) { FHeight = v, Changed(); }
void TFont::SetColor(TColor v) { FColor = v, Changed(); }
void TFont::SetStyle(TDesktopFontStyles v) { FStyle = v, Changed(); }
void TFont::Changed() {
  if (OnChange) OnChange();
}

// ---- TControl

KALVO_PUBLISH(TControl) {
  c.Property("Left", &TControl::Left, &TControl::SetLeft);
  c.Property("Top", &TControl::Top, &TControl::SetTop);
  c.Property("Width", &TControl::Width, &TControl::SetWidth);
  c.Property("Height", &TControl::Height, &TControl::SetHeight);
  c.Property("Align", &TControl::Align, &TControl::SetAlign);
  c.Property("Visible", &TControl::Visible, &TControl::SetVisible, true);
  c.Property("Enabled", &TControl::Enabled, &TControl::SetEnabled, true);
  c.Property("Hint", &TControl::Hint, &TControl::SetHint);
  c.ColorProperty("Color", &TControl::Color, &TControl::SetColor, clNone);
  c.Property("Font", &TControl::Font);
  c.Property("PopupMenu", &TControl::PopupMenu, &TControl::SetPopupMenu);
  c.Property("OnClick", &TControl::OnClick, &TControl::SetOnClick);
  c.Property("OnDblClick", &TControl::OnDblClick, &TControl::SetOnDblClick);
}

TControl::TControl(TComponent* AOwner) : TComponent(AOwner), FFont(std::make_unique<TFont>()) {
  NeedApplication();
  FFont->OnChange = [this] { ApplyFont(); };
}

TControl::~TControl() {
  QuietWidget();
  // Children's widgets leave ours first, so that deleting ours does not delete theirs; each
  // child's own destructor deletes its widget.
  for (TControl* child : FControls) {
    child->FParent = nullptr;
    if (child->FWidget) child->FWidget->setParent(nullptr);
  }
  FControls.clear();
  if (FParent) SetParent(nullptr);
  SetPopupMenu(nullptr);
  if (FWidget) {
    FWidget->blockSignals(true);
    delete FWidget;
  }
}

void TControl::InitWidget(QWidget* widget) {
  FWidget = widget;
  FWidget->setAttribute(Qt::WA_DeleteOnClose, false);
  UpdateGeometry();
}

void TControl::SetLeft(int v) { SetBounds(v, FTop, FWidth, FHeight); }
void TControl::SetTop(int v) { SetBounds(FLeft, v, FWidth, FHeight); }
void TControl::SetWidth(int v) { SetBounds(FLeft, FTop, v, FHeight); }
void TControl::SetHeight(int v) { SetBounds(FLeft, FTop, FWidth, v); }
void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  FLeft = ALeft, FTop = ATop, FWidth = AWidth, FHeight = AHeight;
  UpdateGeometry();
  if (FParent) FParent->Realign();
}
void TControl::UpdateGeometry() {
  if (FWidget) FWidget->setGeometry(FLeft, FTop, FWidth, FHeight);
}
void TControl::SetAlign(TAlign v) {
  FAlign = v;
  if (FParent) FParent->Realign();
}
void TControl::SetVisible(bool v) {
  FVisible = v;
  if (FWidget && FParent) FWidget->setVisible(v);
}
void TControl::SetEnabled(bool v) {
  FEnabled = v;
  if (FWidget) FWidget->setEnabled(v);
}
void TControl::SetHint(const std::string& v) {
  FHint = v;
  if (FWidget) FWidget->setToolTip(Q(v));
}
void TControl::SetColor(TColor v) {
  FColor = v;
  if (!FWidget) return;
  if (v == clNone) {
    FWidget->setAutoFillBackground(false);
    return;
  }
  QPalette pal = FWidget->palette();
  pal.setColor(QPalette::Window, ToQColor(v));
  FWidget->setPalette(pal);
  FWidget->setAutoFillBackground(true);
}
void TControl::SetPopupMenu(TPopupMenu* v) {
  if (FPopupMenu) FPopupMenu->RemoveFreeNotification(this);
  FPopupMenu = v;
  if (FPopupMenu) FPopupMenu->FreeNotification(this);
}

void TControl::ApplyFont() {
  if (!FWidget) return;
  QFont f = FWidget->font();
  if (!FFont->Name().empty()) SetFamily(f, FFont->Name());
  if (FFont->Height() != 0)
    f.setPixelSize(FFont->Height() < 0 ? -FFont->Height() : FFont->Height());
  TDesktopFontStyles st = FFont->Style();
  f.setBold(st.Contains(TDesktopFontStyle::Bold));
  f.setItalic(st.Contains(TDesktopFontStyle::Italic));
  f.setUnderline(st.Contains(TDesktopFontStyle::Underline));
  f.setStrikeOut(st.Contains(TDesktopFontStyle::StrikeOut));
  FWidget->setFont(f);
  if (FFont->Color() != clNone) {
    QPalette pal = FWidget->palette();
    pal.setColor(QPalette::WindowText, ToQColor(FFont->Color()));
    pal.setColor(QPalette::ButtonText, ToQColor(FFont->Color()));
    pal.setColor(QPalette::Text, ToQColor(FFont->Color()));
    FWidget->setPalette(pal);
  }
}

void TControl::SetParent(TControl* AParent) {
  if (AParent == FParent) return;
  if (FParent) {
    auto& v = FParent->FControls;
    std::erase(v, this);
    TControl* old = FParent;
    FParent = nullptr;
    if (FWidget) {
      FWidget->hide();
      FWidget->setParent(nullptr);
    }
    old->Realign();
  }
  FParent = AParent;
  if (!FParent) return;
  FParent->FControls.push_back(this);
  if (FWidget) {
    FWidget->setParent(FParent->ClientWidget());
    UpdateGeometry();
    FWidget->setVisible(FVisible);
    if (IsGraphic()) FWidget->lower();
  }
  FParent->Realign();
}

void TControl::SetParentComponent(TComponent* Value) {
  auto* p = dynamic_cast<TControl*>(Value);
  if (Value && !p) throw EInvalidCast(Name() + " can't be placed on a " + Value->ClassName());
  SetParent(p);
}

void TControl::GetChildren(const std::function<void(TComponent*)>& Proc, TComponent* Root) {
  for (TControl* c : FControls)
    if (c->Owner() == Root) Proc(c);
}

void TControl::Click() {
  if (FOnClick) FOnClick(this);
}
void TControl::DblClick() {
  if (FOnDblClick) FOnDblClick(this);
}

bool TControl::Focused() const {
  QWidget* f = QApplication::focusWidget();
  if (!FWidget || !f) return false;
  // A drop-down's own edit counts as the drop-down; a container's children are theirs.
  return f == FWidget || f == FWidget->focusProxy() ||
         (qobject_cast<QComboBox*>(FWidget) && f->parentWidget() == FWidget);
}
void TControl::SetFocus() {
  if (!FWidget) return;
  QWidget* w = FWidget->focusProxy() ? FWidget->focusProxy() : FWidget;
  w->setFocus(Qt::OtherFocusReason);
}

void TControl::QuietWidget() {
  if (FWidget) FWidget->blockSignals(true);
}

TForm* TControl::ParentForm() {
  TControl* c = this;
  while (c->FParent) c = c->FParent;
  return dynamic_cast<TForm*>(c);
}

void TControl::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FPopupMenu) FPopupMenu = nullptr;
}

void TControl::Realign() {
  QWidget* client = ClientWidget();
  if (!client) return;
  int left = 0, top = 0, right = client->width(), bottom = client->height();
  auto place = [](TControl* c, int l, int t, int w, int h) {
    c->FLeft = l, c->FTop = t, c->FWidth = w, c->FHeight = h;
    c->UpdateGeometry();
  };
  for (TControl* c : FControls) {
    switch (c->FAlign) {
      case TAlign::Top:
        place(c, left, top, right - left, c->FHeight);
        top += c->FHeight;
        break;
      case TAlign::Bottom:
        place(c, left, bottom - c->FHeight, right - left, c->FHeight);
        bottom -= c->FHeight;
        break;
      case TAlign::Left:
        place(c, left, top, c->FWidth, bottom - top);
        left += c->FWidth;
        break;
      case TAlign::Right:
        place(c, right - c->FWidth, top, c->FWidth, bottom - top);
        right -= c->FWidth;
        break;
      default:
        break;
    }
  }
  for (TControl* c : FControls)
    if (c->FAlign == TAlign::Client) place(c, left, top, right - left, bottom - top);
}

// ---- TForm

KALVO_PUBLISH(TForm) {
  c.Property("Caption", &TForm::Caption, &TForm::SetCaption);
  c.Property("ClientWidth", &TForm::ClientWidth, &TForm::SetClientWidth);
  c.Property("ClientHeight", &TForm::ClientHeight, &TForm::SetClientHeight);
  c.Property("Position", &TForm::Position, &TForm::SetPosition);
  c.Property("BorderStyle", &TForm::BorderStyle, &TForm::SetBorderStyle,
             TFormBorderStyle::Sizeable);
  c.Property("Scaled", &TForm::Scaled, &TForm::SetScaled, true);
  c.Property("Menu", &TForm::Menu, &TForm::SetMenu);
  c.Property("OnCreate", &TForm::OnCreate, &TForm::SetOnCreate);
  c.Property("OnCloseQuery", &TForm::OnCloseQuery, &TForm::SetOnCloseQuery);
}

TForm::TForm(TComponent* AOwner) : TControl(AOwner) {
  auto* w = new TFormWidget(this);
  FClient = new QWidget(w);
  InitWidget(w);
  QObject::connect(w, &QDialog::finished, [this](int r) {
    if (FModalResult == mrNone) FModalResult = r == QDialog::Accepted ? mrOk : mrCancel;
  });
}

TForm::~TForm() {
  // The controls go while the form's widget still holds theirs.
  DestroyComponents();
  if (FMenu) FMenu->FForm = nullptr;
}

void TForm::SetCaption(const std::string& v) {
  FCaption = v;
  Widget()->setWindowTitle(Q(v));
}
void TForm::SetClientWidth(int v) {
  FClientWidth = v;
  PlaceMenu();
}

void TForm::Loaded() {
  TControl::Loaded();
  for (int i = 0; i < ComponentCount(); ++i)
    if (auto* c = dynamic_cast<TControl*>(Components(i)); c && !c->Parent()) c->SetParent(this);
}

void TForm::GetChildren(const std::function<void(TComponent*)>& Proc, TComponent* Root) {
  if (Root != this) {
    TControl::GetChildren(Proc, Root);
    return;
  }
  for (int i = 0; i < ComponentCount(); ++i) {
    TComponent* c = Components(i);
    auto* ctl = dynamic_cast<TControl*>(c);
    if (!ctl || !ctl->Parent() || ctl->Parent() == this) Proc(c);
  }
}
void TForm::SetClientHeight(int v) {
  FClientHeight = v;
  PlaceMenu();
}
void TForm::SetBorderStyle(TFormBorderStyle v) {
  FBorderStyle = v;
  Qt::WindowFlags f = Qt::Window;
  if (v == TFormBorderStyle::Dialog)
    f = Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
        Qt::MSWindowsFixedSizeDialogHint;
  else if (v == TFormBorderStyle::None)
    f = Qt::Window | Qt::FramelessWindowHint;
  Widget()->setWindowFlags(f);
  PlaceMenu();
}

void TForm::PlaceMenu() {
  QWidget* w = Widget();
  QMenuBar* bar = w->findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly);
  int menuHeight = bar ? bar->sizeHint().height() : 0;
  if (bar) bar->setGeometry(0, 0, FClientWidth, menuHeight);
  int total = FClientHeight + menuHeight;
  if (FBorderStyle == TFormBorderStyle::Sizeable || FBorderStyle == TFormBorderStyle::Single) {
    w->setMinimumSize(0, 0);
    w->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    w->resize(FClientWidth, total);
  } else {
    w->setFixedSize(FClientWidth, total);
  }
  FClient->setGeometry(0, menuHeight, FClientWidth, FClientHeight);
  Realign();
}

void TForm::SetMenu(TMainMenu* v) {
  if (FMenu) {
    FMenu->FForm = nullptr;
    FMenu->RemoveFreeNotification(this);
  }
  FMenu = v;
  if (FMenu) {
    FMenu->FForm = this;
    FMenu->FreeNotification(this);
    FMenu->Rebuild();
  } else {
    delete Widget()->findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly);
    PlaceMenu();
  }
}

void TForm::ApplyFont() { TControl::ApplyFont(); }

void TForm::LoadForm() { LoadForm(ClassName()); }
void TForm::LoadForm(const std::string& resourceName) {
  ReadComponentResource(this, resourceName);
  if (OnCreate()) OnCreate()(this);
}

void TForm::SetModalResult(int v) {
  FModalResult = v;
  if (v != mrNone && FInModal && !ModalHook()) static_cast<QDialog*>(Widget())->done(v);
}

TButton* TForm::DefaultButton() const {
  for (int i = 0; i < ComponentCount(); ++i)
    if (auto* b = dynamic_cast<TButton*>(Components(i)); b && b->Default()) return b;
  return nullptr;
}

int TForm::ShowModal() {
  auto* dlg = static_cast<QDialog*>(Widget());
  FModalResult = mrNone;
  if (Position() == TPosition::ScreenCenter) {
    if (QScreen* s = QGuiApplication::primaryScreen()) {
      QRect r = s->availableGeometry();
      dlg->move(r.center() - QPoint(dlg->width() / 2, dlg->height() / 2));
    }
  }
  FInModal = true;
  TScopeExit end([this] { FInModal = false; });
  if (const TModalHook& hook = ModalHook()) {
    dlg->setModal(true);
    dlg->show();
    QApplication::processEvents();
    int answer = mrNone;
    try {
      answer = hook(*this);
    } catch (...) {
      dlg->hide();
      throw;
    }
    dlg->hide();
    if (answer != mrNone) FModalResult = answer;
    return FModalResult;
  }
  dlg->exec();
  if (FModalResult == mrNone) FModalResult = mrCancel;
  return FModalResult;
}

bool TForm::CloseQuery() {
  bool canClose = true;
  if (FOnCloseQuery) FOnCloseQuery(this, canClose);
  return canClose;
}

void TForm::Show() { Widget()->show(); }
void TForm::Close() {
  if (FInModal && !ModalHook())
    static_cast<QDialog*>(Widget())->reject();
  else
    Widget()->close();
}
bool TForm::Showing() const { return Widget()->isVisible(); }

std::string TForm::Screenshot() {
  QWidget* w = Widget();
  w->ensurePolished();
  QPixmap pix = w->grab();
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  pix.toImage().save(&buf, "PNG");
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// ---- TLabel

KALVO_PUBLISH(TLabel) {
  c.Property("Caption", &TLabel::Caption, &TLabel::SetCaption);
  c.Property("Transparent", &TLabel::Transparent, &TLabel::SetTransparent);
  c.Property("AutoSize", &TLabel::AutoSize, &TLabel::SetAutoSize, true);
}

TLabel::TLabel(TComponent* AOwner) : TControl(AOwner) {
  auto* w = new TClickable<QLabel>(this);
  w->setTextFormat(Qt::PlainText);
  w->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  InitWidget(w);
}
void TLabel::SetCaption(const std::string& v) {
  FCaption = v;
  static_cast<QLabel*>(Widget())->setText(Q(v));
  UpdateGeometry();
}
void TLabel::SetAutoSize(bool v) {
  FAutoSize = v;
  UpdateGeometry();
}
void TLabel::ApplyFont() {
  TControl::ApplyFont();
  UpdateGeometry();
}
void TLabel::UpdateGeometry() {
  QWidget* w = Widget();
  if (!w) return;
  int width = Width(), height = Height();
  if (FAutoSize) {
    QSize hint = w->sizeHint();
    width = std::max(width, hint.width());
    height = std::max(height, hint.height());
  }
  w->setGeometry(Left(), Top(), width, height);
}
void TLabel::SetTransparent(bool v) {
  FTransparent = v;
  if (v) Widget()->setAutoFillBackground(false);
}

// ---- TButton

KALVO_PUBLISH(TButton) {
  c.Property("Caption", &TButton::Caption, &TButton::SetCaption);
  c.Property("ModalResult", &TButton::ModalResult, &TButton::SetModalResult);
  c.Property("Default", &TButton::Default, &TButton::SetDefault);
  c.Property("Cancel", &TButton::Cancel, &TButton::SetCancel);
}

TButton::TButton(TComponent* AOwner) : TControl(AOwner) {
  auto* w = new QPushButton();
  w->setAutoDefault(false);
  QObject::connect(w, &QPushButton::clicked, [this] { Click(); });
  InitWidget(w);
}
void TButton::SetCaption(const std::string& v) {
  FCaption = v;
  static_cast<QPushButton*>(Widget())->setText(Q(v));
}
void TButton::SetDefault(bool v) {
  FDefault = v;
  static_cast<QPushButton*>(Widget())->setDefault(v);
}
void TButton::Click() {
  // OnClick may free the form; take what is needed first.
  TForm* form = ParentForm();
  int result = FModalResult;
  TControl::Click();
  if (form && result != mrNone) form->SetModalResult(result);
}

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

// ---- TEdit

KALVO_PUBLISH(TEdit) {
  c.Property("Text", &TEdit::Text, &TEdit::SetText);
  c.Property("ReadOnly", &TEdit::ReadOnly, &TEdit::SetReadOnly);
  c.Property("PasswordMode", &TEdit::PasswordMode, &TEdit::SetPasswordMode);
  c.Property("WantReturns", &TEdit::WantReturns, &TEdit::SetWantReturns);
  c.Property("OnExit", &TEdit::OnExit, &TEdit::SetOnExit);
}

namespace {
class TLineEdit : public QLineEdit {
 public:
  explicit TLineEdit(TEdit* edit) : FEdit(edit) {}

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    QLineEdit::keyPressEvent(e);
    // QLineEdit hands Enter on to the dialog, which presses its default button.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && FEdit->WantReturns())
      e->accept();
  }

 private:
  TEdit* FEdit;
};
}  // namespace

TEdit::TEdit(TComponent* AOwner) : TControl(AOwner) {
  auto* w = new TLineEdit(this);
  QObject::connect(w, &QLineEdit::editingFinished, [this] {
    if (FOnExit) FOnExit(this);
  });
  InitWidget(w);
}
TEdit::~TEdit() { QuietWidget(); }
std::string TEdit::Text() const { return static_cast<QLineEdit*>(Widget())->text().toStdString(); }
void TEdit::SetText(const std::string& v) { static_cast<QLineEdit*>(Widget())->setText(Q(v)); }
void TEdit::SetReadOnly(bool v) {
  FReadOnly = v;
  static_cast<QLineEdit*>(Widget())->setReadOnly(v);
}
void TEdit::SetPasswordMode(bool v) {
  FPasswordMode = v;
  static_cast<QLineEdit*>(Widget())->setEchoMode(v ? QLineEdit::Password : QLineEdit::Normal);
}

// ---- TComboBox

KALVO_PUBLISH(TComboBox) {
  c.Property("Text", &TComboBox::Text, &TComboBox::SetText);
  c.Property("Items", &TComboBox::Items);
  c.Property("Style", &TComboBox::Style, &TComboBox::SetStyle);
  c.Property("OnSelect", &TComboBox::OnSelect, &TComboBox::SetOnSelect);
}

TComboBox::TComboBox(TComponent* AOwner)
    : TControl(AOwner), FItems(std::make_unique<TStringList>()) {
  auto* w = new QComboBox();
  w->setEditable(true);
  w->setInsertPolicy(QComboBox::NoInsert);
  QObject::connect(w, &QComboBox::activated, [this](int) {
    if (FOnSelect) FOnSelect(this);
  });
  QObject::connect(w->lineEdit(), &QLineEdit::returnPressed, [this] {
    if (FOnSelect) FOnSelect(this);
  });
  InitWidget(w);
}
TComboBox::~TComboBox() {
  QuietWidget();
  if (QLineEdit* edit = static_cast<QComboBox*>(Widget())->lineEdit()) edit->blockSignals(true);
}
std::string TComboBox::Text() const {
  return static_cast<QComboBox*>(Widget())->currentText().toStdString();
}
void TComboBox::SetText(const std::string& v) {
  auto* w = static_cast<QComboBox*>(Widget());
  QSignalBlocker block(w);
  if (w->isEditable())
    w->setEditText(Q(v));
  else
    w->setCurrentIndex(w->findText(Q(v)));
}
void TComboBox::ItemsChanged() {
  auto* w = static_cast<QComboBox*>(Widget());
  QSignalBlocker block(w);
  QString text = w->currentText();
  w->clear();
  for (const std::string& s : FItems->Items()) w->addItem(Q(s));
  if (w->isEditable())
    w->setEditText(text);
  else
    w->setCurrentIndex(w->findText(text));
}
void TComboBox::SetStyle(TComboBoxStyle v) {
  FStyle = v;
  auto* w = static_cast<QComboBox*>(Widget());
  QString text = w->currentText();
  w->setEditable(v == TComboBoxStyle::DropDown);
  if (w->isEditable()) {
    QObject::connect(w->lineEdit(), &QLineEdit::returnPressed, [this] {
      if (FOnSelect) FOnSelect(this);
    });
    w->setEditText(text);
  }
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

// ---- menus

KALVO_PUBLISH(TMenuItem) {
  c.Property("Caption", &TMenuItem::Caption, &TMenuItem::SetCaption);
  c.Property("ShortCut", &TMenuItem::ShortCut, &TMenuItem::SetShortCut);
  c.Property("OnClick", &TMenuItem::OnClick, &TMenuItem::SetOnClick);
}

TMenuItem::TMenuItem(TComponent* AOwner) : TComponent(AOwner) {}
TMenuItem::~TMenuItem() {
  if (FParentItem) std::erase(FParentItem->FItems, this);
  for (TMenuItem* i : FItems) i->FParentItem = nullptr;
}
TMenuItem* TMenuItem::Items(int index) const {
  if (index < 0 || index >= Count())
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  return FItems[static_cast<std::size_t>(index)];
}
void TMenuItem::Add(TMenuItem* Item) {
  if (Item->FParentItem) std::erase(Item->FParentItem->FItems, Item);
  Item->FParentItem = this;
  FItems.push_back(Item);
  if (Item->Owner() != this) InsertComponent(Item);
}
void TMenuItem::Clear() {
  while (!FItems.empty()) delete FItems.back();
}
void TMenuItem::Click() {
  if (FOnClick) FOnClick(this);
}
void TMenuItem::SetParentComponent(TComponent* Value) {
  auto* p = dynamic_cast<TMenuItem*>(Value);
  if (auto* m = dynamic_cast<TMainMenu*>(Value)) p = m->Items();
  if (auto* m = dynamic_cast<TPopupMenu*>(Value)) p = m->Items();
  if (!p) throw EInvalidCast("A menu item can't be placed on a " + Value->ClassName());
  if (FParentItem) std::erase(FParentItem->FItems, this);
  FParentItem = p;
  p->FItems.push_back(this);
}

namespace {
void FillMenu(QMenu* menu, TMenuItem* items) {
  for (int i = 0; i < items->Count(); ++i) {
    TMenuItem* item = items->Items(i);
    if (item->Count() > 0) {
      FillMenu(menu->addMenu(Q(item->Caption())), item);
    } else if (item->Caption() == "-") {
      menu->addSeparator();
    } else {
      QAction* action = menu->addAction(Q(item->Caption()));
      if (!item->ShortCut().empty()) action->setShortcut(QKeySequence(Q(item->ShortCut())));
      QObject::connect(action, &QAction::triggered, [item] { item->Click(); });
    }
  }
}
}  // namespace

KALVO_PUBLISH(TMainMenu) {}

TMainMenu::TMainMenu(TComponent* AOwner)
    : TComponent(AOwner), FItems(std::make_unique<TMenuItem>(nullptr)) {}
TMainMenu::~TMainMenu() {
  if (FForm) FForm->SetMenu(nullptr);
}
void TMainMenu::Rebuild() {
  if (!FForm) return;
  QWidget* w = FForm->Widget();
  delete w->findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly);
  auto* bar = new QMenuBar(w);
  for (int i = 0; i < FItems->Count(); ++i) {
    TMenuItem* top = FItems->Items(i);
    if (top->Count() > 0) {
      FillMenu(bar->addMenu(Q(top->Caption())), top);
    } else {
      QObject::connect(bar->addAction(Q(top->Caption())), &QAction::triggered,
                       [top] { top->Click(); });
    }
  }
  bar->show();
  FForm->PlaceMenu();
}

KALVO_PUBLISH(TPopupMenu) { c.Property("OnPopup", &TPopupMenu::OnPopup, &TPopupMenu::SetOnPopup); }

TPopupMenu::TPopupMenu(TComponent* AOwner)
    : TComponent(AOwner), FItems(std::make_unique<TMenuItem>(nullptr)) {}
TPopupMenu::~TPopupMenu() = default;
void TPopupMenu::Popup(int X, int Y) {
  if (FOnPopup) FOnPopup(this);
  QMenu menu;
  FillMenu(&menu, FItems.get());
  menu.exec(QPoint(X, Y));
}

void ShowMessage(const std::string& Text, const std::string& Caption) {
  std::unique_ptr<TForm> box(new TForm(nullptr));
  box->SetName("MessageBox");
  box->SetCaption(Caption);
  box->SetBorderStyle(TFormBorderStyle::Dialog);
  box->SetPosition(TPosition::ScreenCenter);
  auto* label = new TLabel(box.get());
  label->SetName("lbMessage");
  label->SetParent(box.get());
  label->SetBounds(16, 16, 0, 0);
  label->SetCaption(Text);
  QSize text = label->Widget()->sizeHint();
  int width = std::max(240, text.width() + 32);
  auto* ok = new TButton(box.get());
  ok->SetName("btnOK");
  ok->SetParent(box.get());
  ok->SetCaption("OK");
  ok->SetModalResult(mrOk);
  ok->SetDefault(true);
  ok->SetBounds((width - 75) / 2, text.height() + 32, 75, 25);
  box->SetClientWidth(width);
  box->SetClientHeight(text.height() + 72);
  box->ShowModal();
}

int MessageChoice(const std::string& Text, const std::string& Caption,
                  const std::vector<TMessageChoice>& Choices) {
  std::unique_ptr<TForm> box(new TForm(nullptr));
  box->SetName("MessageDlg");
  box->SetCaption(Caption);
  box->SetBorderStyle(TFormBorderStyle::Dialog);
  box->SetPosition(TPosition::ScreenCenter);
  auto* label = new TLabel(box.get());
  label->SetName("lbMessage");
  label->SetParent(box.get());
  label->SetBounds(16, 16, 0, 0);
  label->SetCaption(Text);
  const QSize text = label->Widget()->sizeHint();
  const int buttons = static_cast<int>(Choices.size()) * 81 - 6;
  const int width = std::max({240, text.width() + 32, buttons + 32});
  int left = (width - buttons) / 2;
  for (std::size_t i = 0; i < Choices.size(); ++i) {
    auto* b = new TButton(box.get());
    b->SetName(Choices[i].Name);
    b->SetParent(box.get());
    b->SetCaption(Choices[i].Caption);
    b->SetModalResult(Choices[i].Result);
    b->SetDefault(i == 0);
    b->SetCancel(Choices[i].Result == mrCancel);
    b->SetBounds(left, text.height() + 32, 75, 25);
    left += 81;
  }
  box->SetClientWidth(width);
  box->SetClientHeight(text.height() + 72);
  return box->ShowModal();
}
