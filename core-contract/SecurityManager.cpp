#include "core-contract/SecurityManager.h"

#include <set>

#include "core-contract/AuditTrail.h"
#include "core-contract/FormPolicy.h"
#include "core-contract/GroupBindary.h"
#include "core-contract/PermissionBindary.h"
#include "core-contract/UserBindary.h"
#include "platform/classes/DateTime.h"
#include "platform/classes/Publish.h"
#include "platform/db/DataSet.h"
#include "platform/db/SqlConnection.h"

KALVO_PUBLISH(TvexSecurityManager) {
  c.Property("UserBindary", &TvexSecurityManager::UserBindary);
  c.Property("GroupBindary", &TvexSecurityManager::GroupBindary);
  c.Property("PermissionBindary", &TvexSecurityManager::PermissionBindary);
  c.NoDefaultProperty("Version", &TvexSecurityManager::Version, &TvexSecurityManager::SetVersion);
  c.Property("PasswordOpsLimit", &TvexSecurityManager::PasswordOpsLimit,
             &TvexSecurityManager::SetPasswordOpsLimit,
             static_cast<int>(TvexPasswordHasher::kDefaultOpsLimit));
  c.Property("PasswordMemLimitKiB", &TvexSecurityManager::PasswordMemLimitKiB,
             &TvexSecurityManager::SetPasswordMemLimitKiB,
             static_cast<int>(TvexPasswordHasher::kDefaultMemLimit / 1024));
  c.Property("MinPasswordLength", &TvexSecurityManager::MinPasswordLength,
             &TvexSecurityManager::SetMinPasswordLength, 8);
  c.Property("MaxPasswordLength", &TvexSecurityManager::MaxPasswordLength,
             &TvexSecurityManager::SetMaxPasswordLength, 128);
  c.Property("MaxFailedLogins", &TvexSecurityManager::MaxFailedLogins,
             &TvexSecurityManager::SetMaxFailedLogins, 5);
  c.Property("FailureWindowSeconds", &TvexSecurityManager::FailureWindowSeconds,
             &TvexSecurityManager::SetFailureWindowSeconds, 900);
  c.Property("LockoutSeconds", &TvexSecurityManager::LockoutSeconds,
             &TvexSecurityManager::SetLockoutSeconds, 900);
}

namespace {

std::size_t CodePoints(const std::string& s) {
  std::size_t n = 0;
  for (unsigned char ch : s)
    if ((ch & 0xC0) != 0x80) ++n;
  return n;
}

// The core must not post or cancel a record that a page is editing.
bool Browsing(const TDataSet* ds) { return ds->State() == dsBrowse || ds->State() == dsInactive; }

void RequireBrowsing(const TDataSet* ds) {
  if (!Browsing(ds))
    throw EDatabaseError(ds->DataSetName() + ": The user dataset is being edited.");
}

void CheckRules(const std::string& clear, int minLength, int maxLength) {
  const std::size_t n = CodePoints(clear);
  if (maxLength > 0 && n > static_cast<std::size_t>(maxLength))
    throw Exception("The password must be at most " + std::to_string(maxLength) +
                    " characters long.");
  if (minLength > 0 && n < static_cast<std::size_t>(minLength))
    throw Exception("The password must be at least " + std::to_string(minLength) +
                    " characters long.");
}

bool SetIfPublished(TComponent* component, const char* property, bool value) {
  const TPropInfo* p = GetPropInfo(component, property);
  if (!p || p->Kind != TTypeKind::tkBoolean || p->IsReadOnly()) return false;
  SetBoolProp(component, property, value);
  return true;
}

}  // namespace

TvexSecurityManager::TvexSecurityManager(TComponent* AOwner)
    : TComponent(AOwner),
      FUserBindary(new TvexUserBindary(this)),
      FGroupBindary(new TvexGroupBindary(this)),
      FPermissionBindary(new TvexPermissionBindary(this)),
      FThrottle(&TvexLoginThrottle::Shared()) {
  FUserBindary->SetName("UserBindary");
  FGroupBindary->SetName("GroupBindary");
  FPermissionBindary->SetName("PermissionBindary");
}

TvexSecurityManager::~TvexSecurityManager() = default;

void TvexSecurityManager::SetLoginThrottle(TvexLoginThrottle* Value) {
  FThrottle = Value ? Value : &TvexLoginThrottle::Shared();
}

TvexPasswordHasher TvexSecurityManager::Hasher() const {
  const int ops = FPasswordOpsLimit < 1 ? 1 : FPasswordOpsLimit;
  const int kib = FPasswordMemLimitKiB < 1 ? 1 : FPasswordMemLimitKiB;
  return TvexPasswordHasher(static_cast<unsigned long long>(ops),
                            static_cast<std::size_t>(kib) * 1024u);
}

TvexLoginThrottle::TSettings TvexSecurityManager::ThrottleSettings() const {
  return {FMaxFailedLogins, std::chrono::seconds(FFailureWindowSeconds),
          std::chrono::seconds(FLockoutSeconds)};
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

bool TvexSecurityManager::Login(const std::string& UserName, const std::string& Password) {
  const bool held = !UserName.empty() && FThrottle->IsLocked(UserName);
  const bool ok = SignIn(UserName, Password);
  try {
    vexcore::AuditSignIn(this, UserName, ok, held);
  } catch (...) {
    Logout();
    throw;
  }
  return ok;
}

bool TvexSecurityManager::SignIn(const std::string& UserName, const std::string& Password) {
  Logout();
  FLastLoginMessage = kLoginFailedMessage;
  const TvexPasswordHasher hasher = Hasher();
  const auto settings = ThrottleSettings();

  if (UserName.empty() || FThrottle->IsLocked(UserName)) {
    hasher.VerifyNothing(Password);
    return false;
  }
  if (FMaxPasswordLength > 0 &&
      CodePoints(Password) > static_cast<std::size_t>(FMaxPasswordLength)) {
    // Not hashed: an oversized text is refused before it costs anything beyond the usual.
    hasher.VerifyNothing({});
    FThrottle->RecordFailure(UserName, settings);
    return false;
  }
  TDataSet* users = FUserBindary->DataSet();
  if (users) RequireBrowsing(users);
  if (!users || !FUserBindary->Locate(UserName)) {
    hasher.VerifyNothing(Password);
    FThrottle->RecordFailure(UserName, settings);
    return false;
  }
  const std::string stored = StoredHash();
  const bool matches = hasher.Verify(stored, Password);
  if (!matches || !UserEnabled()) {
    FThrottle->RecordFailure(UserName, settings);
    return false;
  }
  FThrottle->RecordSuccess(UserName);
  RecordAccess(Password, stored);
  FUserName = UserName;
  FEnabledAtLogin = true;
  FLastLoginMessage.clear();
  return true;
}

void TvexSecurityManager::RecordAccess(const std::string& Password, const std::string& Stored) {
  const TvexPasswordHasher hasher = Hasher();
  std::string fresh;
  if (!FUserBindary->PasswordField().empty() && hasher.NeedsRehash(Stored))
    fresh = hasher.Hash(Password);
  const bool count = !FUserBindary->AccessCountField().empty();
  const bool date = !FUserBindary->LastAccessField().empty();
  const bool time = !FUserBindary->LastAccessTimeField().empty();
  if (fresh.empty() && !count && !date && !time) return;

  TDataSet* ds = FUserBindary->DataSet();
  ds->Edit();
  try {
    if (count) {
      TField* f = ds->FieldByName(FUserBindary->AccessCountField());
      f->SetAsInteger(f->IsNull() ? 1 : f->AsLargeInt() + 1);
    }
    const TDateTime now = Now();
    if (date) ds->FieldByName(FUserBindary->LastAccessField())->SetAsDateTime(DateOf(now));
    if (time) ds->FieldByName(FUserBindary->LastAccessTimeField())->SetAsDateTime(TimeOf(now));
    if (!fresh.empty()) ds->FieldByName(FUserBindary->PasswordField())->SetAsString(fresh);
    ds->Post();
  } catch (...) {
    ds->Cancel();
    throw;
  }
}

void TvexSecurityManager::Logout() {
  if (TSQLConnection* c = vexcore::AuditConnection(this)) c->SetAuditActor({});
  FUserName.clear();
  FEnabledAtLogin = false;
}

bool TvexSecurityManager::LocateSignedInUser() {
  if (!SignedIn() || !FUserBindary->DataSet()) return false;
  return FUserBindary->Locate(FUserName);
}

// --- Passwords -------------------------------------------------------------------------------

void TvexSecurityManager::CheckPasswordRules(const std::string& Clear) const {
  CheckRules(Clear, FMinPasswordLength, FMaxPasswordLength);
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
  if (hasher.Verify(StoredHash(), Typed)) return true;
  FThrottle->RecordFailure(FUserName, ThrottleSettings());
  return false;
}

void TvexSecurityManager::ModifyPassword(const std::string& NewPassword) {
  if (!SignedIn()) throw Exception(kNotSignedInMessage);
  if (FUserBindary->PasswordField().empty())
    throw Exception("The user binding names no password field.");
  CheckPasswordRules(NewPassword);
  const std::string hash = Hasher().Hash(NewPassword);
  if (TDataSet* users = FUserBindary->DataSet()) RequireBrowsing(users);
  if (!LocateSignedInUser()) throw Exception("The user " + FUserName + " no longer exists.");
  TDataSet* ds = FUserBindary->DataSet();
  ds->Edit();
  try {
    ds->FieldByName(FUserBindary->PasswordField())->SetAsString(hash);
    ds->Post();
  } catch (...) {
    ds->Cancel();
    throw;
  }
}

void TvexSecurityManager::GuardUserPasswords() {
  TDataSet* ds = FUserBindary->DataSet();
  if (!ds) return;
  const std::string field = FUserBindary->PasswordField();
  if (field.empty()) return;
  TDataSetNotifyEvent previous = ds->BeforePost();
  // Copies only: the dataset may outlive this manager.
  const int minLength = FMinPasswordLength, maxLength = FMaxPasswordLength;
  const TvexPasswordHasher hasher = Hasher();
  ds->SetBeforePost([previous, field, minLength, maxLength, hasher](TDataSet* d) {
    if (previous) previous(d);
    TField* f = d->FindField(field);
    if (!f || f->IsNull()) return;
    const std::string value = f->AsString();
    if (value.empty() || TvexPasswordHasher::LooksLikeHash(value)) return;
    CheckRules(value, minLength, maxLength);
    f->SetAsString(hasher.Hash(value));
  });
}

// --- Permissions -----------------------------------------------------------------------------

bool TvexSecurityManager::HasPermission(const std::string& Permission) {
  if (!SignedIn() || Permission.empty()) return false;
  TDataSet* users = FUserBindary->DataSet();
  if (users && Browsing(users)) {
    // The record is read again, so that disabling or removing a user takes effect at once.
    if (!FUserBindary->Locate(FUserName) || !UserEnabled()) return false;
  } else if (!users || !FEnabledAtLogin) {
    return false;
  }
  TvexUserAccessBindary* own = FUserBindary->UserPermissions();
  if (own->DataSet() && Browsing(own->DataSet()) && own->Locate({FUserName, Permission}))
    return true;

  TvexGroupMembershipBindary* members = FGroupBindary->GroupMembershipBindary();
  TvexGroupAccessBindary* granted = FGroupBindary->GroupPermissions();
  TDataSet* ms = members->DataSet();
  if (!ms || !granted->DataSet() || !Browsing(ms) || !Browsing(granted->DataSet())) return false;
  std::set<std::string> groups;
  {
    vexcore::TOpenGuard open(ms);
    TField* user = ms->FieldByName(members->UserNameField());
    TField* group = ms->FieldByName(members->GroupNameField());
    for (ms->First(); !ms->Eof(); ms->Next())
      if (user->AsString() == FUserName) groups.insert(group->AsString());
  }
  for (const std::string& g : groups)
    if (granted->Locate({g, Permission})) return true;
  return false;
}

// --- Form policies ---------------------------------------------------------------------------

void TvexSecurityManager::EnforcePolicies(TvexFormPolicy* Policy, TComponent* Root) {
  if (!Policy) return;
  ApplyPolicies(Policy, Root ? Root : Policy->Owner(),
                [this](const std::string& name) { return HasPermission(name); });
}

void TvexSecurityManager::ApplyPolicies(TvexFormPolicy* Policy, TComponent* Root,
                                        const std::function<bool(const std::string&)>& Allowed) {
  if (!Policy || !Root) return;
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
          if (!allowed) SetIfPublished(component, "Enabled", false);
          break;
        case ptVisible:
          if (!allowed) SetIfPublished(component, "Visible", false);
          break;
        case ptReadOnly:
          if (!allowed) SetIfPublished(component, "ReadOnly", true);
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
