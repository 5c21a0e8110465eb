// SPDX-License-Identifier: Apache-2.0
#include <kalvo/core-contract/desktop/FormPolicyDlg.h>

#include <kalvo/core-contract/NameRule.h>
#include <kalvo/platform/classes/Exceptions.h>
#include <kalvo/platform/classes/Publish.h>

KALVO_PUBLISH(TfrmFormPolicy) {
  using T = TfrmFormPolicy;
  c.Field("lbComponents", &T::lbComponents);
  c.Field("tvComponents", &T::tvComponents);
  c.Field("lbPolicies", &T::lbPolicies);
  c.Field("tvPolicies", &T::tvPolicies);
  c.Field("btAddComponent", &T::btAddComponent);
  c.Field("btRemoveComponent", &T::btRemoveComponent);
  c.Field("lbPolicyName", &T::lbPolicyName);
  c.Field("edPolicyName", &T::edPolicyName);
  c.Field("btAddPolicy", &T::btAddPolicy);
  c.Field("btRenamePolicy", &T::btRenamePolicy);
  c.Field("btDeletePolicy", &T::btDeletePolicy);
  c.Field("lbPolicyType", &T::lbPolicyType);
  c.Field("cbPolicyType", &T::cbPolicyType);
  c.Field("lbMessage", &T::lbMessage);
  c.Field("Bevel1", &T::Bevel1);
  c.Field("btOK", &T::btOK);
  c.Field("btCancel", &T::btCancel);
  c.Field("ilComponents", &T::ilComponents);
  c.Field("ilPolicies", &T::ilPolicies);
  c.Method("FormCreate", &T::FormCreate);
  c.Method("btAddPolicyClick", &T::btAddPolicyClick);
  c.Method("btRenamePolicyClick", &T::btRenamePolicyClick);
  c.Method("btDeletePolicyClick", &T::btDeletePolicyClick);
  c.Method("cbPolicyTypeSelect", &T::cbPolicyTypeSelect);
  c.Method("btAddComponentClick", &T::btAddComponentClick);
  c.Method("btRemoveComponentClick", &T::btRemoveComponentClick);
  c.Method("tvPoliciesChange", &T::tvPoliciesChange);
  c.Method("btOKClick", &T::btOKClick);
}

TfrmFormPolicy::TfrmFormPolicy(TComponent* AOwner) : TForm(AOwner) { LoadForm(); }

const std::vector<std::string>& TfrmFormPolicy::PolicyTypeNames() {
  static const std::vector<std::string> names{"Enable/Disable", "Show/Hide", "Custom Action",
                                              "Read Only"};
  return names;
}

void TfrmFormPolicy::FormCreate(TObject*) {
  // Indices are what the policy editor writes into the nodes: GetClassImage's table for the
  // classes, the type codes and then the component picture for the policies.
  for (const char* name : {"DLG_class_any", "DLG_class_label", "DLG_class_edit", "DLG_class_button",
                           "DLG_class_checkbox", "DLG_class_radio", "DLG_class_menuitem",
                           "DLG_class_listbox", "DLG_class_memo", "DLG_class_other"})
    ilComponents->AddResource(name);
  for (const char* name :
       {"IW_GFX_disable", "IW_GFX_hide", "IW_GFX_custom", "IW_GFX_readonly", "IW_GFX_component"})
    ilPolicies->AddResource(name);
  tvComponents->SetImages(ilComponents);
  tvPolicies->SetImages(ilPolicies);
  for (const std::string& n : PolicyTypeNames()) cbPolicyType->Items()->Add(n);
  cbPolicyType->ItemsChanged();
  cbPolicyType->SetText("");
}

void TfrmFormPolicy::Say(const std::string& Text) { lbMessage->SetCaption(Text); }
void TfrmFormPolicy::Refuse(const std::string& Text) {
  Say(Text);
  ReportRefusal(*this, Text);
}

TTreeNode* TfrmFormPolicy::SelectedPolicy() const {
  TTreeNode* n = tvPolicies->Selected();
  while (n && n->Parent()) n = n->Parent();
  return n;
}

TTreeNode* TfrmFormPolicy::FindPolicy(const std::string& Name) const {
  for (TTreeNode* n = tvPolicies->Items()->GetFirstNode(); n; n = n->getNextSibling())
    if (SameText(n->Text(), Name)) return n;
  return nullptr;
}

bool TfrmFormPolicy::TypedName(std::string& Name, const TTreeNode* Renamed) {
  const std::string typed = edPolicyName->Text();
  if (typed.find_first_not_of(" \t") == std::string::npos) {
    Refuse("Type a name for the policy.");
    return false;
  }
  // The core's one rule, so that the designer never holds a name the store would refuse.
  try {
    Name = kalvo::core::CheckedName(typed, "policy name");
  } catch (const Exception& e) {
    Refuse(e.Message());
    return false;
  }
  // The joined text separates component names by commas, and a policy is stored under its name
  // as a permission: one name, one policy.
  if (const TTreeNode* other = FindPolicy(Name); other && other != Renamed) {
    Refuse("There is already a policy named '" + Name + "'.");
    return false;
  }
  return true;
}

void TfrmFormPolicy::btAddPolicyClick(TObject*) {
  std::string name;
  if (!TypedName(name, nullptr)) return;
  TTreeNode* node = tvPolicies->Items()->Add(nullptr, name);
  node->SetImageIndex(kNoType);
  node->SetSelectedIndex(kNoType);
  tvPolicies->Select(node);
  edPolicyName->SetText("");
  Say("Policy '" + name + "' added. Choose its type.");
}

void TfrmFormPolicy::btRenamePolicyClick(TObject*) {
  TTreeNode* policy = SelectedPolicy();
  if (!policy) return Refuse("Select the policy to rename.");
  std::string name;
  if (!TypedName(name, policy)) return;
  const std::string old = policy->Text();
  if (policy->Data.empty()) policy->Data = old;
  policy->SetText(name);
  edPolicyName->SetText("");
  Say("Policy '" + old + "' renamed to '" + name + "'.");
}

void TfrmFormPolicy::btDeletePolicyClick(TObject*) {
  TTreeNode* policy = SelectedPolicy();
  if (!policy) return Refuse("Select the policy to delete.");
  const std::string name = policy->Text();
  tvPolicies->Items()->Delete(policy);
  Say("Policy '" + name + "' deleted.");
}

void TfrmFormPolicy::cbPolicyTypeSelect(TObject*) {
  TTreeNode* policy = SelectedPolicy();
  if (!policy) return Refuse("Select the policy whose type to set.");
  const auto& names = PolicyTypeNames();
  for (std::size_t code = 0; code < names.size(); ++code)
    if (names[code] == cbPolicyType->Text()) {
      policy->SetImageIndex(static_cast<int>(code));
      policy->SetSelectedIndex(static_cast<int>(code));
      Say("");
      return;
    }
}

void TfrmFormPolicy::tvPoliciesChange(TObject*) {
  const TTreeNode* policy = SelectedPolicy();
  const int code = policy ? policy->ImageIndex() : kNoType;
  const auto& names = PolicyTypeNames();
  cbPolicyType->SetText(code >= 0 && code < static_cast<int>(names.size())
                            ? names[static_cast<std::size_t>(code)]
                            : std::string());
  if (policy) edPolicyName->SetText(policy->Text());
}

void TfrmFormPolicy::AddComponentTo(TTreeNode* Policy, const std::string& Name) {
  for (TTreeNode* c = Policy->getFirstChild(); c; c = c->getNextSibling())
    if (c->Text() == Name) return;
  TTreeNode* child = tvPolicies->Items()->AddChild(Policy, Name);
  child->SetImageIndex(kComponentImage);
  child->SetSelectedIndex(kComponentImage);
}

void TfrmFormPolicy::btAddComponentClick(TObject*) {
  TTreeNode* policy = SelectedPolicy();
  TTreeNode* source = tvComponents->Selected();
  if (!policy || !source) return Refuse("Select a component (or a class) and a policy.");
  // A class node moves every component of that class.
  if (source->Parent()) {
    AddComponentTo(policy, source->Text());
  } else {
    for (TTreeNode* c = source->getFirstChild(); c; c = c->getNextSibling())
      AddComponentTo(policy, c->Text());
  }
  policy->Expand(true);
  Say("");
}

void TfrmFormPolicy::btRemoveComponentClick(TObject*) {
  TTreeNode* node = tvPolicies->Selected();
  if (!node || !node->Parent()) return Refuse("Select a component of a policy to remove.");
  TTreeNode* policy = node->Parent();
  tvPolicies->Items()->Delete(node);
  tvPolicies->Select(policy);
  Say("");
}

void TfrmFormPolicy::btOKClick(TObject*) {
  if (OnAccept) {
    const std::string refusal = OnAccept(*this);
    if (!refusal.empty()) return Refuse(refusal);
  }
  Say("");
  SetModalResult(mrOk);
}
