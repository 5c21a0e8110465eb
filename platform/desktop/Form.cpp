// SPDX-License-Identifier: Apache-2.0
#include <kalvo/platform/desktop/Form.h>

#include <memory>

#include <kalvo/platform/classes/FormFile.h>
#include <kalvo/platform/classes/Publish.h>
#include <kalvo/platform/classes/Resources.h>
#include <kalvo/platform/classes/ScopeExit.h>
#include <kalvo/platform/desktop/Forms.h>
#include <kalvo/platform/desktop/QtSupport.h>

using namespace kalvo::desktop;

namespace {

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

}  // namespace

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
