// TvexSecurityManager: the security core's component. It owns the three bindings to the security
// datasets and gives the application sign-in, password changes, permission checks and form policy
// enforcement for one signed-in user.
//
// Contract:
// - The bindings always exist and are owned by the manager; the datasets are not.
// - One manager serves one browser session (its signed-in user is its state); sign-in throttling
//   and the bound on concurrent hashing are shared by every manager of the process.
// - Clear passwords are never stored, logged or returned: the user binding's password field holds
//   an argon2id hash (PasswordHasher.h).
// - Components that reference a manager hear of its destruction through Notification (siblings,
//   and any component that asked for FreeNotification).
// - Errors of the dataset layer propagate; failures of the core raise Exception with the texts
//   given below.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core-contract/LoginThrottle.h"
#include "core-contract/PasswordHasher.h"
#include "core-contract/SignInThrottle.h"
#include "platform/classes/Component.h"

class TvexUserBindary;
class TvexGroupBindary;
class TvexPermissionBindary;
class TvexFormPolicy;

class TvexSecurityManager : public TComponent {
  KALVO_CLASS(TvexSecurityManager, TComponent)

  // The one answer to every failed sign-in, whatever the reason.
  static constexpr const char* kLoginFailedMessage = "The user name or password is not valid.";
  static constexpr const char* kVersion = "1.0.0";

  explicit TvexSecurityManager(TComponent* AOwner);
  ~TvexSecurityManager() override;

  TvexUserBindary* UserBindary() const { return FUserBindary; }
  TvexGroupBindary* GroupBindary() const { return FGroupBindary; }
  TvexPermissionBindary* PermissionBindary() const { return FPermissionBindary; }

  // Published for the about box; writing it has no effect.
  std::string Version() const { return kVersion; }
  void SetVersion(const std::string&) {}

  // --- Sign-in -----------------------------------------------------------------------------------
  // True for an existing, enabled user whose stored hash matches Password: the user becomes the
  // signed-in user, the access count grows by one, the last access date and time are recorded and,
  // when the stored hash was made with other parameters, it is replaced by a fresh one (each only
  // where the binding names the field). Otherwise false, LastLoginMessage() is kLoginFailedMessage,
  // the previously signed-in user is signed out, and the failure counts towards the account's
  // lock. A locked account answers false without checking the password. Every answer costs about
  // one password verification.
  // ClientAddress (where the attempt comes from, "" when unknown) lets the throttle tell the
  // guesser from the owner (SignInThrottle.h). A name longer than vexcore::kMaxNameLength
  // characters is refused before anything else is done (no stored name is that long).
  bool Login(const std::string& UserName, const std::string& Password,
             const std::string& ClientAddress);
  bool Login(const std::string& UserName, const std::string& Password) {
    return Login(UserName, Password, "");
  }
  void Logout();
  bool SignedIn() const { return !FUserName.empty(); }
  // The signed-in user's name, empty when nobody is signed in.
  const std::string& UserName() const { return FUserName; }
  // Empty after a successful Login, kLoginFailedMessage after a failed one.
  const std::string& LastLoginMessage() const { return FLastLoginMessage; }

  // --- Passwords ---------------------------------------------------------------------------------
  // True when Typed is the signed-in user's password (what a change-password page compares with
  // "the current password"). False when nobody is signed in or the user is gone.
  bool CheckPassword(const std::string& Typed);
  // Stores a hash of NewPassword for the signed-in user. Raises kNotSignedInMessage when nobody is
  // signed in, "The user <name> no longer exists." when the record is gone, and the length
  // messages of CheckPasswordRules.
  void ModifyPassword(const std::string& NewPassword);
  // What the user edit page writes into the password field: the hash of a typed password, after
  // CheckPasswordRules. The page never receives the stored value.
  std::string HashPassword(const std::string& Clear) const;
  // Raises Exception "The password must be at least <n> characters long." or
  // "The password must be at most <n> characters long." (characters counted as UTF-8 code points).
  void CheckPasswordRules(const std::string& Clear) const;
  static constexpr const char* kNotSignedInMessage = "No user is signed in.";
  // Makes the user dataset store hashes whatever a page writes: its BeforePost (chained before any
  // handler already set) replaces a password field value that is not an argon2id hash by the hash
  // of it, after CheckPasswordRules (whose message then stops the post). Null and empty values
  // stay. Takes the settings as they are now; call again after changing them or the dataset. The
  // wiring function calls it.
  void GuardUserPasswords();
  // Makes the user, group and permission datasets store only names that keep the name rule
  // (NameRule.h): their BeforePost (chained before any handler already set) trims the user name,
  // group name and permission (or policy) name fields and raises the rule's message for a name
  // that breaks it, and the length message for a full name or group description over
  // vexcore::kMaxDescriptionLength. Call it after connecting the datasets; the wiring function
  // does.
  void GuardNames();

  // --- Permissions -------------------------------------------------------------------------------
  // True when the signed-in, enabled user holds Permission directly or through a group of which
  // the user is a member. Names compare exactly. Moves the bindings' datasets.
  bool HasPermission(const std::string& Permission);

  // --- Form policies -----------------------------------------------------------------------------
  // For each policy of Policy whose permission the signed-in user lacks, the components of Root
  // named in it are disabled (type 0: Enabled False), hidden (1: Visible False) or made read-only
  // (3: ReadOnly True) through their published property; a component that does not publish the
  // property, or a name that Root does not own, is left alone. Type 2 raises the form policy's
  // OnCustomPolicy for every named component, allowed or not. Root defaults to the form policy's
  // owner. Allowed policies change nothing, so the application's own settings stay.
  void EnforcePolicies(TvexFormPolicy* Policy, TComponent* Root = nullptr);
  // The enforcement itself, with the permission check given.
  static void ApplyPolicies(TvexFormPolicy* Policy, TComponent* Root,
                            const std::function<bool(const std::string&)>& Allowed);

  // --- Settings (published) ----------------------------------------------------------------------
  // argon2id passes and memory (KiB); below libsodium's minimum the minimum is used.
  int PasswordOpsLimit() const { return FPasswordOpsLimit; }
  void SetPasswordOpsLimit(int Value) { FPasswordOpsLimit = Value; }
  int PasswordMemLimitKiB() const { return FPasswordMemLimitKiB; }
  void SetPasswordMemLimitKiB(int Value) { FPasswordMemLimitKiB = Value; }
  int MinPasswordLength() const { return FMinPasswordLength; }
  void SetMinPasswordLength(int Value) { FMinPasswordLength = Value; }
  int MaxPasswordLength() const { return FMaxPasswordLength; }
  void SetMaxPasswordLength(int Value) { FMaxPasswordLength = Value; }
  // MaxFailedLogins failures within FailureWindowSeconds lock the account for LockoutSeconds.
  int MaxFailedLogins() const { return FMaxFailedLogins; }
  void SetMaxFailedLogins(int Value) { FMaxFailedLogins = Value; }
  int FailureWindowSeconds() const { return FFailureWindowSeconds; }
  void SetFailureWindowSeconds(int Value) { FFailureWindowSeconds = Value; }
  int LockoutSeconds() const { return FLockoutSeconds; }
  void SetLockoutSeconds(int Value) { FLockoutSeconds = Value; }
  // The throttle's other rules (SignInThrottle.h): failures from one client address on any
  // accounts that lock the address; the longest delay of the account-wide backoff; failures of
  // everyone within a minute that refuse every sign-in until the minute ends.
  int MaxAddressFailures() const { return FMaxAddressFailures; }
  void SetMaxAddressFailures(int Value) { FMaxAddressFailures = Value; }
  int MaxBackoffSeconds() const { return FMaxBackoffSeconds; }
  void SetMaxBackoffSeconds(int Value) { FMaxBackoffSeconds = Value; }
  int MaxGlobalFailures() const { return FMaxGlobalFailures; }
  void SetMaxGlobalFailures(int Value) { FMaxGlobalFailures = Value; }

  // The throttle used by Login; the process-wide one unless set (nullptr restores it). Not owned.
  TvexSignInThrottle* LoginThrottle() const { return FThrottle; }
  void SetLoginThrottle(TvexSignInThrottle* Value);

  TvexPasswordHasher Hasher() const;

  // --- Audit ---------------------------------------------------------------------------------
  // Where the manager and its bindings report what happened: sign-ins (success, failure, refusal,
  // with the client address; never a password), and every grant, revoke and membership change
  // made through the bindings, each as one line naming the signed-in user who did it. The sink
  // (the application's log, which escapes the line) may be called from the thread of any request.
  void SetAuditLog(std::function<void(const std::string&)> Value) { FAudit = std::move(Value); }
  void Audit(const std::string& Line) const {
    if (FAudit) FAudit(Line);
  }
  // "alice" or "(nobody)", for audit lines.
  std::string Actor() const { return FUserName.empty() ? "(nobody)" : FUserName; }

 private:
  // Locates the signed-in user's record; false when nobody is signed in or it is gone.
  bool LocateSignedInUser();
  bool UserEnabled() const;
  std::string StoredHash() const;
  void RecordAccess(const std::string& Password, const std::string& StoredHash);
  TvexSignInThrottle::TSettings ThrottleSettings() const;

  TvexUserBindary* FUserBindary;
  TvexGroupBindary* FGroupBindary;
  TvexPermissionBindary* FPermissionBindary;
  std::string FUserName;
  bool FEnabledAtLogin = false;
  std::string FLastLoginMessage;
  TvexSignInThrottle* FThrottle;
  std::function<void(const std::string&)> FAudit;
  int FPasswordOpsLimit = static_cast<int>(TvexPasswordHasher::kDefaultOpsLimit);
  int FPasswordMemLimitKiB = static_cast<int>(TvexPasswordHasher::kDefaultMemLimit / 1024);
  int FMinPasswordLength = 8;
  int FMaxPasswordLength = 128;
  int FMaxFailedLogins = 5;
  int FFailureWindowSeconds = 900;
  int FLockoutSeconds = 900;
  int FMaxAddressFailures = 20;
  int FMaxBackoffSeconds = 60;
  int FMaxGlobalFailures = 1000;
};
