// SPDX-License-Identifier: Apache-2.0
// TfrmFormPolicy, the security core's desktop policy designer: the components of a form grouped
// by class on the left, the form's policies with the components they govern on the right. The
// design-time policy editor fills both trees, shows the form modally and reads the policy tree
// back when the developer pressed OK.
//
// Contracts:
// - A policy is a top-level node of tvPolicies; its image index is its policy type code (0 to 3,
//   -1 while it has none), its children are component names with image index 4. The class nodes of
//   tvComponents carry the class images (ilComponents, indices 0 to 9), component nodes none.
// - A renamed policy node keeps in its Data the text it had before its first rename, so that the
//   stored policy can be renamed with its grants instead of replaced.
// - Moving a component into a policy copies its name (a component may belong to several
//   policies); a name that the policy already lists is not added twice.
// - OK asks OnAccept first; a non-empty answer is shown in lbMessage and the form stays open.
//   Every refusal, this one and those below, is also reported (ReportRefusal in Desktop.h).
//   Otherwise the modal result becomes 1. Cancel answers 2. Nothing here touches a dataset.
// - Refusals of the designer's own actions (an empty or taken policy name, a name the core's
//   name rule refuses, with its message; no selection) are shown
//   in lbMessage and change nothing.
#pragma once

#include <functional>
#include <string>

#include <kalvo/platform/desktop/Forms.h>
#include <kalvo/platform/desktop/TreeView.h>

class TfrmFormPolicy : public TForm {
  KALVO_CLASS(TfrmFormPolicy, TForm)

  // The policy images' order in ilPolicies after the four type codes.
  static constexpr int kComponentImage = 4;
  static constexpr int kNoType = -1;

  explicit TfrmFormPolicy(TComponent* AOwner);

  TLabel* lbComponents = nullptr;
  TTreeView* tvComponents = nullptr;
  TLabel* lbPolicies = nullptr;
  TTreeView* tvPolicies = nullptr;
  TButton* btAddComponent = nullptr;
  TButton* btRemoveComponent = nullptr;
  TLabel* lbPolicyName = nullptr;
  TEdit* edPolicyName = nullptr;
  TButton* btAddPolicy = nullptr;
  TButton* btRenamePolicy = nullptr;
  TButton* btDeletePolicy = nullptr;
  TLabel* lbPolicyType = nullptr;
  TComboBox* cbPolicyType = nullptr;
  TLabel* lbMessage = nullptr;
  TBevel* Bevel1 = nullptr;
  TButton* btOK = nullptr;
  TButton* btCancel = nullptr;
  TImageList* ilComponents = nullptr;
  TImageList* ilPolicies = nullptr;

  // Answers why OK must not close the form, or empty to let it.
  std::function<std::string(TfrmFormPolicy& Form)> OnAccept;

  // The policy node that the selection of tvPolicies stands for (a component node stands for its
  // policy); nullptr when nothing is selected.
  TTreeNode* SelectedPolicy() const;
  // The top-level policy node of that text without regard to letter case (names that differ only
  // in case are one name to whoever grants them), nullptr when none.
  TTreeNode* FindPolicy(const std::string& Name) const;

  // The names of the policy type codes, in code order, as cbPolicyType lists them.
  static const std::vector<std::string>& PolicyTypeNames();

  void FormCreate(TObject* Sender);
  void btAddPolicyClick(TObject* Sender);
  void btRenamePolicyClick(TObject* Sender);
  void btDeletePolicyClick(TObject* Sender);
  void cbPolicyTypeSelect(TObject* Sender);
  void btAddComponentClick(TObject* Sender);
  void btRemoveComponentClick(TObject* Sender);
  void tvPoliciesChange(TObject* Sender);
  void btOKClick(TObject* Sender);

 private:
  void Say(const std::string& Text);
  // Says why an action was refused, and reports the refusal (ReportRefusal, Desktop.h).
  void Refuse(const std::string& Text);
  // The typed policy name without surrounding blanks; says why when it can't be used.
  bool TypedName(std::string& Name, const TTreeNode* Renamed);
  void AddComponentTo(TTreeNode* Policy, const std::string& Name);
};
