// SPDX-License-Identifier: Apache-2.0
// The Version property editor of the security manager and the form policy, and the about box it
// opens.
//
// Contracts: TVersionEditor shows the package's version whatever the property stores and
// ignores typed text; its Edit shows the about box modally and frees it, also when showing
// fails. The about box's texts other than the version are settings of the build.
#pragma once

#include <kalvo/platform/desktop/Forms.h>
#include <kalvo/platform/ide/PropertyEditors.h>

// The package's version: the Version editor's value and the about box's title. It is the
// project's version (CMakeLists.txt), which the build gives whatever links the design library.
inline constexpr const char* kVexSecurityVersion = KALVO_VERSION;

class TVersionEditor : public TPropertyEditor {
 public:
  using TPropertyEditor::TPropertyEditor;
  // True for at most one component; else whether every selected component stores the first
  // one's Version text exactly (letter case counts).
  bool AllEqual() override;
  void Edit() override;
  TPropertyAttributes GetAttributes() override;      // dialog, multi-select, revertable
  std::string GetValue() override;                   // always kVexSecurityVersion
  void SetValue(const std::string& Value) override;  // ignored
};

class TfrmAboutVexUtilities : public TForm {
  KALVO_CLASS(TfrmAboutVexUtilities, TForm)

  explicit TfrmAboutVexUtilities(TComponent* AOwner);

  TButton* btnOK = nullptr;
  TLabel* labTitle = nullptr;
  TBevel* Bevel1 = nullptr;
  TLabel* Label4 = nullptr;
  TLabel* Label1 = nullptr;
  TLabel* Label3 = nullptr;
  TLabel* Label5 = nullptr;
  TLabel* Label6 = nullptr;
  TLabel* Label7 = nullptr;
  TLabel* Label8 = nullptr;
  TImage* Image1 = nullptr;

  void FormCreate(TObject* Sender);
  // The three links go to the desktop's opener (ShellOpen), never through a shell.
  void Label1Click(TObject* Sender);
  void Label5Click(TObject* Sender);
  void Label7Click(TObject* Sender);
};
