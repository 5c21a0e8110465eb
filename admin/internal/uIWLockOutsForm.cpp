// SPDX-License-Identifier: Apache-2.0
#include <kalvo/admin/internal/uIWLockOutsForm.h>

#include <kalvo/admin/internal/TreeItems.h>
#include <kalvo/core-contract/LockOuts.h>
#include <kalvo/platform/classes/Publish.h>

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
  FEntries.clear();
  const std::vector<kalvo::core::TvexLockOut> held =
      kalvo::core::LockedAccounts(SecurityManager, Audit);
  for (const kalvo::core::TvexLockOut& h : held) {
    kalvo::admin::BuildItem(tvLocked, nullptr,
                            h.Account + " \u00b7 " + std::to_string(h.Failures) +
                                " failed sign-ins \u00b7 " + Addresses(h.Addresses) + "locked " +
                                Span(h.SecondsSinceLocked) + " ago \u00b7 " + Span(h.SecondsLeft) +
                                " left",
                            kalvo::admin::kUserImage, false);
    FAccounts.push_back(h.Account);
    FEntries.push_back({'u', h.Account});
  }
  const std::vector<kalvo::core::TvexAddressLock> addresses =
      kalvo::core::LockedAddresses(SecurityManager);
  for (const kalvo::core::TvexAddressLock& a : addresses) {
    kalvo::admin::BuildItem(tvLocked, nullptr,
                            "address " + a.Address + " · " + std::to_string(a.Failures) +
                                " failed sign-ins · " + Span(a.SecondsLeft) + " left",
                            kalvo::admin::kGroupsImage, false);
    FEntries.push_back({'a', a.Address});
  }
  const kalvo::core::TvexGlobalLimit global = kalvo::core::GlobalLimit(SecurityManager);
  if (global.Refusing()) {
    std::string text = "global limit";
    if (global.SecondsLeft > 0)
      text += " · accounts: " + std::to_string(global.Failures) + " failed sign-ins, refused for " +
              Span(global.SecondsLeft);
    if (global.UnknownSecondsLeft > 0)
      text += " · unknown names: " + std::to_string(global.UnknownFailures) +
              " failed sign-ins, refused for " + Span(global.UnknownSecondsLeft);
    kalvo::admin::BuildItem(tvLocked, nullptr, text, kalvo::admin::kPermissionImage, false);
    FEntries.push_back({'g', ""});
  }
  std::string message = held.empty() ? "No account is locked now."
                                     : std::to_string(held.size()) + " account" +
                                           (held.size() == 1 ? " is" : "s are") + " locked now.";
  if (!addresses.empty())
    message += " " + std::to_string(addresses.size()) +
               (addresses.size() == 1 ? " address is" : " addresses are") + " locked.";
  if (global.SecondsLeft > 0)
    message += " The global limit refuses sign-ins to accounts.";
  else if (global.UnknownSecondsLeft > 0)
    message += " The global limit refuses sign-ins on unknown names.";
  lbMessage->SetCaption(message);
  btClearLock->SetEnabled(false);
}

void TIWLockOutsForm::tvLockedTreeItemClick(TObject*, TIWTreeViewItem* ATreeViewItem) {
  if (TIWTreeViewItem* previous = tvLocked->Selected()) kalvo::admin::Unhighlight(previous);
  tvLocked->SetSelected(ATreeViewItem);
  kalvo::admin::Highlight(ATreeViewItem);
  btClearLock->SetEnabled(true);
}

void TIWLockOutsForm::btClearLockClick(TObject*) {
  TIWTreeViewItem* item = tvLocked->Selected();
  const int index = item ? item->Index() : -1;
  if (index < 0 || index >= static_cast<int>(FEntries.size())) return;
  const TEntry entry = FEntries[static_cast<std::size_t>(index)];
  std::string message;
  if (entry.Kind == 'u') {
    message = kalvo::core::ClearLockOut(SecurityManager, entry.Text)
                  ? "The lock of " + entry.Text + " is cleared."
                  : entry.Text + " was no longer locked.";
  } else if (entry.Kind == 'a') {
    message = kalvo::core::ClearAddressLock(SecurityManager, entry.Text)
                  ? "The lock of address " + entry.Text + " is cleared."
                  : "Address " + entry.Text + " was no longer locked.";
  } else {
    message = kalvo::core::ClearGlobalLimit(SecurityManager)
                  ? "The global limit is cleared."
                  : "The global limit no longer refused.";
  }
  Reload(false);
  lbMessage->SetCaption(message);
}

void TIWLockOutsForm::btRefreshClick(TObject*) { Reload(false); }

void TIWLockOutsForm::btCloseClick(TObject*) { Release(); }
