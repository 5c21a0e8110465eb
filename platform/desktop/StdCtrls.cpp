// SPDX-License-Identifier: Apache-2.0
#include <kalvo/platform/desktop/StdCtrls.h>

#include <algorithm>
#include <memory>

#include <kalvo/platform/classes/FormFile.h>
#include <kalvo/platform/classes/Publish.h>
#include <kalvo/platform/desktop/Forms.h>
#include <kalvo/platform/desktop/QtSupport.h>

using namespace kalvo::desktop;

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
