#include "admin/uIWLockOutsForm.h"

#include "admin/TreeItems.h"
#include "core-contract/LockOuts.h"
#include "platform/classes/Publish.h"

KALVO_PUBLISH(TIWLockOutsForm) {
  using T = TIWLockOutsForm;
  c.Field("IWRegion2", &T::IWRegion2);
  c.Field("IWImageFile1", &T::IWImageFile1);
  c.Field("lbFormPolicy", &T::lbFormPolicy);
  c.Field("IWRegion1", &T::IWRegion1);
  c.Field("lbMessage", &T::lbMessage);
  c.Field("tvLocked", &T::tvLocked);
  c.Field("btClearLock", &T::btClearLock);
  c.Field("btRefresh", &T::btRefresh);
  c.Field("btClose", &T::btClose);
  c.Method("tvLockedTreeItemClick", &T::tvLockedTreeItemClick);
  c.Method("btClearLockClick", &T::btClearLockClick);
  c.Method("btRefreshClick", &T::btRefreshClick);
  c.Method("btCloseClick", &T::btCloseClick);
}

namespace {

std::string Span(long long seconds) {
  if (seconds < 120) return std::to_string(seconds) + " s";
  return std::to_string(seconds / 60) + " min";
}

// "from 2 addresses · " for locks by client address; nothing when only the account is slowed.
std::string Addresses(int n) {
  if (n <= 0) return "";
  return "from " + std::to_string(n) + (n == 1 ? " address" : " addresses") + " \u00b7 ";
}

}  // namespace

TIWLockOutsForm::TIWLockOutsForm(TComponent* AOwner) : TIWAppForm(AOwner) { LoadForm(); }

void TIWLockOutsForm::Reload(bool Audit) {
  tvLocked->Clear();
  FAccounts.clear();
  const std::vector<vexcore::TvexLockOut> held = vexcore::LockedAccounts(SecurityManager, Audit);
  for (const vexcore::TvexLockOut& h : held) {
    vexadmin::BuildItem(tvLocked, nullptr,
                        h.Account + " \u00b7 " + std::to_string(h.Failures) +
                            " failed sign-ins \u00b7 " + Addresses(h.Addresses) + "locked " +
                            Span(h.SecondsSinceLocked) + " ago \u00b7 " + Span(h.SecondsLeft) +
                            " left",
                        vexadmin::kUserImage, false);
    FAccounts.push_back(h.Account);
  }
  lbMessage->SetCaption(held.empty() ? "No account is locked now."
                                     : std::to_string(held.size()) + " account" +
                                           (held.size() == 1 ? " is" : "s are") + " locked now.");
  btClearLock->SetEnabled(false);
}

void TIWLockOutsForm::tvLockedTreeItemClick(TObject*, TIWTreeViewItem* ATreeViewItem) {
  if (TIWTreeViewItem* previous = tvLocked->Selected()) vexadmin::Unhighlight(previous);
  tvLocked->SetSelected(ATreeViewItem);
  vexadmin::Highlight(ATreeViewItem);
  btClearLock->SetEnabled(true);
}

void TIWLockOutsForm::btClearLockClick(TObject*) {
  TIWTreeViewItem* item = tvLocked->Selected();
  const int index = item ? item->Index() : -1;
  if (index < 0 || index >= static_cast<int>(FAccounts.size())) return;
  const std::string account = FAccounts[static_cast<std::size_t>(index)];
  const bool cleared = vexcore::ClearLockOut(SecurityManager, account);
  Reload(false);
  lbMessage->SetCaption(cleared ? "The lock of " + account + " is cleared."
                                : account + " was no longer locked.");
}

void TIWLockOutsForm::btRefreshClick(TObject*) { Reload(false); }

void TIWLockOutsForm::btCloseClick(TObject*) { Release(); }
