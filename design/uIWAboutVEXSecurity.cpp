// SPDX-License-Identifier: Apache-2.0
#include <kalvo/design/uIWAboutVEXSecurity.h>

#include <memory>
#include <string>

#include "design/AboutSettings.h"
#include <kalvo/platform/classes/Publish.h>
#include <kalvo/platform/desktop/Desktop.h>

// ---- TVersionEditor

bool TVersionEditor::AllEqual() {
  if (PropCount() <= 1) return true;
  const std::string first = GetStrValueAt(0);
  for (int i = 1; i < PropCount(); ++i)
    if (GetStrValueAt(i) != first) return false;
  return true;
}

void TVersionEditor::Edit() {
  std::unique_ptr<TfrmAboutVexUtilities> form(new TfrmAboutVexUtilities(nullptr));
  form->ShowModal();
}

TPropertyAttributes TVersionEditor::GetAttributes() {
  return {paDialog, paMultiSelect, paRevertable};
}

std::string TVersionEditor::GetValue() { return kVexSecurityVersion; }

void TVersionEditor::SetValue(const std::string&) {}

// ---- TfrmAboutVexUtilities

KALVO_PUBLISH(TfrmAboutVexUtilities) {
  c.Field("btnOK", &TfrmAboutVexUtilities::btnOK);
  c.Field("labTitle", &TfrmAboutVexUtilities::labTitle);
  c.Field("Bevel1", &TfrmAboutVexUtilities::Bevel1);
  c.Field("Label4", &TfrmAboutVexUtilities::Label4);
  c.Field("Label1", &TfrmAboutVexUtilities::Label1);
  c.Field("Label3", &TfrmAboutVexUtilities::Label3);
  c.Field("Label5", &TfrmAboutVexUtilities::Label5);
  c.Field("Label6", &TfrmAboutVexUtilities::Label6);
  c.Field("Label7", &TfrmAboutVexUtilities::Label7);
  c.Field("Label8", &TfrmAboutVexUtilities::Label8);
  c.Field("Image1", &TfrmAboutVexUtilities::Image1);
  c.Method("FormCreate", &TfrmAboutVexUtilities::FormCreate);
  c.Method("Label1Click", &TfrmAboutVexUtilities::Label1Click);
  c.Method("Label5Click", &TfrmAboutVexUtilities::Label5Click);
  c.Method("Label7Click", &TfrmAboutVexUtilities::Label7Click);
}

TfrmAboutVexUtilities::TfrmAboutVexUtilities(TComponent* AOwner) : TForm(AOwner) { LoadForm(); }

void TfrmAboutVexUtilities::FormCreate(TObject*) {
  labTitle->SetCaption(labTitle->Caption() + kVexSecurityVersion);
}

void TfrmAboutVexUtilities::Label1Click(TObject*) { ShellOpen(kAboutWebAddress); }

void TfrmAboutVexUtilities::Label5Click(TObject*) {
  ShellOpen(std::string("mailto:") + kAboutSupportEmail);
}

void TfrmAboutVexUtilities::Label7Click(TObject*) {
  ShellOpen(std::string("mailto:") + kAboutSalesEmail);
}
