// SPDX-License-Identifier: Apache-2.0
#include <kalvo/platform/desktop/Dialogs.h>

#include <algorithm>
#include <memory>

#include <kalvo/platform/desktop/Forms.h>
#include <kalvo/platform/desktop/QtSupport.h>

using namespace kalvo::desktop;

namespace {

// A dialog form named Name with the caption and the text in its label "lbMessage"; TextSize is
// the text's size, for placing the buttons under it.
std::unique_ptr<TForm> MessageForm(const std::string& Name, const std::string& Text,
                                   const std::string& Caption, QSize& TextSize) {
  auto box = std::make_unique<TForm>(nullptr);
  box->SetName(Name);
  box->SetCaption(Caption);
  box->SetBorderStyle(TFormBorderStyle::Dialog);
  box->SetPosition(TPosition::ScreenCenter);
  auto* label = new TLabel(box.get());
  label->SetName("lbMessage");
  label->SetParent(box.get());
  label->SetBounds(16, 16, 0, 0);
  label->SetCaption(Text);
  TextSize = label->Widget()->sizeHint();
  return box;
}

}  // namespace

void ShowMessage(const std::string& Text, const std::string& Caption) {
  QSize text;
  std::unique_ptr<TForm> box = MessageForm("MessageBox", Text, Caption, text);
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
  QSize text;
  std::unique_ptr<TForm> box = MessageForm("MessageDlg", Text, Caption, text);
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
