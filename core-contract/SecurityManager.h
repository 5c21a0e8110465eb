// SPDX-License-Identifier: Apache-2.0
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
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <kalvo/core-contract/EffectivePermissions.h>
#include <kalvo/core-contract/LoginThrottle.h>
#include <kalvo/core-contract/PasswordHasher.h>
#include <kalvo/core-contract/SignInThrottle.h>
#include <kalvo/core-contract/WhoHasAccess.h>
#include <kalvo/platform/classes/Component.h>

class TvexUserBindary;
class TvexGroupBindary;
class TvexPermissionBindary;
class TvexFormPolicy;
class TvexDeviceCookie;
class TvexSecondFactor;
class TvexBindary;
class TDataSet;

class TvexSecurityManager : public TComponent {
  KALVO_CLASS(TvexSecurityManager, TComponent)

  // The one answer to every failed sign-in, whatever the reason.
  static constexpr const char* kLoginFailedMessage = "The user name or password is not valid.";
  // A new password that verifies against the stored hash: a "change" that changes nothing.
  static constexpr const char* kSamePasswordMessage =
      "The new password must be different from the current one.";
  static constexpr const char* kVersion = "1.0.0";

  explicit TvexSecurityManager(TComponent* AOwner);
  ~TvexSecurityManager() override;

  TvexUserBindary* UserBindary() const { return FUserBindary; }
  TvexGroupBindary* GroupBindary() const { return FGroupBindary; }
  TvexPermissionBindary* PermissionBindary() const { return FPermissionBindary; }

  // Published for the about box. The text is stored as a form file holds it (the core's own
  // version unless a file says otherwise), so that a design host can compare what is stored.
  const std::string& Version() const { return FVersion; }
  void SetVersion(const std::string& Value) { FVersion = Value; }

  // --- Sign-in -----------------------------------------------------------------------------------
  // True for an existing, enabled user whose stored hash matches Password: the user becomes the
  // signed-in user, the access count grows by one, the last access date and time are recorded and,
  // when the stored hash was made with other parameters, it is replaced by a fresh one (each only
  // where the binding names the field). Otherwise false, LastLoginMessage() is kLoginFailedMessage,
  // the previously signed-in user is signed out, and the failure counts towards the account's
  // lock. A locked account answers false without checking the password. Every answer costs about
  // one password verification. Where the user dataset is an SQL table whose database has the
  // audit trail (AuditTrail.h), the attempt is recorded (succeeded, failed, or throttled when the
  // account was refused) and a success makes the user the connection's audit actor; an audit row
  // that can't be written fails the sign-in with the database's error.
  // ClientAddress (where the attempt comes from, "" when unknown) lets the throttle tell the
  // guesser from the owner (SignInThrottle.h). A name longer than kalvo::core::kMaxNameLength
  // characters is refused before anything else is done (no stored name is that long).
  // DeviceToken: the browser's device cookie for UserName (DeviceCookie.h), "" when it has none;
  // one that this manager's DeviceCookie verifies for an existing account makes the attempt a
  // known device's, which the throttle holds by its own failures only.
  bool Login(const std::string& UserName, const std::string& Password,
             const std::string& ClientAddress, const std::string& DeviceToken);
  bool Login(const std::string& UserName, const std::string& Password,
             const std::string& ClientAddress) {
    return Login(UserName, Password, ClientAddress, "");
  }
  bool Login(const std::string& UserName, const std::string& Password) {
    return Login(UserName, Password, "");
  }
  void Logout();
  // Takes over a session that signed in elsewhere (another server, TvexSqlSessionRecords): true
  // for an existing, enabled user whose stored password hash is still the one the session signed
  // in with (CredentialDigest then equals the one given); the user becomes the signed-in user as
  // by Login, without a password, and without counting an access. Otherwise false and nobody is
  // signed in. Every rule of the live rights holds from here on as after a Login.
  bool Resume(const std::string& UserName, const std::string& CredentialDigest,
              const std::string& ClientAddress);
  // A digest (hex SHA-256) of the password hash the signed-in user signed in with or wrote since,
  // "" when nobody is signed in: what a session record keeps instead of the hash itself.
  std::string CredentialDigest() const;
  bool SignedIn() const { return !FUserName.empty(); }
  // The signed-in user's name, empty when nobody is signed in.
  const std::string& UserName() const { return FUserName; }
  // Empty after a successful Login, kLoginFailedMessage after a failed one.
  const std::string& LastLoginMessage() const { return FLastLoginMessage; }

  // --- The signed-in user as the database has them now -------------------------------------------
  // The manager keeps a view of the signed-in user: whether the record exists and is enabled, its
  // stored password hash, and every permission held directly or through a group. RefreshRights
  // brings it up to date, reading again only when one of the bound datasets changed; a dataset
  // that is being edited keeps its part of the view as it was. An SQL table, open or closed, is
  // asked for the signed-in user's rows by key (TDataSet::ReadKeyed) and is current while its
  // store's stamp stands (TDataSet::StoreStamp), so a check never reads or moves a whole table;
  // a dataset without a store (in memory) is searched as it stands and followed by
  // TDataSet::ContentGeneration and TDataSet::StoreChanged, and then moves. True when the view
  // changed; RightsGeneration rises each time. Errors of the dataset layer propagate.
  bool RefreshRights();
  unsigned long long RightsGeneration() const { return FRightsGeneration; }
  // Whether the view, as last refreshed, has the signed-in user existing, enabled and holding
  // Permission. No database access: for loops that refreshed once (policy enforcement).
  bool HeldAtLastRefresh(const std::string& Permission) const;
  // Refreshes the view and answers why the session must end: kAccountInactiveMessage when the
  // signed-in user was disabled or removed, kCredentialsChangedMessage when the stored password
  // hash is no longer the one this manager signed in with or wrote itself (another session or an
  // administrator changed the password); "" when it may go on or nobody is signed in.
  std::string SessionEndReason();
  static constexpr const char* kAccountInactiveMessage =
      "Your account is no longer active. Please sign in again.";
  static constexpr const char* kCredentialsChangedMessage =
      "Your password was changed. Please sign in again.";

  // --- Passwords ---------------------------------------------------------------------------------
  // True when Typed is the signed-in user's password (what a change-password page compares with
  // "the current password"). False when nobody is signed in, the user is gone or disabled.
  bool CheckPassword(const std::string& Typed);
  // Stores a hash of NewPassword for the signed-in user. Raises kNotSignedInMessage when nobody is
  // signed in, "The user <name> no longer exists." when the record is gone, "The user <name> is
  // disabled." for a disabled user, kSamePasswordMessage when NewPassword is the current one (it
  // verifies against the stored hash), and the length messages of CheckPasswordRules. This session
  // stays signed in; the user's other sessions end at their next request (SessionEndReason).
  // A stored "must change the password" flag (MustChange.h) is cleared once the new hash is
  // stored.
  void ModifyPassword(const std::string& NewPassword);
  // Whether the signed-in user's record carries the "must change the password" flag, read from
  // the store now; false when nobody is signed in. Errors of the dataset layer propagate (a caller
  // that gates on it then refuses).
  bool MustChangePassword();
  // What the user edit page writes into the password field: the hash of a typed password, after
  // CheckPasswordRules. The page never receives the stored value.
  std::string HashPassword(const std::string& Clear) const;
  // Raises Exception "The password must be at least <n> characters long." or
  // "The password must be at most <n> characters long." (characters counted as UTF-8 code points),
  // then, with a MinPasswordQuality, pwquality's reason (PasswordQuality.h). UserName, when given,
  // also refuses a password that contains it (ModifyPassword gives the signed-in user's).
  void CheckPasswordRules(const std::string& Clear, const std::string& UserName = {}) const;
  static constexpr const char* kNotSignedInMessage = "No user is signed in.";
  // Makes the user dataset store hashes whatever a page writes: its BeforePost (chained before any
  // handler already set) replaces a password field value that is not an argon2id hash by the hash
  // of it, after CheckPasswordRules (whose message then stops the post). Null and empty values
  // stay. Takes the settings as they are now; call again after changing them or the dataset. The
  // wiring function calls it. Its AfterPost also notes a hash that this manager's dataset writes
  // for the signed-in user (the edit user page), so that such a change keeps this session.
  void GuardUserPasswords();
  // Makes the user, group and permission datasets store only names that keep the name rule
  // (NameRule.h): their BeforePost (chained before any handler already set) trims the user name,
  // group name and permission (or policy) name fields and raises the rule's message for a name
  // that breaks it, and the length message for a full name or group description over
  // kalvo::core::kMaxDescriptionLength. Call it after connecting the datasets; the wiring function
  // does.
  void GuardNames();

  // --- The administration permission -------------------------------------------------------------
  // AdministrationPermission (published; empty: no such rule) names the permission that
  // administers the security model. Where the bound datasets are SQL tables of a database that
  // stores one (kalvo_settings, see Schema.h), the database's wins: every tool and server then
  // keeps the same permission whatever its form file says. Where the database names none, the
  // property is the one in force and is stored there (seeded) as soon as the guard first reads
  // it, in the transaction of the write it judges; a database without the settings table keeps
  // following the property. AdministrationPermissionInForce reads it (errors of the dataset
  // layer propagate).
  const std::string& AdministrationPermission() const { return FAdministrationPermission; }
  void SetAdministrationPermission(const std::string& Value) { FAdministrationPermission = Value; }
  std::string AdministrationPermissionInForce();
  // The controls that open the administration pages: components of the form FormName (as its
  // form policies name it). A policy change or any other write that would hide or disable one of
  // them (policy types enable/disable and show/hide) for every enabled holder of the
  // administration permission is refused with AdministrationControlMessage(<control>).
  void SetAdministrationControls(const std::string& FormName, std::vector<std::string> Names) {
    FAdministrationForm = FormName;
    FAdministrationControls = std::move(Names);
  }
  // The form named by SetAdministrationControls, else the manager's owner's name (the form that
  // carries the manager).
  std::string AdministrationForm() const;
  const std::vector<std::string>& AdministrationControls() const { return FAdministrationControls; }
  // Published as AdministrationControls, for a form file (and so for the design tool): the
  // names joined by ","; setting it keeps the form.
  std::string AdministrationControlsText() const;
  void SetAdministrationControlsText(const std::string& Value);
  // GuardAdministration makes the bound datasets refuse, with LastAdministratorMessage() and
  // nothing changed, a write that would leave no enabled user holding the permission in force
  // (removing or disabling such a user, revoking it from a user or group, removing a membership,
  // removing a group, removing or renaming the permission record), and one that would take an
  // administration control away from every such user, unless nobody held it (or could use the
  // control) before. Removing the signed-in user's own record is refused with
  // kOwnAccountMessage. The judgement reads by key what it needs, whatever the datasets hold or
  // whether they are open, and fails closed: a model it can't read refuses the write.
  // On SQL tables it runs inside the write's transaction (TDataSet::OnWriteCheck), once before
  // and once after the statement, so that it sees the write with its cascades, and is one step
  // with it: PostgreSQL takes a transaction-level advisory lock first, so that every such write
  // of every server queues there; SQLite writes under BEGIN IMMEDIATE, which does the same. The
  // bound datasets must share one connection for the judgement to see the write. In memory it
  // judges in BeforePost and BeforeDelete with the pending write applied. A manager that is gone
  // no longer guards. The wiring function calls it.
  void GuardAdministration();
  // The same judgement before a page starts a removal of several steps (revoking an owner's
  // grants, then removing it): raises the message when removing the user or group Name of
  // Owners (the user or the group binding) would be refused, or when Owners is the permission
  // binding and Name is the administration permission while someone holds it.
  void CheckRemoval(TvexBindary* Owners, const std::string& Name);
  // The judgement of one policy change before it is written, for a designer that checks every
  // policy first: why storing policy PolicyName of FormName with PolicyType (0..3) and the
  // components of JoinedText (names separated by ",") would be refused, or deleting it when
  // PolicyType is kDeletePolicy; empty when it may be written. Reads the database as it stands,
  // inside the caller's transaction when one is open on the bound connection (so policies written
  // earlier in it count), where it also takes the lock that serialises the guarded writes.
  static constexpr int kDeletePolicy = -1;
  std::string PolicyChangeRefusal(const std::string& FormName, const std::string& PolicyName,
                                  int PolicyType, const std::string& JoinedText);
  // Runs Write, statements of the caller's own on the bound datasets' connection (an operator's
  // SQL), as one guarded write: in a transaction (the caller's when one is open, else one of its
  // own, committed when Write and the judgement pass), after the lock of every guarded write, with
  // the model judged before and after as GuardAdministration judges a dataset's write; a loss is
  // refused with its message and the transaction rolled back. Errors of Write propagate, rolling
  // back. Without an SQL connection Write runs unguarded (nothing else writes what it writes).
  void RunGuarded(const std::function<void()>& Write);
  // Installs whichever of GuardUserPasswords, GuardNames and GuardAdministration has not yet been
  // installed for this manager (by this call or directly), so that a tool showing the manager's
  // data again and again does not chain the same handlers once more each time. The guards sit on
  // the datasets bound at the time; after binding other datasets call the Guard functions again.
  void EnsureGuarded();
  static constexpr const char* kOwnAccountMessage = "You can't remove your own account.";
  // What the guard judges a model by: whether some enabled user holds the permission, and per
  // administration control whether some such user can use it.
  struct TAdminState {
    bool Holders = false;
    std::vector<bool> Controls;
  };
  // "This would leave no enabled user holding the permission "<administration permission>";
  // nothing was changed."
  std::string LastAdministratorMessage() const;
  // "This would hide or disable "<Control>" for every enabled user holding the permission
  // "<administration permission>"; nothing was changed."
  std::string AdministrationControlMessage(const std::string& Control) const;

  // --- Delegated administration ------------------------------------------------------------------
  // A full administrator is an enabled user holding the administration permission in force; where
  // none is in force there is nothing to delegate and every user counts as one. A group manager
  // (a record of GroupManagers: group, user) administers that group on the full administrators'
  // behalf. The rules bind the acting user (ActingUser below) when they are not a full
  // administrator and manage a group (or did, earlier in this manager's session: a manager
  // removed as one keeps an empty scope, not the run of the model), or act through
  // SetActingUser. A user who manages nothing is left to the pages' own permission gates, as
  // before there were managers. The rules hold on every write to the bound datasets, whatever
  // path makes it (page, dialog, tool), judged with the model read by key as it stands, inside
  // the write's transaction on SQL tables, after the lock of every guarded write (PostgreSQL); a
  // model that can't be read refuses the write. Such an actor may:
  // - add or remove members of a group they manage, but never themselves, never a full
  //   administrator, and never add a member to a group that grants the administration permission
  //   (that would make a full administrator);
  // - grant to or revoke from a group they manage a permission they hold themselves, but never
  //   the administration permission, and never on a group they are a member of (their own rights);
  // - change their own user record's password (the change-password page) and nothing else of it.
  // Every other write of theirs (users, groups, permissions, user grants, managers) is refused.
  // Refusals raise Exception with the k...Message texts below (kNotManagerMessage and
  // kAdministrationGrantMessage name the group or permission in place of %s).
  //
  // GroupManagers: the dataset of the managers, not owned; fields GroupManagersGroupField and
  // GroupManagersUserField (default "group_name", "user_name"). None: nobody manages a group.
  TDataSet* GroupManagers() const { return FGroupManagers; }
  void SetGroupManagers(TDataSet* Value) { FGroupManagers = Value; }
  const std::string& GroupManagersGroupField() const { return FManagersGroupField; }
  void SetGroupManagersGroupField(const std::string& Value) { FManagersGroupField = Value; }
  const std::string& GroupManagersUserField() const { return FManagersUserField; }
  void SetGroupManagersUserField(const std::string& Value) { FManagersUserField = Value; }
  // The user the rules judge: the one named by SetActingUser (a tool acting in a user's scope),
  // else the signed-in user; empty (an operator's tool with nobody signed in): no delegation rule
  // applies, as before there were managers.
  const std::string& ActingUser() const { return FActingUser.empty() ? FUserName : FActingUser; }
  void SetActingUser(const std::string& Value) { FActingUser = Value; }
  // Whether UserName is a full administrator, as the model stands now.
  bool IsFullAdministrator(const std::string& UserName);
  // The groups UserName manages, sorted; empty for a user who manages none.
  std::vector<std::string> ManagedGroups(const std::string& UserName);
  bool ManagesGroup(const std::string& UserName, const std::string& GroupName);
  // Whether the rules above bind the acting user now (a scope of ManagedGroups, possibly empty).
  // Reads the model now, so a right lost shows at the next call.
  bool DelegatedScope();
  // The delegated judgements themselves, for callers that want to ask before writing (a page
  // deciding what to offer); "" when the acting user may make the change.
  std::string MemberChangeRefusal(const std::string& GroupName, const std::string& UserName);
  std::string GroupGrantRefusal(const std::string& GroupName, const std::string& Permission);
  // Names UserName a manager of GroupName, or ends that; only a full administrator (or a tool with
  // nobody acting) may, whether or not the one asking manages a group. True when it changed
  // something; false when it was already so. Raises "The user "<name>" does not exist." / "The
  // group "<name>" does not exist." for unknown names and kNoManagersMessage without a
  // GroupManagers dataset.
  bool AddGroupManager(const std::string& GroupName, const std::string& UserName);
  bool RemoveGroupManager(const std::string& GroupName, const std::string& UserName);
  // Makes the bound datasets and GroupManagers keep the rules above (chained like
  // GuardAdministration; the wiring function and EnsureGuarded call it).
  void GuardDelegation();
  static constexpr const char* kNotManagerMessage = "You do not manage the group \"%s\".";
  static constexpr const char* kOwnMembershipMessage = "You can't change your own memberships.";
  static constexpr const char* kOwnRightsMessage = "You can't change your own rights.";
  static constexpr const char* kFullAdministratorMemberMessage =
      "You can't change the memberships of a full administrator.";
  static constexpr const char* kAdministrationGroupMessage =
      "Only a full administrator can add members to a group that grants the administration "
      "permission.";
  static constexpr const char* kAdministrationGrantMessage =
      "Only a full administrator can grant or revoke \"%s\".";
  static constexpr const char* kNotHeldMessage =
      "You can only grant or revoke permissions you hold yourself.";
  static constexpr const char* kFullAdministratorOnlyMessage =
      "Only a full administrator can make this change.";
  static constexpr const char* kNoManagersMessage = "This database has no group managers table.";
  static constexpr const char* kCantTellMessage =
      "The security model could not be read; nothing was changed.";

  // --- Permissions -------------------------------------------------------------------------------
  // True when the signed-in, enabled user holds Permission directly or through a group of which
  // the user is a member, as the database has it now (RefreshRights). Names compare exactly.
  bool HasPermission(const std::string& Permission);
  // Every permission UserName holds with where it comes from, and every form policy with what it
  // does to that user (EffectivePermissions.h). Reads the bindings as HasPermission does, for any
  // user; moves the bindings' datasets.
  TvexEffectiveRights EffectivePermissions(const std::string& UserName);
  // Every enabled user who holds Permission now, in name order, each with where it comes from and
  // until when (WhoHasAccess.h): exactly the users for whom HasPermission answers true once they
  // are signed in. Reads by key where the datasets have a store and never moves them.
  std::vector<TvexAccessHolder> WhoHasPermission(const std::string& Permission);
  // What the stored form policies of FormName do to its control Control for every enabled user,
  // in name order, and which policy decides it: what EnforcePolicies leaves that control's
  // Visible, Enabled and ReadOnly at for that user (on a control that publishes them).
  std::vector<TvexControlState> ControlStates(const std::string& FormName,
                                              const std::string& Control);

  // --- Form policies -----------------------------------------------------------------------------
  // For each policy of Policy whose permission the signed-in user lacks, the components of Root
  // named in it are disabled (type 0: Enabled False), hidden (1: Visible False) or made read-only
  // (3: ReadOnly True) through their published property; a component that does not publish the
  // property, or a name that Root does not own, is left alone. Type 2 raises the form policy's
  // OnCustomPolicy for every named component, allowed or not. Root defaults to the form policy's
  // owner. Allowed policies change nothing, so the application's own settings stay.
  // Enforcing can be repeated: each enforcement first undoes what the previous one of the same
  // form policy changed (TvexFormPolicy::UndoEnforcement), so a permission granted since shows
  // a control again. Rights are taken as the database has them now (RefreshRights).
  void EnforcePolicies(TvexFormPolicy* Policy, TComponent* Root = nullptr);
  // The enforcement itself, with the permission check given (also undoing the previous one).
  static void ApplyPolicies(TvexFormPolicy* Policy, TComponent* Root,
                            const std::function<bool(const std::string&)>& Allowed);

  // --- Settings (published) ----------------------------------------------------------------------
  // argon2id passes and memory (KiB); below libsodium's minimum the minimum is used.
  int PasswordOpsLimit() const { return FPasswordOpsLimit; }
  void SetPasswordOpsLimit(int Value) { FPasswordOpsLimit = Value; }
  int PasswordMemLimitKiB() const { return FPasswordMemLimitKiB; }
  void SetPasswordMemLimitKiB(int Value) { FPasswordMemLimitKiB = Value; }
  // Lengths in characters; MaxPasswordLength 0 sets no upper bound. A negative length raises
  // Exception "<property> must not be negative." and keeps the one before.
  int MinPasswordLength() const { return FMinPasswordLength; }
  void SetMinPasswordLength(int Value);
  int MaxPasswordLength() const { return FMaxPasswordLength; }
  void SetMaxPasswordLength(int Value);
  // The least quality (libpwquality's score, 1..100) a new password needs on every path that sets
  // one; 0 (the default) judges length only. The component leaves it to the application, so
  // that an application's existing passwords and fixtures keep working after an upgrade; the
  // product's programs ask for kalvo::core::kDefaultMinPasswordQuality. Exception
  // "MinPasswordQuality must be from 0 to 100." otherwise, keeping the one before.
  int MinPasswordQuality() const { return FMinPasswordQuality; }
  void SetMinPasswordQuality(int Value);
  // Holders of this permission (empty: nobody) must have a second factor (SecondFactor.h): the
  // application takes such a user without one to set it up before anything else.
  const std::string& SecondFactorPermission() const { return FSecondFactorPermission; }
  void SetSecondFactorPermission(const std::string& Value) { FSecondFactorPermission = Value; }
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

  // What signs and checks the browsers' device cookies; none unless set (then no browser is a known
  // device). Not owned.
  TvexDeviceCookie* DeviceCookie() const { return FDeviceCookie; }
  void SetDeviceCookie(TvexDeviceCookie* Value) { FDeviceCookie = Value; }

  // The application's second factor for this manager's users (SecondFactor.h), for the pages that
  // show or reset it (the Edit User page); none unless set. Not owned.
  TvexSecondFactor* SecondFactor() const { return FSecondFactor; }
  void SetSecondFactor(TvexSecondFactor* Value) { FSecondFactor = Value; }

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
  std::string FVersion = kVersion;
  struct TRights {
    bool Valid = false;  // computed at least once for the signed-in user
    bool Exists = false;
    bool Enabled = false;
    std::string Hash;
    std::set<std::string> Permissions;
    // The earliest end time (Expiry.h) of the rows the view counted, "" none: due again then.
    std::string NextEnd;
    friend bool operator==(const TRights&, const TRights&) = default;
  };
  // A dataset the view was read from and its content generation then.
  // Keyed: read by key from the store, not from the records held; then Stamp is the store's stamp
  // before the read (none: the next check reads again).
  struct TSeen {
    TDataSet* DataSet = nullptr;
    unsigned long long Generation = 0;
    bool Keyed = false;
    std::optional<std::pair<unsigned long long, long long>> Stamp;
  };
  // The hash this session signed in with or wrote, shared with the user dataset's AfterPost
  // (which may outlive the manager, hence shared and weakly held there).
  struct TCredentials {
    std::string UserName;
    std::string Hash;
  };
  struct TGuardState {
    TvexSecurityManager* Manager;
  };
  bool RightsUpToDate();
  void CheckAdministrationChange(TDataSet* DataSet, bool Deleting);
  void CheckAdministrationWrite(TDataSet* DataSet, bool After);
  // The refusal when After took away what Before had ("" when nothing), and raising it.
  std::string LossMessage(const TAdminState& Before, const TAdminState& After) const;
  void RefuseLoss(const TAdminState& Before, const TAdminState& After) const;
  // Login without its audit row; Throttled tells whether the throttle refused the attempt.
  bool SignIn(const std::string& UserName, const std::string& Password,
              const std::string& ClientAddress, const std::string& DeviceToken, bool& Throttled);
  // Locates the signed-in user's record; false when nobody is signed in or it is gone.
  bool LocateSignedInUser();
  bool UserEnabled() const;
  std::string StoredHash() const;
  // A user's record as sign-in reads it. Keyed: read by its key from the users dataset's store,
  // which stays unread and unmoved; otherwise Locate found it and the dataset stands on it.
  // AtomicUpdate: the record's access fields have types one keyed update can write.
  struct TUserRecord {
    std::string Hash;
    bool Enabled = true;
    bool Keyed = false;
    bool AtomicUpdate = false;
  };
  bool FindUser(const std::string& UserName, TUserRecord& Found);
  // Counts the access and stores a rehashed password; returns the hash stored now, or nothing
  // when the record is gone.
  std::optional<std::string> RecordAccess(const std::string& UserName, const std::string& Password,
                                          const TUserRecord& User);
  TvexSignInThrottle::TSettings ThrottleSettings() const;

  TvexUserBindary* FUserBindary;
  TvexGroupBindary* FGroupBindary;
  TvexPermissionBindary* FPermissionBindary;
  std::string FUserName;
  TRights FRights;
  TSeen FSeen[4];
  unsigned long long FRightsGeneration = 0;
  std::shared_ptr<TCredentials> FCredentials;
  std::shared_ptr<TGuardState> FGuardState;
  // Which guards are installed: bits of kGuardedPasswords, kGuardedNames, kGuardedAdministration.
  unsigned FGuarded = 0;
  static constexpr unsigned kGuardedPasswords = 1, kGuardedNames = 2, kGuardedAdministration = 4;
  static constexpr unsigned kGuardedDelegation = 8;
  std::string FAdministrationPermission;
  std::string FAdministrationInForce;  // as last read, for the messages
  std::string FAdministrationForm;
  std::vector<std::string> FAdministrationControls;
  // The judgement of the write running now on an SQL table: taken before its statement.
  std::optional<TAdminState> FWriteBefore;
  // Delegated administration (Delegation.cpp).
  TDataSet* FGroupManagers = nullptr;
  std::string FManagersGroupField = "group_name", FManagersUserField = "user_name";
  std::string FActingUser;
  void CheckDelegatedWrite(TDataSet* DataSet, bool Deleting);
  // Whether the rules bind Actor (Admin: the administration permission in force): the view of
  // them when they do, nullptr when not.
  struct TDelegationView;
  const TDelegationView* Restricted(const std::string& Actor, const std::string& Admin);
  // What the rules read about the acting user and the administration permission, kept while
  // the stores' stamps stand (a page asks at every request); read afresh inside a write's
  // transaction, where no stamp is given.
  struct TDelegationView {
    std::string Actor, Admin;
    std::vector<std::optional<std::pair<unsigned long long, long long>>> Stamps;
    bool ActorFull = false;              // enabled and holding Admin
    std::set<std::string> ActorHeld;     // every permission the actor holds
    std::set<std::string> ActorGroups;   // the actor's memberships
    std::vector<std::string> Managed;    // the groups the actor manages, sorted
    std::set<std::string> AdminHolders;  // users holding Admin, enabled or not
    std::set<std::string> AdminGroups;   // groups granting Admin
  };
  const TDelegationView& DelegationView(const std::string& Actor, const std::string& Admin);
  TDelegationView FDelegationView;
  bool FDelegationViewValid = false;
  std::set<std::string> ModelHeld(const std::string& User, bool& Enabled);
  std::string FScopeSeenFor;  // the actor last seen managing a group
  // The model as the guards read it (AdminGuard.cpp): whether User is enabled and holds
  // Permission; the values of Fields in the rows of DataSet whose KeyField is Key. Both raise
  // Exception(kCantTellMessage) when the model can't be read.
  bool ModelHolds(const std::string& User, const std::string& Permission, bool Enabled = true);
  std::vector<std::vector<std::string>> ModelRows(TDataSet* DataSet, const std::string& KeyField,
                                                  const std::string& Key,
                                                  const std::vector<std::string>& Fields);
  std::string FLastLoginMessage;
  // Whether the last sign-in's name was an existing account's (for its audit record).
  bool FSignInKnownAccount = false;
  TvexSignInThrottle* FThrottle;
  TvexDeviceCookie* FDeviceCookie = nullptr;
  TvexSecondFactor* FSecondFactor = nullptr;
  std::function<void(const std::string&)> FAudit;
  int FPasswordOpsLimit = static_cast<int>(TvexPasswordHasher::kDefaultOpsLimit);
  int FPasswordMemLimitKiB = static_cast<int>(TvexPasswordHasher::kDefaultMemLimit / 1024);
  int FMinPasswordLength = 8;
  int FMaxPasswordLength = 128;
  int FMinPasswordQuality = 0;
  std::string FSecondFactorPermission;
  int FMaxFailedLogins = 5;
  int FFailureWindowSeconds = 900;
  int FLockoutSeconds = 900;
  int FMaxAddressFailures = 20;
  int FMaxBackoffSeconds = 60;
  int FMaxGlobalFailures = 1000;
};
