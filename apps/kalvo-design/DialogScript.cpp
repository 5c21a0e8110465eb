// SPDX-License-Identifier: Apache-2.0
#include "apps/kalvo-design/DialogScript.h"

#include <kalvo/platform/classes/Exceptions.h>
#include <kalvo/platform/desktop/Forms.h>
#include <kalvo/platform/desktop/TreeView.h>

namespace {

TTreeNode* NodeOfText(TTreeView* Tree, const std::string& Text) {
  for (int i = 0; i < Tree->Items()->Count(); ++i)
    if (Tree->Items()->Item(i)->Text() == Text) return Tree->Items()->Item(i);
  return nullptr;
}

}  // namespace

bool ParseDialogStep(const std::string& Kind, const std::string& Argument, TDialogStep& Step) {
  Step.Kind = Kind;
  if (Kind == "click") {
    Step.Control = Argument;
    return !Argument.empty();
  }
  const auto eq = Argument.find('=');
  if (eq == std::string::npos || eq == 0) return false;
  Step.Control = Argument.substr(0, eq);
  Step.Text = Argument.substr(eq + 1);
  return true;
}

void RunDialogSteps(TForm& Form, const std::vector<TDialogStep>& Steps) {
  for (const TDialogStep& s : Steps) {
    TComponent* c = Form.FindComponent(s.Control);
    if (!c) throw Exception(Form.Caption() + ": no control " + s.Control);
    if (s.Kind == "click") {
      auto* control = dynamic_cast<TControl*>(c);
      if (!control) throw Exception(Form.Caption() + ": " + s.Control + " can't be clicked");
      control->Click();
    } else if (s.Kind == "type" && dynamic_cast<TEdit*>(c)) {
      static_cast<TEdit*>(c)->SetText(s.Text);
    } else if (s.Kind == "type" && dynamic_cast<TComboBox*>(c)) {
      auto* box = static_cast<TComboBox*>(c);
      box->SetText(s.Text);
      if (box->Text() != s.Text)
        throw Exception(Form.Caption() + ": " + s.Control + " offers no '" + s.Text + "'");
      if (box->OnSelect()) box->OnSelect()(box);
    } else if (s.Kind == "pick" && dynamic_cast<TTreeView*>(c)) {
      auto* tree = static_cast<TTreeView*>(c);
      TTreeNode* node = NodeOfText(tree, s.Text);
      if (!node) throw Exception(Form.Caption() + ": " + s.Control + " has no '" + s.Text + "'");
      tree->Select(node);  // fires OnChange like a user's click
    } else {
      throw Exception(Form.Caption() + ": can't " + s.Kind + " into " + s.Control);
    }
  }
}
