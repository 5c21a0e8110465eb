// SPDX-License-Identifier: Apache-2.0
// TIWEditUserForm, the page that edits one record of the user dataset (a new one or an existing
// one), and TvexUserEvent, the event type of the administration subsystem's user notifications.
//
// Contracts:
// - Created without an owner in the current web application by the administration page, which
//   binds the data-aware controls, gives dsUsers the user dataset, puts that dataset into insert
//   or edit state on the record and shows the page. The page never changes the dataset's state
//   except by OK (Post) and Cancel (Cancel), and releases itself after either.
// - Passwords: the password box never shows the stored value. OK compares it with the verify box
//   (a mismatch raises kPasswordMismatchMessage, nothing is posted); a typed password is checked
//   against the security manager's length rules and written into the password field as its
//   argon2id hash; an empty box (and verify box) keeps the stored hash. The clear text never
//   enters the record, and the boxes forget it after every OK.
// - The hashing manager is PasswordManager when set, else SecurityManager; without either a typed
//   password raises kNoPasswordManagerMessage.
// - While the record holds no password, lbNoPassword shows kNoPasswordWarning (OnRender).
// - A failing post (the dataset or the database refuses the record) propagates to the framework,
//   which shows the message: the page stays open on the record with the typed values, OnChange is
//   not raised.
#pragma once

#include <functional>
#include <string>

#include <kalvo/platform/web/Web.h>

class TObject;
class TvexSecurityManager;

// Sender is the object that raises the event; UserName the user it concerns.
using TvexUserEvent = std::function<void(TObject* Sender, std::string UserName)>;

// A data-aware password box whose typed text stays in the control: the page decides what reaches
// the field (a hash), so no clear text is ever written into the record.
class TIWDBPasswordEdit : public TIWDBEdit {
  KALVO_CLASS(TIWDBPasswordEdit, TIWDBEdit)

  explicit TIWDBPasswordEdit(TComponent* AOwner);
  void ApplyValue(const nlohmann::json& value) override;
};

class TIWEditUserForm : public TIWAppForm {
  KALVO_CLASS(TIWEditUserForm, TIWAppForm)

  static constexpr const char* kPasswordMismatchMessage =
      "The password and its verification do not match.";
  static constexpr const char* kNoPasswordManagerMessage =
      "No security manager is set to store the password with.";
  // An account without a password can never sign in: the page says so while the record has none
  // (a new user's always, until OK stores a typed one).
  static constexpr const char* kNoPasswordWarning =
      "This account has no password, so it cannot sign in. Type a password above to set one.";

  explicit TIWEditUserForm(TComponent* AOwner);

  // --- controls, bound from the form file
  TIWRegion* IWRegion2 = nullptr;
  TIWImageFile* IWImageFile1 = nullptr;
  TIWLabel* lbFormPolicy = nullptr;
  TIWRegion* IWRegion1 = nullptr;
  TIWLabel* lbUserName = nullptr;
  TIWDBEdit* edUserName = nullptr;
  TIWLabel* lbFullName = nullptr;
  TIWDBEdit* edFullName = nullptr;
  TIWLabel* lbPassword = nullptr;
  TIWDBPasswordEdit* edPassword = nullptr;
  TIWLabel* lbVerify = nullptr;
  TIWEdit* edVerify = nullptr;
  TIWLabel* IWLabel1 = nullptr;
  TIWDBLabel* lbAccessCount = nullptr;
  TIWDBCheckBox* cbEnabled = nullptr;
  // "Must change the password at next sign-in" (MustChange.h); hidden where the records have no
  // such field.
  TIWDBCheckBox* cbMustChange = nullptr;
  // Shown while the record has no password (an account that can never sign in).
  TIWLabel* lbNoPassword = nullptr;
  TIWLabel* IWLabel3 = nullptr;
  TIWDBLabel* lbCreatedDate = nullptr;
  TIWLabel* IWLabel5 = nullptr;
  TIWDBLabel* lbLastAccess = nullptr;
  TIWButton* cbOK = nullptr;
  TIWButton* btCancel = nullptr;
  // The user's second factor (SecondFactor.h), when the manager has one and the page edits an
  // existing user: whether it is set up, and a reset (audited; the user's sessions end).
  TIWLabel* lbSecondFactor = nullptr;
  TIWButton* btResetSecondFactor = nullptr;
  TDataSource* dsUsers = nullptr;

 private:
  // The second factor's line and its reset button, for a stored user of a manager that has one.
  void ShowSecondFactor();
  TvexUserEvent FOnChange;
  TvexSecurityManager* FPasswordManager = nullptr;
  // The edited user's name as stored when the page first rendered ("" when adding).
  std::string FStoredName;
  bool FRendered = false;

 public:
  // Set by the opener when the page adds a user; not used by the page beyond hashing.
  TvexSecurityManager* SecurityManager = nullptr;

  // Raised once by OK after a successful post, with this page and the name box's text.
  const TvexUserEvent& OnChange() const { return FOnChange; }
  void SetOnChange(TvexUserEvent v) { FOnChange = std::move(v); }
  // The manager whose password rules and hashing a typed password goes through; the opener sets
  // it for adding and editing alike. Not owned.
  TvexSecurityManager* PasswordManager() const { return FPasswordManager; }
  void SetPasswordManager(TvexSecurityManager* v) { FPasswordManager = v; }

  void IWAppFormRender(TObject* Sender);
  void cbOKClick(TObject* Sender);
  void btCancelClick(TObject* Sender);
  void btResetSecondFactorClick(TObject* Sender);

 private:
  // Checks the two boxes and writes the hash of a typed password into the password field.
  void StoreTypedPassword();
  // Whether the record holds no password (its field is null or empty).
  bool RecordHasNoPassword() const;
};
