// SPDX-License-Identifier: Apache-2.0
#include <kalvo/admin/uIWEditUserForm.h>

#include <kalvo/admin/internal/EditPage.h>
#include <kalvo/core-contract/MustChange.h>
#include <kalvo/core-contract/SecondFactor.h>
#include <kalvo/core-contract/SecurityManager.h>
#include <kalvo/platform/classes/Publish.h>
#include <kalvo/platform/classes/ScopeExit.h>
#include <kalvo/platform/db/DataSet.h>

KALVO_PUBLISH(TIWDBPasswordEdit) {}

TIWDBPasswordEdit::TIWDBPasswordEdit(TComponent* AOwner) : TIWDBEdit(AOwner) {
  SetPasswordPrompt(true);
}

void TIWDBPasswordEdit::ApplyValue(const nlohmann::json& value) { TIWEdit::ApplyValue(value); }

KALVO_PUBLISH(TIWEditUserForm) {
  using T = TIWEditUserForm;
  c.Field("IWRegion2", &T::IWRegion2);
  c.Field("IWImageFile1", &T::IWImageFile1);
  c.Field("lbFormPolicy", &T::lbFormPolicy);
  c.Field("IWRegion1", &T::IWRegion1);
  c.Field("lbUserName", &T::lbUserName);
  c.Field("edUserName", &T::edUserName);
  c.Field("lbFullName", &T::lbFullName);
  c.Field("edFullName", &T::edFullName);
  c.Field("lbPassword", &T::lbPassword);
  c.Field("edPassword", &T::edPassword);
  c.Field("lbVerify", &T::lbVerify);
  c.Field("edVerify", &T::edVerify);
  c.Field("IWLabel1", &T::IWLabel1);
  c.Field("lbAccessCount", &T::lbAccessCount);
  c.Field("cbEnabled", &T::cbEnabled);
  c.Field("cbMustChange", &T::cbMustChange);
  c.Field("lbNoPassword", &T::lbNoPassword);
  c.Field("IWLabel3", &T::IWLabel3);
  c.Field("lbCreatedDate", &T::lbCreatedDate);
  c.Field("IWLabel5", &T::IWLabel5);
  c.Field("lbLastAccess", &T::lbLastAccess);
  c.Field("cbOK", &T::cbOK);
  c.Field("btCancel", &T::btCancel);
  c.Field("lbSecondFactor", &T::lbSecondFactor);
  c.Field("btResetSecondFactor", &T::btResetSecondFactor);
  c.Field("dsUsers", &T::dsUsers);
  c.Property("OnChange", &T::OnChange, &T::SetOnChange);
  c.Method("IWAppFormRender", &T::IWAppFormRender);
  c.Method("cbOKClick", &T::cbOKClick);
  c.Method("btCancelClick", &T::btCancelClick);
  c.Method("IWAppFormRender", &T::IWAppFormRender);
  c.Method("btResetSecondFactorClick", &T::btResetSecondFactorClick);
}

TIWEditUserForm::TIWEditUserForm(TComponent* AOwner) : TIWAppForm(AOwner) { LoadForm(); }

void TIWEditUserForm::StoreTypedPassword() {
  const std::string& typed = edPassword->Text();
  if (typed != edVerify->Text()) throw Exception(kPasswordMismatchMessage);
  if (typed.empty()) return;  // the stored hash stays
  TvexSecurityManager* manager = FPasswordManager ? FPasswordManager : SecurityManager;
  if (!manager) throw Exception(kNoPasswordManagerMessage);
  // Looked up first, so that a missing field refuses before any hashing work.
  TField* field = kalvo::admin::EditedDataSet(this, dsUsers)->FieldByName(edPassword->DataField());
  field->SetAsString(manager->HashPassword(typed));
}

bool TIWEditUserForm::RecordHasNoPassword() const {
  const TDataSet* ds = dsUsers ? dsUsers->DataSet() : nullptr;
  const TField* field =
      ds && !edPassword->DataField().empty() ? ds->FindField(edPassword->DataField()) : nullptr;
  return field && (field->IsNull() || field->AsString().empty());
}

void TIWEditUserForm::IWAppFormRender(TObject*) {
  lbNoPassword->SetVisible(RecordHasNoPassword());
  lbNoPassword->SetCaption(kNoPasswordWarning);
  ShowSecondFactor();
}

void TIWEditUserForm::cbOKClick(TObject*) {
  // Emptied however OK ends: the typed secret is not kept in the page any longer than the request
  // that used it.
  auto forget = EmptiedOnExit(edPassword, edVerify);
  StoreTypedPassword();
  // A new user is flagged by a write of its own once added, so that the audit log reads "user
  // added" and then the flag's change, as it does for an existing user, on every database (the
  // rows of an insert name only some of its fields).
  TDataSet* ds = kalvo::admin::EditedDataSet(this, dsUsers);
  TField* flag = cbMustChange->Visible() && !cbMustChange->DataField().empty()
                     ? ds->FindField(cbMustChange->DataField())
                     : nullptr;
  const bool flagAfterAdding = ds->State() == dsInsert && flag && FieldFlag(*flag);
  TvexSecurityManager* manager = FPasswordManager ? FPasswordManager : SecurityManager;
  if (flagAfterAdding && !manager) throw Exception(kNoPasswordManagerMessage);
  if (flagAfterAdding) flag->Clear();
  auto changed = [this, flagAfterAdding, manager](TObject* Sender, std::string UserName) {
    if (flagAfterAdding) kalvo::core::SetUserMustChangePassword(manager, UserName, true);
    if (FOnChange) FOnChange(Sender, UserName);
  };
  kalvo::admin::PostAndClose(this, dsUsers, edUserName, changed, "user");
}

void TIWEditUserForm::btCancelClick(TObject*) {
  edPassword->SetText("");
  edVerify->SetText("");
  kalvo::admin::CancelAndClose(this, dsUsers);
}

void TIWEditUserForm::ShowSecondFactor() {
  TvexSecondFactor* factor = FPasswordManager ? FPasswordManager->SecondFactor() : nullptr;
  TDataSet* ds = dsUsers ? dsUsers->DataSet() : nullptr;
  if (!FRendered) {
    FRendered = true;
    // The name the record has in the database: a rename typed since is not posted yet.
    if (factor && ds && ds->State() == dsEdit && !edUserName->DataField().empty())
      FStoredName = ds->FieldByName(edUserName->DataField())->AsString();
  }
  const bool has = factor && !FStoredName.empty() && !factor->Stamp(FStoredName).empty();
  btResetSecondFactor->SetVisible(has);
  if (factor && !FStoredName.empty() && lbSecondFactor->Caption().rfind("The second", 0) != 0)
    lbSecondFactor->SetCaption(has ? "Second factor: set up" : "Second factor: none");
}

void TIWEditUserForm::btResetSecondFactorClick(TObject*) {
  TvexSecondFactor* factor = FPasswordManager ? FPasswordManager->SecondFactor() : nullptr;
  if (!factor || FStoredName.empty()) return;
  // Audited by the core; the user's sessions on every server end (their records go).
  factor->Reset(FStoredName);
  lbSecondFactor->SetCaption("The second factor was reset.");
  btResetSecondFactor->SetVisible(false);
}
