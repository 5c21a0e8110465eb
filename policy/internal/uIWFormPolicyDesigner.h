// SPDX-License-Identifier: Apache-2.0
// TIWFormPolicyDesigner, the form policy designer page: the policies of one form (left tree) with
// the controls each governs, the form's controls grouped by class (right tree), and the buttons
// that add and delete policies, set a policy's type and attach or detach controls. Layout in the
// form file TIWFormPolicyDesigner.form.
//
// Contracts:
// - Created without an owner in the current web application by TvexIWFormPolicyDlg::Execute,
//   which fills both trees and sets FormPolicy, FormName, FVexPolicy and ParentFormName before
//   showing it. None of them is owned; the form policy and its security manager must outlive the
//   page. The page closes itself by releasing the application's active form.
// - PoliciesIndex and ComponentsIndex hold the index of the selected item of tvPolicies and
//   tvComponents, or -1; an index that no longer names an item counts as no selection.
// - Item captions are HTML built from line 0 of the item's data (escaped); every handler reads
//   the plain text from the data.
// - Only Delete Policy reaches the core before OK: it deletes a policy that this form stores at
//   once, and Cancel does not bring it back. Every other change stays in the page until OK.
// - Add Policy takes the typed name through the core's name rule (NameRule.h): a name it refuses
//   is not added and lbWarning gives the rule's message ("The policy name ...").
// - OK is all or nothing (PolicySave.h): every policy of the tree is checked first and nothing is
//   stored when one is refused: a name the rule refuses, a policy without a type, one whose name
//   another form stores as its policy, or one that someone else changed, deleted or created since
//   the page read the stored policies (ReadAtOpen). The refusal names the policy in lbWarning and
//   the page stays open. Otherwise every policy is stored under ParentFormName in one
//   transaction and the collection is rebuilt from the tree. The permission dataset is returned
//   to its earlier open state whatever happens; errors of the dataset layer and of the core
//   propagate to the framework, store nothing and leave the page open.
#pragma once

#include <string>

#include <kalvo/core-contract/PolicySave.h>
#include <kalvo/platform/web/Web.h>

class TvexFormPolicy;
class TvexPolicy;
class TDataSet;

class TIWFormPolicyDesigner : public TIWAppForm {
  KALVO_CLASS(TIWFormPolicyDesigner, TIWAppForm)

  static constexpr const char* kDuplicateNameMessage = "Policyname already exists.";

  explicit TIWFormPolicyDesigner(TComponent* AOwner);

  // --- controls, bound from the form file
  TIWRegion* IWRegion2 = nullptr;
  TIWImageFile* IWImageFile1 = nullptr;
  TIWLabel* lbFormPolicy = nullptr;
  TIWRegion* IWRegion1 = nullptr;
  TIWLabel* lbAddPolicy = nullptr;
  TIWEdit* edAddPolicy = nullptr;
  TIWButton* btAddPolicy = nullptr;
  TIWButton* btDelPolicy = nullptr;
  TIWLabel* lbWarning = nullptr;
  TIWLabel* lbPolicies = nullptr;
  TIWTreeView* tvPolicies = nullptr;
  TIWRadioGroup* rgPolicyType = nullptr;
  TIWButton* btAddComp = nullptr;
  TIWButton* btDelComp = nullptr;
  TIWLabel* lbComponents = nullptr;
  TIWTreeView* tvComponents = nullptr;
  TIWButton* btOK = nullptr;
  TIWButton* btCancel = nullptr;

  TvexFormPolicy* FormPolicy() const { return FVEXFormPolicy; }
  void SetFormPolicy(TvexFormPolicy* Value) { FVEXFormPolicy = Value; }
  const std::string& FormName() const { return FFormName; }
  void SetFormName(const std::string& Value) { FFormName = Value; }

  // The form policy's collection, made anew from tvPolicies on OK.
  TvexPolicy* FVexPolicy = nullptr;
  // The form whose name every saved policy carries.
  std::string ParentFormName;
  // The stored policies as the page read them when it was filled; OK refuses to overwrite one
  // that differs from it by now. Delete Policy drops the policy it deleted.
  kalvo::core::TPolicyBaseline ReadAtOpen;

  // The selection, for whoever inspects the page (tests); the handlers keep it.
  int SelectedPolicyIndex() const { return PoliciesIndex; }
  int SelectedComponentIndex() const { return ComponentsIndex; }

  // --- handlers (published, bound by the form file)
  void IWAppFormCreate(TObject* Sender);
  void IWAppFormRender(TObject* Sender);
  void tvPoliciesTreeItemClick(TObject* Sender, TIWTreeViewItem* ATreeViewItem);
  void tvComponentsTreeItemClick(TObject* Sender, TIWTreeViewItem* ATreeViewItem);
  void edAddPolicyAsyncKeyUp(TObject* Sender, TStringList* EventParams);
  void btAddPolicyClick(TObject* Sender);
  void btDelPolicyClick(TObject* Sender);
  void rgPolicyTypeClick(TObject* Sender);
  void btAddCompClick(TObject* Sender);
  void btDelCompClick(TObject* Sender);
  void btOKClick(TObject* Sender);
  void btCancelClick(TObject* Sender);

 private:
  // Moves the highlight of Tree from the item at OldIndex (when it still names one) to Item.
  void SelectTVItem(TIWTreeViewItem* Item, TIWTreeView* Tree, int OldIndex);
  // The item at Index, or nullptr (and Index reset to -1) when it names none.
  static TIWTreeViewItem* IndexedItem(TIWTreeView* Tree, int& Index);
  // The tree's policies as the core stores them.
  std::vector<kalvo::core::TPolicyChange> TreePolicies() const;
  // Stores the tree's policies; false, with lbWarning giving the core's refusal, when one is
  // refused (nothing stored then).
  bool SavePolicies();

  TvexFormPolicy* FVEXFormPolicy = nullptr;
  std::string FFormName;
  int PoliciesIndex = -1;
  int ComponentsIndex = -1;
};
