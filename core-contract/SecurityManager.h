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

#include "core-contract/EffectivePermissions.h"
#include "core-contract/LoginThrottle.h"
#include "core-contract/PasswordHasher.h"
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
  // one password verification. Where the user dataset is an SQL table whose database has the
  // audit trail (AuditTrail.h), the attempt is recorded (succeeded, failed, or throttled when the
  // account was locked) and a success makes the user the connection's audit actor; an audit row
  // that can't be written fails the sign-in with the database's error.
  bool Login(const std::string& UserName, const std::string& Password);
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

  // --- Permissions -------------------------------------------------------------------------------
  // True when the signed-in, enabled user holds Permission directly or through a group of which
  // the user is a member. Names compare exactly. Moves the bindings' datasets.
  bool HasPermission(const std::string& Permission);
  // Every permission UserName holds with where it comes from, and every form policy with what it
  // does to that user (EffectivePermissions.h). Reads the bindings as HasPermission does, for any
  // user; moves the bindings' datasets.
  TvexEffectiveRights EffectivePermissions(const std::string& UserName);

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

  // The throttle used by Login; the process-wide one unless set (nullptr restores it). Not owned.
  TvexLoginThrottle* LoginThrottle() const { return FThrottle; }
  void SetLoginThrottle(TvexLoginThrottle* Value);

  TvexPasswordHasher Hasher() const;

 private:
  bool SignIn(const std::string& UserName, const std::string& Password);
  // Locates the signed-in user's record; false when nobody is signed in or it is gone.
  bool LocateSignedInUser();
  bool UserEnabled() const;
  std::string StoredHash() const;
  void RecordAccess(const std::string& Password, const std::string& StoredHash);
  TvexLoginThrottle::TSettings ThrottleSettings() const;

  TvexUserBindary* FUserBindary;
  TvexGroupBindary* FGroupBindary;
  TvexPermissionBindary* FPermissionBindary;
  std::string FUserName;
  bool FEnabledAtLogin = false;
  std::string FLastLoginMessage;
  TvexLoginThrottle* FThrottle;
  int FPasswordOpsLimit = static_cast<int>(TvexPasswordHasher::kDefaultOpsLimit);
  int FPasswordMemLimitKiB = static_cast<int>(TvexPasswordHasher::kDefaultMemLimit / 1024);
  int FMinPasswordLength = 8;
  int FMaxPasswordLength = 128;
  int FMaxFailedLogins = 5;
  int FFailureWindowSeconds = 900;
  int FLockoutSeconds = 900;
};
