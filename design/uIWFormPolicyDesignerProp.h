// SPDX-License-Identifier: Apache-2.0
// The design-time editor of a form policy's Policies: the core's desktop policy designer filled
// with the designed form's components and the form's stored policies, and on OK the policies
// rebuilt from the designer and stored through the permission binding.
//
// Contracts:
// - Edit raises "You must specify a SecurityManager." / "... a DataSource for the
//   SecurityManager's PermissionBindary." / "... a DataSet for the DataSource of the
//   SecurityManager's PermissionBindary." and does nothing else when that part is missing.
// - OK is all or nothing (PolicySave.h): it stores nothing while a policy has a name the core's
//   name rule refuses, has no type, carries a name that another form stores, or was changed by
//   someone else since the editor loaded the stored policies: the designer says why and stays
//   open; a refusal that reaches Edit some other way raises its message, with nothing stored and
//   no modification mark.
// - A stored policy renamed in the designer is renamed in the permission dataset, so that its
//   grants stay with it; stored policies of this form that the developer deleted are deleted
//   in the same transaction, so that they are not loaded and enforced again.
// - The permission dataset leaves saving in the open state it had; the designer form is freed
//   whatever happens.
#pragma once

#include <string>
#include <vector>

#include <kalvo/core-contract/PolicySave.h>
#include <kalvo/platform/ide/PropertyEditors.h>

class TfrmFormPolicy;
class TvexPolicy;

class TvexIWFormPolicyProperty : public TPropertyEditor {
 public:
  using TPropertyEditor::TPropertyEditor;
  bool AllEqual() override;                      // always true
  void Edit() override;                          // the policy designer, on the first selection
  TPropertyAttributes GetAttributes() override;  // the base's, dialog and revertable, no sub-props
  std::string GetValue() override;               // "(TvexPolicy)"
  void SetValue(const std::string& Value) override;  // ignores the text

  // The image index of a class node: the class's own picture for the few classes that have one
  // (exact names, compared in upper case), 9 for every other.
  static int GetClassImage(const std::string& AClassName);

 private:
  void AddComponents(TfrmFormPolicy* AForm);
  void AddPolicies(TfrmFormPolicy* AForm, TvexPolicy* APolicy);
  void SavePolicies(TfrmFormPolicy* AForm, TvexPolicy* Policies);
  void AddToList(TfrmFormPolicy* AForm, const std::string& CompName, const std::string& ClassName);
  // Why the policy tree must not be stored, empty when it may (the first refused policy).
  std::string Refusal(TfrmFormPolicy& AForm, TvexPolicy* Policies);
  // The policy tree as the core stores it.
  std::vector<kalvo::core::TPolicyChange> TreePolicies(TfrmFormPolicy& AForm) const;
  // The stored policies as Edit loaded them.
  kalvo::core::TPolicyBaseline FReadAtOpen;
};
