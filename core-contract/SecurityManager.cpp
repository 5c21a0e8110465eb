// SPDX-License-Identifier: Apache-2.0
#include <kalvo/core-contract/SecurityManager.h>

#include <optional>
#include <set>

#include <kalvo/core-contract/AuditTrail.h>
#include <kalvo/core-contract/DeviceCookie.h>
#include <kalvo/core-contract/Expiry.h>
#include <kalvo/core-contract/FormPolicy.h>
#include <kalvo/core-contract/GroupBindary.h>
#include <kalvo/core-contract/MustChange.h>
#include <kalvo/core-contract/NameRule.h>
#include <kalvo/core-contract/PasswordQuality.h>
#include <kalvo/core-contract/PermissionBindary.h>
#include <kalvo/core-contract/SqlSessionRecords.h>
#include <kalvo/core-contract/UserBindary.h>
#include <kalvo/platform/classes/DateTime.h>
#include <kalvo/platform/classes/Metrics.h>
#include <kalvo/platform/classes/Publish.h>
#include <kalvo/platform/db/DataSet.h>
#include <kalvo/platform/db/Guards.h>
#include <kalvo/platform/db/SqlConnection.h>

KALVO_PUBLISH(TvexSecurityManager) {
  c.Property("UserBindary", &TvexSecurityManager::UserBindary);
  c.Property("GroupBindary", &TvexSecurityManager::GroupBindary);
  c.Property("PermissionBindary", &TvexSecurityManager::PermissionBindary);
  c.Property("Version", &TvexSecurityManager::Version, &TvexSecurityManager::SetVersion,
             std::string(TvexSecurityManager::kVersion));
  c.Property("PasswordOpsLimit", &TvexSecurityManager::PasswordOpsLimit,
             &TvexSecurityManager::SetPasswordOpsLimit,
             static_cast<int>(TvexPasswordHasher::kDefaultOpsLimit));
  c.Property("PasswordMemLimitKiB", &TvexSecurityManager::PasswordMemLimitKiB,
             &TvexSecurityManager::SetPasswordMemLimitKiB,
             static_cast<int>(TvexPasswordHasher::kDefaultMemLimit / 1024));
  c.Property("MinPasswordLength", &TvexSecurityManager::MinPasswordLength,
             &TvexSecurityManager::SetMinPasswordLength, 8);
  c.Property("MinPasswordQuality", &TvexSecurityManager::MinPasswordQuality,
             &TvexSecurityManager::SetMinPasswordQuality, 0);
  c.Property("SecondFactorPermission", &TvexSecurityManager::SecondFactorPermission,
             &TvexSecurityManager::SetSecondFactorPermission);
  c.Property("MaxPasswordLength", &TvexSecurityManager::MaxPasswordLength,
             &TvexSecurityManager::SetMaxPasswordLength, 128);
  c.Property("MaxFailedLogins", &TvexSecurityManager::MaxFailedLogins,
             &TvexSecurityManager::SetMaxFailedLogins, 5);
  c.Property("FailureWindowSeconds", &TvexSecurityManager::FailureWindowSeconds,
             &TvexSecurityManager::SetFailureWindowSeconds, 900);
  c.Property("LockoutSeconds", &TvexSecurityManager::LockoutSeconds,
             &TvexSecurityManager::SetLockoutSeconds, 900);
  c.Property("AdministrationPermission", &TvexSecurityManager::AdministrationPermission,
             &TvexSecurityManager::SetAdministrationPermission);
  c.Property("AdministrationControls", &TvexSecurityManager::AdministrationControlsText,
             &TvexSecurityManager::SetAdministrationControlsText);
  c.Property("MaxAddressFailures", &TvexSecurityManager::MaxAddressFailures,
             &TvexSecurityManager::SetMaxAddressFailures, 20);
  c.Property("MaxBackoffSeconds", &TvexSecurityManager::MaxBackoffSeconds,
             &TvexSecurityManager::SetMaxBackoffSeconds, 60);
  c.Property("MaxGlobalFailures", &TvexSecurityManager::MaxGlobalFailures,
             &TvexSecurityManager::SetMaxGlobalFailures, 1000);
}

namespace {

std::size_t CodePoints(const std::string& s) {
  std::size_t n = 0;
  for (unsigned char ch : s)
    if ((ch & 0xC0) != 0x80) ++n;
  return n;
}

// Longer than any stored name may be (the name rule): refused before any other work.
bool OverLongName(const std::string& Name) {
  return Name.size() > 4 * kalvo::core::kMaxNameLength ||
         kalvo::core::CodePointCount(Name) > kalvo::core::kMaxNameLength;
}

// The core must not post or cancel a record that a page is editing.
bool Browsing(const TDataSet* ds) { return ds->State() == dsBrowse || ds->State() == dsInactive; }

void RequireBrowsing(const TDataSet* ds) {
  if (!Browsing(ds))
    throw EDatabaseError(ds->DataSetName() + ": The user dataset is being edited.");
}

void CheckRules(const std::string& clear, int minLength, int maxLength, int minQuality,
                const std::string& userName = {}) {
  const std::size_t n = CodePoints(clear);
  if (maxLength > 0 && n > static_cast<std::size_t>(maxLength))
    throw Exception("The password must be at most " + std::to_string(maxLength) +
                    " characters long.");
  if (minLength > 0 && n < static_cast<std::size_t>(minLength))
    throw Exception("The password must be at least " + std::to_string(minLength) +
                    " characters long.");
  if (const std::string why = kalvo::core::PasswordQualityRefusal(clear, minQuality, userName);
      !why.empty())
    throw Exception(why);
}

// Sets a published Boolean and answers the value it had, nullopt when the component does not
// publish a writable one.
std::optional<bool> SetIfPublished(TComponent* component, const char* property, bool value) {
  const TPropInfo* p = GetPropInfo(component, property);
  if (!p || p->Kind != TTypeKind::tkBoolean || p->IsReadOnly()) return std::nullopt;
  const bool before = GetBoolProp(component, property);
  if (before != value) SetBoolProp(component, property, value);
  return before;
}

}  // namespace

TvexSecurityManager::TvexSecurityManager(TComponent* AOwner)
    : TComponent(AOwner),
      FUserBindary(new TvexUserBindary(this)),
      FGroupBindary(new TvexGroupBindary(this)),
      FPermissionBindary(new TvexPermissionBindary(this)),
      FCredentials(std::make_shared<TCredentials>()),
      FThrottle(&TvexLoginThrottle::Shared()) {
  FUserBindary->SetName("UserBindary");
  FGroupBindary->SetName("GroupBindary");
  FPermissionBindary->SetName("PermissionBindary");
}

TvexSecurityManager::~TvexSecurityManager() {
  if (FGuardState) FGuardState->Manager = nullptr;
}

void TvexSecurityManager::SetLoginThrottle(TvexSignInThrottle* Value) {
  FThrottle = Value ? Value : &TvexLoginThrottle::Shared();
}

TvexPasswordHasher TvexSecurityManager::Hasher() const {
  const int ops = FPasswordOpsLimit < 1 ? 1 : FPasswordOpsLimit;
  const int kib = FPasswordMemLimitKiB < 1 ? 1 : FPasswordMemLimitKiB;
  return TvexPasswordHasher(static_cast<unsigned long long>(ops),
                            static_cast<std::size_t>(kib) * 1024u);
}

TvexSignInThrottle::TSettings TvexSecurityManager::ThrottleSettings() const {
  TvexSignInThrottle::TSettings s;
  s.MaxFailures = FMaxFailedLogins;
  s.Window = std::chrono::seconds(FFailureWindowSeconds);
  s.Lockout = std::chrono::seconds(FLockoutSeconds);
  s.MaxAddressFailures = FMaxAddressFailures;
  s.MaxBackoff = std::chrono::seconds(FMaxBackoffSeconds);
  s.MaxGlobalFailures = FMaxGlobalFailures;
  return s;
}

// --- Sign-in ---------------------------------------------------------------------------------

bool TvexSecurityManager::UserEnabled() const {
  const std::string& name = FUserBindary->EnabledField();
  if (name.empty()) return true;
  // The same rule as the administration page's check box, so that what it shows ticked signs in.
  return FieldFlag(*FUserBindary->DataSet()->FieldByName(name));
}

std::string TvexSecurityManager::StoredHash() const {
  const std::string& name = FUserBindary->PasswordField();
  if (name.empty()) return {};
  return FUserBindary->DataSet()->FieldByName(name)->AsString();
}

bool TvexSecurityManager::Login(const std::string& UserName, const std::string& Password,
                                const std::string& ClientAddress, const std::string& DeviceToken) {
  bool throttled = false;
  FSignInKnownAccount = false;
  const bool ok = SignIn(UserName, Password, ClientAddress, DeviceToken, throttled);
  IWCountMetric("kalvo_sign_ins_total", IWMetricLabels({{"outcome", ok          ? "succeeded"
                                                                    : throttled ? "throttled"
                                                                                : "failed"}}));
  try {
    // An over-long name was refused unseen; its record names only its size, so that nobody can
    // fill the audit log with huge names.
    kalvo::core::AuditSignIn(this,
                             OverLongName(UserName)
                                 ? "(a name of " + std::to_string(UserName.size()) + " bytes)"
                                 : UserName,
                             ok, throttled, FSignInKnownAccount, ClientAddress);
  } catch (...) {
    Logout();
    throw;
  }
  return ok;
}

bool TvexSecurityManager::SignIn(const std::string& UserName, const std::string& Password,
                                 const std::string& ClientAddress, const std::string& DeviceToken,
                                 bool& Throttled) {
  Logout();
  FLastLoginMessage = kLoginFailedMessage;
  const std::string from = " from " + (ClientAddress.empty() ? "(unknown)" : ClientAddress);
  // No stored name is longer (the name rule), so this tells nothing about any account, and a
  // huge text costs neither a hash nor a place in the throttle's table.
  if (OverLongName(UserName)) {
    Audit("sign-in refused: a name of " + std::to_string(UserName.size()) + " bytes" + from);
    return false;
  }
  const TvexPasswordHasher hasher = Hasher();
  const auto settings = ThrottleSettings();
  const std::string who = "'" + UserName + "'";

  // Whether the name is an account's decides which global limit the attempt answers to (made-up
  // names never exhaust the real accounts' one), and only an account's browser is a known device.
  // The answer and its cost are the same either way.
  TDataSet* users = FUserBindary->DataSet();
  if (users && !UserName.empty()) RequireBrowsing(users);
  TUserRecord user;
  const bool known = !UserName.empty() && users && FindUser(UserName, user);
  TvexSignInThrottle::TAttempt attempt{UserName, ClientAddress, "", known};
  if (known && FDeviceCookie && !DeviceToken.empty())
    attempt.Device = FDeviceCookie->Verify(UserName, DeviceToken);
  Throttled = !UserName.empty() && FThrottle->Refuses(attempt);
  if (UserName.empty() || Throttled) {
    hasher.VerifyNothing(Password);
    Audit("sign-in refused (throttled or empty name): " + who + from);
    return false;
  }
  auto failed = [&] {
    // True when this failure locked the account (or the address) from here.
    if (FThrottle->RecordFailure(attempt, settings)) IWCountMetric("kalvo_sign_in_locks_total");
    Audit("sign-in failed: " + who + from);
    return false;
  };
  if (FMaxPasswordLength > 0 &&
      CodePoints(Password) > static_cast<std::size_t>(FMaxPasswordLength)) {
    // Not hashed: an oversized text is refused before it costs anything beyond the usual.
    hasher.VerifyNothing({});
    return failed();
  }
  if (!known) {
    hasher.VerifyNothing(Password);
    return failed();
  }
  FSignInKnownAccount = true;
  const bool matches = hasher.Verify(user.Hash, Password);
  if (!matches || !user.Enabled) return failed();
  FThrottle->RecordSuccess(UserName, ClientAddress);
  const std::optional<std::string> hash = RecordAccess(UserName, Password, user);
  // Deleted between the read and the count: there is no account to sign in to any more.
  if (!hash) return failed();
  FUserName = UserName;
  *FCredentials = {UserName, *hash};
  FLastLoginMessage.clear();
  RefreshRights();
  Audit("sign-in: " + who + from);
  return true;
}

namespace {
bool IntegerType(TFieldType t) { return t == ftSmallint || t == ftInteger || t == ftLargeint; }
bool DateType(TFieldType t) {
  return t == ftDate || t == ftTime || t == ftDateTime || t == ftFloat;
}
bool TextType(TFieldType t) { return t == ftString || t == ftWideString || t == ftMemo; }
}  // namespace

bool TvexSecurityManager::FindUser(const std::string& UserName, TUserRecord& Found) {
  Found = {};
  TDataSet* ds = FUserBindary->DataSet();
  // The key first; then what a sign-in reads and writes. Unbound fields are left out.
  enum { kName, kHash, kEnabled, kCount, kDate, kTime, kFields };
  const std::string* names[kFields] = {
      &FUserBindary->UserNameField(),   &FUserBindary->PasswordField(),
      &FUserBindary->EnabledField(),    &FUserBindary->AccessCountField(),
      &FUserBindary->LastAccessField(), &FUserBindary->LastAccessTimeField()};
  std::vector<std::string> fields;
  int at[kFields];
  for (int i = 0; i < kFields; ++i) {
    at[i] = names[i]->empty() ? -1 : static_cast<int>(fields.size());
    if (at[i] >= 0) fields.push_back(*names[i]);
  }
  TDataSet::TKeyedRows rows;
  if (at[kName] < 0 || !ds->ReadKeyed(*names[kName], UserName, fields, rows)) {
    if (!FUserBindary->Locate(UserName)) return false;
    Found.Hash = StoredHash();
    Found.Enabled = UserEnabled();
    return true;
  }
  Found.Keyed = true;
  for (const std::vector<TValue>& row : rows.Rows) {
    // The account of exactly this name, as Locate would find it, even where the database's
    // comparison of the column ignores letter case.
    if (row[at[kName]].ToString() != UserName) continue;
    Found.Hash = at[kHash] >= 0 ? row[at[kHash]].ToString() : std::string();
    Found.Enabled = at[kEnabled] < 0 || ValueFlag(row[at[kEnabled]], rows.Types[at[kEnabled]]);
    auto fits = [&](int field, bool (*type)(TFieldType)) {
      return at[field] < 0 || type(rows.Types[at[field]]);
    };
    Found.AtomicUpdate = fits(kHash, TextType) && fits(kCount, IntegerType) &&
                         fits(kDate, DateType) && fits(kTime, DateType);
    return true;
  }
  return false;
}

std::optional<std::string> TvexSecurityManager::RecordAccess(const std::string& UserName,
                                                             const std::string& Password,
                                                             const TUserRecord& User) {
  const TvexPasswordHasher hasher = Hasher();
  std::string fresh;
  if (!FUserBindary->PasswordField().empty() && hasher.NeedsRehash(User.Hash))
    fresh = hasher.Hash(Password);
  const std::string stored = fresh.empty() ? User.Hash : fresh;
  const bool count = !FUserBindary->AccessCountField().empty();
  const bool date = !FUserBindary->LastAccessField().empty();
  const bool time = !FUserBindary->LastAccessTimeField().empty();
  if (fresh.empty() && !count && !date && !time) return stored;

  TDataSet* ds = FUserBindary->DataSet();
  const TDateTime now = Now();
  if (User.AtomicUpdate) {
    // One statement that counts on top of whatever the row holds then: sign-ins of one account
    // at the same moment (two servers, two browser tabs) queue in the database and all count.
    std::vector<std::pair<std::string, TValue>> values;
    if (date) values.emplace_back(FUserBindary->LastAccessField(), TValue(DateOf(now)));
    if (time) values.emplace_back(FUserBindary->LastAccessTimeField(), TValue(TimeOf(now)));
    if (!fresh.empty()) values.emplace_back(FUserBindary->PasswordField(), TValue(fresh));
    long long changed = 0;
    if (ds->UpdateKeyed(FUserBindary->UserNameField(), UserName,
                        count ? FUserBindary->AccessCountField() : std::string(), values, changed))
      return changed > 0 ? std::optional<std::string>(stored) : std::nullopt;
  }
  // A dataset without a store of its own (in memory) has no other writer to race; fields of
  // types one update can't write take the edit too.
  // A conflicting write there reads the row again and counts on top of the other one, a few
  // times at most.
  if (User.Keyed && !FUserBindary->Locate(UserName)) return std::nullopt;
  constexpr int kAttempts = 5;
  for (int attempt = 1;; ++attempt) {
    ds->Edit();
    try {
      TEditGuard edit(ds);
      if (count) {
        TField* f = ds->FieldByName(FUserBindary->AccessCountField());
        f->SetAsInteger(f->IsNull() ? 1 : f->AsLargeInt() + 1);
      }
      if (date) ds->FieldByName(FUserBindary->LastAccessField())->SetAsDateTime(DateOf(now));
      if (time) ds->FieldByName(FUserBindary->LastAccessTimeField())->SetAsDateTime(TimeOf(now));
      if (!fresh.empty()) ds->FieldByName(FUserBindary->PasswordField())->SetAsString(fresh);
      edit.Post();
      return StoredHash();
    } catch (const EDbRecordChanged&) {
      // The guard has cancelled the edit; any other error leaves as it came.
      if (attempt >= kAttempts || !FUserBindary->Locate(UserName)) throw;
    }
  }
}

bool TvexSecurityManager::Resume(const std::string& UserName, const std::string& CredentialDigest,
                                 const std::string& ClientAddress) {
  Logout();
  const std::string from = " from " + (ClientAddress.empty() ? "(unknown)" : ClientAddress);
  TDataSet* users = FUserBindary->DataSet();
  if (!users || UserName.empty() || OverLongName(UserName)) return false;
  RequireBrowsing(users);
  TUserRecord user;
  const bool ok = FindUser(UserName, user) && user.Enabled &&
                  TvexSqlSessionRecords::Digest(user.Hash) == CredentialDigest;
  IWCountMetric("kalvo_session_takeovers_total",
                IWMetricLabels({{"outcome", ok ? "taken" : "refused"}}));
  if (!ok) {
    Audit("session takeover refused: '" + UserName + "'" + from);
    return false;
  }
  FUserName = UserName;
  *FCredentials = {UserName, user.Hash};
  FLastLoginMessage.clear();
  RefreshRights();
  Audit("session taken over: '" + UserName + "'" + from);
  return true;
}

std::string TvexSecurityManager::CredentialDigest() const {
  if (!SignedIn()) return "";
  return TvexSqlSessionRecords::Digest(FCredentials->Hash);
}

void TvexSecurityManager::Logout() {
  if (TSQLConnection* c = kalvo::core::AuditConnection(this)) c->SetAuditActor({});
  FUserName.clear();
  *FCredentials = {};
  if (FRights.Valid) ++FRightsGeneration;
  FRights = {};
}

bool TvexSecurityManager::LocateSignedInUser() {
  if (!SignedIn() || !FUserBindary->DataSet()) return false;
  return FUserBindary->Locate(FUserName);
}

// --- Passwords -------------------------------------------------------------------------------

void TvexSecurityManager::CheckPasswordRules(const std::string& Clear,
                                             const std::string& UserName) const {
  CheckRules(Clear, FMinPasswordLength, FMaxPasswordLength, FMinPasswordQuality, UserName);
}

std::string TvexSecurityManager::HashPassword(const std::string& Clear) const {
  CheckPasswordRules(Clear);
  return Hasher().Hash(Clear);
}

bool TvexSecurityManager::CheckPassword(const std::string& Typed) {
  const TvexPasswordHasher hasher = Hasher();
  if (!SignedIn()) return false;
  if (FThrottle->IsLocked(FUserName) ||
      (FMaxPasswordLength > 0 &&
       CodePoints(Typed) > static_cast<std::size_t>(FMaxPasswordLength))) {
    hasher.VerifyNothing({});
    return false;
  }
  if (TDataSet* users = FUserBindary->DataSet()) RequireBrowsing(users);
  if (!LocateSignedInUser()) return false;
  if (!UserEnabled()) {
    hasher.VerifyNothing(Typed);
    return false;
  }
  if (hasher.Verify(StoredHash(), Typed)) return true;
  FThrottle->RecordFailure(FUserName, ThrottleSettings());
  return false;
}

void TvexSecurityManager::ModifyPassword(const std::string& NewPassword) {
  if (!SignedIn()) throw Exception(kNotSignedInMessage);
  if (FUserBindary->PasswordField().empty())
    throw Exception("The user binding names no password field.");
  CheckPasswordRules(NewPassword, FUserName);
  const std::string hash = Hasher().Hash(NewPassword);
  if (TDataSet* users = FUserBindary->DataSet()) RequireBrowsing(users);
  if (!LocateSignedInUser()) throw Exception("The user " + FUserName + " no longer exists.");
  if (!UserEnabled()) throw Exception("The user " + FUserName + " is disabled.");
  if (Hasher().Verify(StoredHash(), NewPassword)) throw Exception(kSamePasswordMessage);
  TDataSet* ds = FUserBindary->DataSet();
  ds->Edit();
  {
    TEditGuard edit(ds);
    ds->FieldByName(FUserBindary->PasswordField())->SetAsString(hash);
    edit.Post();
  }
  FCredentials->Hash = hash;
  // A write of its own, so that the log reads "password changed" and then the flag's change
  // alike on every database.
  kalvo::core::SetUserMustChangePassword(this, FUserName, false);
}

bool TvexSecurityManager::MustChangePassword() {
  return SignedIn() && kalvo::core::UserMustChangePassword(this, FUserName);
}

void TvexSecurityManager::GuardUserPasswords() {
  TDataSet* ds = FUserBindary->DataSet();
  if (!ds) return;
  const std::string field = FUserBindary->PasswordField();
  if (field.empty()) return;
  TDataSetNotifyEvent previous = ds->BeforePost();
  // Copies only: the dataset may outlive this manager.
  const int minLength = FMinPasswordLength, maxLength = FMaxPasswordLength;
  const int minQuality = FMinPasswordQuality;
  const TvexPasswordHasher hasher = Hasher();
  FGuarded |= kGuardedPasswords;
  // The manager's quality as it is at each post while it lives: an application that raises it
  // after wiring (whose first guard runs first in the chain) gets it on this path too.
  if (!FGuardState) FGuardState = std::make_shared<TGuardState>(TGuardState{this});
  std::weak_ptr<TGuardState> state = FGuardState;
  ds->SetBeforePost(
      [previous, field, minLength, maxLength, minQuality, hasher, state](TDataSet* d) {
        if (previous) previous(d);
        TField* f = d->FindField(field);
        if (!f || f->IsNull()) return;
        const std::string value = f->AsString();
        if (value.empty() || TvexPasswordHasher::LooksLikeHash(value)) return;
        const auto live = state.lock();
        CheckRules(value, minLength, maxLength,
                   live && live->Manager ? live->Manager->MinPasswordQuality() : minQuality);
        f->SetAsString(hasher.Hash(value));
      });
  // A hash this session writes for its own user is its own change, not another's.
  const std::string userField = FUserBindary->UserNameField();
  std::weak_ptr<TCredentials> credentials = FCredentials;
  TDataSetNotifyEvent after = ds->AfterPost();
  ds->SetAfterPost([after, credentials, field, userField](TDataSet* d) {
    if (after) after(d);
    auto c = credentials.lock();
    if (!c || c->UserName.empty()) return;
    TField* user = d->FindField(userField);
    TField* hash = d->FindField(field);
    if (user && hash && user->AsString() == c->UserName) c->Hash = hash->AsString();
  });
}

// --- The signed-in user's view ---------------------------------------------------------------

bool TvexSecurityManager::RightsUpToDate() {
  if (!FRights.Valid) return false;
  // A grant or membership that ends changes no stamp: the view is due again at its end time.
  if (!FRights.NextEnd.empty() && kalvo::core::ExpiryNowText() >= FRights.NextEnd) return false;
  TDataSet* sets[4] = {FUserBindary->DataSet(), FUserBindary->UserPermissions()->DataSet(),
                       FGroupBindary->GroupMembershipBindary()->DataSet(),
                       FGroupBindary->GroupPermissions()->DataSet()};
  for (int i = 0; i < 4; ++i) {
    TDataSet* ds = sets[i];
    if (ds != FSeen[i].DataSet) return false;
    if (!ds) continue;
    // One that is being edited can't be read now; its part of the view stays as it was.
    if (!Browsing(ds)) continue;
    // Read by key: current while the store's stamp stands (one small query); without a stamp
    // the keyed read is made again.
    if (FSeen[i].Keyed) {
      if (!FSeen[i].Stamp || ds->StoreStamp() != FSeen[i].Stamp) return false;
      continue;
    }
    if (ds->ContentGeneration() != FSeen[i].Generation || ds->StoreChanged()) return false;
  }
  return true;
}

bool TvexSecurityManager::RefreshRights() {
  if (!SignedIn()) {
    const bool changed = FRights.Valid;
    FRights = {};
    if (changed) ++FRightsGeneration;
    return changed;
  }
  if (RightsUpToDate()) return false;
  TRights next = FRights;
  next.Valid = true;
  TDataSet* users = FUserBindary->DataSet();
  TvexUserAccessBindary* own = FUserBindary->UserPermissions();
  TvexGroupMembershipBindary* members = FGroupBindary->GroupMembershipBindary();
  TvexGroupAccessBindary* granted = FGroupBindary->GroupPermissions();
  TDataSet* os = own->DataSet();
  TDataSet* ms = members->DataSet();
  TDataSet* gs = granted->DataSet();
  TDataSet* sets[4] = {users, os, ms, gs};
  TSeen seen[4];
  // Each table is asked for the user's rows by key, open or not, which neither reads nor moves
  // it (a check costs the same at any size, with the administration page open too); only a
  // dataset without a store to ask (in memory) is searched as it stands. The stamps come first,
  // so that a change during the reads shows at the next check.
  for (int i = 0; i < 4; ++i)
    if (sets[i] && Browsing(sets[i])) seen[i].Stamp = sets[i]->StoreStamp();
  const std::string now = kalvo::core::ExpiryNowText();
  std::string nextEnd;
  // Whether a row whose end time is `end` counts now; the earliest end of those that do is when
  // the view is due again.
  auto counts = [&](const std::string& end) {
    if (!kalvo::core::StillCounts(end, now)) return false;
    if (!end.empty() && (nextEnd.empty() || end < nextEnd)) nextEnd = end;
    return true;
  };
  // The values of `field` in the rows of ds whose `keyField` is exactly `key` and that count now
  // (by `until`, the end time field, when the binding names one); false when ds has no store to
  // ask.
  auto keyed = [&](int i, const std::string& keyField, const std::string& key,
                   const std::string& field, const std::string& until,
                   std::set<std::string>& into) {
    TDataSet* ds = sets[i];
    TDataSet::TKeyedRows rows;
    std::vector<std::string> asked{keyField, field};
    if (!until.empty()) asked.push_back(until);
    if (!ds->ReadKeyed(keyField, key, asked, rows)) return false;
    seen[i].Keyed = true;
    for (const std::vector<TValue>& row : rows.Rows)
      if (row[0].ToString() == key &&
          counts(until.empty() ? std::string() : kalvo::core::StoredEndTime(row[2])))
        into.insert(row[1].ToString());
    return true;
  };
  // The same for a scanned dataset's current record.
  auto current = [&](TDataSet* ds, const std::string& until) {
    return counts(until.empty() ? std::string()
                                : kalvo::core::StoredEndTime(ds->FieldByName(until)->Value()));
  };
  if (!users) {
    next = {true, false, false, {}, {}, {}};
  } else if (Browsing(users)) {
    TUserRecord user;
    next.Exists = FindUser(FUserName, user);
    seen[0].Keyed = user.Keyed;
    if (!seen[0].Keyed) {
      next.Exists = FUserBindary->Locate(FUserName);
      user.Enabled = next.Exists && UserEnabled();
      user.Hash = next.Exists ? StoredHash() : std::string();
    }
    next.Enabled = next.Exists && user.Enabled;
    next.Hash = next.Exists ? user.Hash : std::string();
  }
  const bool recount = (!os || Browsing(os)) && (!ms || Browsing(ms)) && (!gs || Browsing(gs));
  if (recount) {
    next.Permissions.clear();
    if (os && !keyed(1, own->UserNameField(), FUserName, own->PermissionField(),
                     own->ValidUntilField(), next.Permissions)) {
      kalvo::core::TOpenGuard open(os);
      TField* user = os->FieldByName(own->UserNameField());
      TField* permission = os->FieldByName(own->PermissionField());
      for (os->First(); !os->Eof(); os->Next())
        if (user->AsString() == FUserName && current(os, own->ValidUntilField()))
          next.Permissions.insert(permission->AsString());
    }
    if (ms && gs) {
      std::set<std::string> groups;
      if (!keyed(2, members->UserNameField(), FUserName, members->GroupNameField(),
                 members->ValidUntilField(), groups)) {
        kalvo::core::TOpenGuard open(ms);
        TField* user = ms->FieldByName(members->UserNameField());
        TField* group = ms->FieldByName(members->GroupNameField());
        for (ms->First(); !ms->Eof(); ms->Next())
          if (user->AsString() == FUserName && current(ms, members->ValidUntilField()))
            groups.insert(group->AsString());
      }
      // By key, one read per group the user is in; the first that can't leaves it to the scan.
      bool byKey = !groups.empty();
      for (const std::string& g : groups)
        if (!(byKey = keyed(3, granted->GroupNameField(), g, granted->PermissionField(),
                            granted->ValidUntilField(), next.Permissions)))
          break;
      // Without groups the group grants don't matter: the memberships' stamp covers the view.
      if (groups.empty() && seen[3].Stamp) seen[3].Keyed = true;
      if (!groups.empty() && !byKey) {
        kalvo::core::TOpenGuard open(gs);
        TField* group = gs->FieldByName(granted->GroupNameField());
        TField* permission = gs->FieldByName(granted->PermissionField());
        for (gs->First(); !gs->Eof(); gs->Next())
          if (groups.count(group->AsString()) && current(gs, granted->ValidUntilField()))
            next.Permissions.insert(permission->AsString());
      }
    }
  }
  if (recount) next.NextEnd = nextEnd;
  for (int i = 0; i < 4; ++i) {
    seen[i].DataSet = sets[i];
    seen[i].Generation = sets[i] ? sets[i]->ContentGeneration() : 0;
    FSeen[i] = seen[i];
  }
  if (next == FRights) return false;
  FRights = std::move(next);
  ++FRightsGeneration;
  return true;
}

bool TvexSecurityManager::HeldAtLastRefresh(const std::string& Permission) const {
  return SignedIn() && FRights.Valid && FRights.Exists && FRights.Enabled &&
         FRights.Permissions.count(Permission) > 0;
}

std::string TvexSecurityManager::SessionEndReason() {
  if (!SignedIn()) return {};
  RefreshRights();
  if (!FRights.Exists || !FRights.Enabled) return kAccountInactiveMessage;
  if (!FUserBindary->PasswordField().empty() && FRights.Hash != FCredentials->Hash)
    return kCredentialsChangedMessage;
  return {};
}

// --- The administration permission -----------------------------------------------------------

// --- Permissions -----------------------------------------------------------------------------

bool TvexSecurityManager::HasPermission(const std::string& Permission) {
  if (!SignedIn() || Permission.empty()) return false;
  RefreshRights();
  return HeldAtLastRefresh(Permission);
}

// --- Form policies ---------------------------------------------------------------------------

void TvexSecurityManager::EnforcePolicies(TvexFormPolicy* Policy, TComponent* Root) {
  if (!Policy) return;
  RefreshRights();
  ApplyPolicies(Policy, Root ? Root : Policy->Owner(),
                [this](const std::string& name) { return HeldAtLastRefresh(name); });
}

void TvexSecurityManager::ApplyPolicies(TvexFormPolicy* Policy, TComponent* Root,
                                        const std::function<bool(const std::string&)>& Allowed) {
  if (!Policy) return;
  Policy->UndoEnforcement();
  if (!Root) return;
  Policy->FEnforcedRoot = Root;
  // Only what actually changed is remembered, so that undoing leaves the rest alone.
  auto set = [&](TComponent* component, const char* property, bool value) {
    std::optional<bool> before = SetIfPublished(component, property, value);
    if (before && *before != value)
      Policy->FChanged.push_back({component->Name(), property, *before});
  };
  TvexPolicy* policies = Policy->Policies();
  for (int i = 0; i < policies->Count(); ++i) {
    TvexPolicyItem* item = policies->GetItem(i);
    const bool allowed = Allowed(item->Name());
    const TStringList* names = item->Components();
    for (int k = 0; k < names->Count(); ++k) {
      TComponent* component = Root->FindComponent(names->Strings(k));
      if (!component) continue;
      switch (item->PolicyType()) {
        case ptEnable:
          if (!allowed) set(component, "Enabled", false);
          break;
        case ptVisible:
          if (!allowed) set(component, "Visible", false);
          break;
        case ptReadOnly:
          if (!allowed) set(component, "ReadOnly", true);
          break;
        case ptCustom:
          if (Policy->OnCustomPolicy()) Policy->OnCustomPolicy()(Policy, item, component, allowed);
          break;
        default:
          break;
      }
    }
  }
}

void TvexSecurityManager::SetMinPasswordLength(int Value) {
  if (Value < 0) throw Exception("MinPasswordLength must not be negative.");
  FMinPasswordLength = Value;
}

void TvexSecurityManager::SetMinPasswordQuality(int Value) {
  if (Value < 0 || Value > 100) throw Exception("MinPasswordQuality must be from 0 to 100.");
  FMinPasswordQuality = Value;
}

void TvexSecurityManager::SetMaxPasswordLength(int Value) {
  if (Value < 0) throw Exception("MaxPasswordLength must not be negative.");
  FMaxPasswordLength = Value;
}
