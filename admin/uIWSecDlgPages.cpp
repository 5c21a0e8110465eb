// SPDX-License-Identifier: Apache-2.0
// The administration page's filter boxes, and its buttons that open pages of their own: the Audit
// Log, the locked accounts and the rights of one user.
#include <kalvo/admin/internal/TreeItems.h>
#include <kalvo/admin/internal/uIWAuditLogForm.h>
#include <kalvo/admin/internal/uIWLockOutsForm.h>
#include <kalvo/admin/internal/uIWSecDlgForm.h>
#include <kalvo/admin/internal/uIWUserRightsForm.h>
#include <kalvo/core-contract/AuditTrail.h>
#include <kalvo/platform/db/SqlConnection.h>

using namespace kalvo::admin;

namespace {

// Shows a page once Fill has run; a page that Fill failed on is released instead of lingering.
template <class Page, class Fn>
void ShowFilled(Page* page, Fn Fill) {
  try {
    Fill();
  } catch (...) {
    page->Release();
    throw;
  }
  page->Show();
}

}  // namespace

void TIWSecDlgForm::ApplyTreeFilters() {
  const std::pair<TIWEdit*, TIWTreeView*> boxes[] = {{edFilterUsers, tvUsers},
                                                     {edFilterPermissions, tvPermissions},
                                                     {edFilterGroups, tvGroups},
                                                     {edFilterPermGroups, tvPermGroups},
                                                     {edFilterGroupMembers, tvGroupMembers},
                                                     {edFilterUserMembers, tvUserMembers}};
  for (const auto& [box, tree] : boxes) FFilters[tree].Apply(tree, box->Text());
}

void TIWSecDlgForm::Say(const std::string& Text) {
  if (TIWApplication* app = WebApplication()) app->SetStatus(Text);
}

void TIWSecDlgForm::KeepShown(TIWTreeView* Tree, TKeptItem Item) {
  FFilters[Tree].Keep(Tree, std::move(Item));
}

void TIWSecDlgForm::edFilterKeyUp(TObject*, TStringList*) {
  // The box's text arrived with the event; the other boxes are already applied and stay so.
  ApplyTreeFilters();
}

bool TIWSecDlgForm::AuditLogAvailable() {
  if (FAuditLogAvailable < 0) {
    TSQLConnection* c = kalvo::core::AuditConnection(SecurityManager);
    FAuditLogAvailable = c && kalvo::core::HasAuditTrail(c) ? 1 : 0;
  }
  return FAuditLogAvailable == 1;
}

void TIWSecDlgForm::btAuditLogClick(TObject*) {
  auto* page = new TIWAuditLogForm(nullptr);
  page->SecurityManager = SecurityManager;
  ShowFilled(page, [&] { page->Reload(); });
}

void TIWSecDlgForm::btLockOutsClick(TObject*) {
  auto* page = new TIWLockOutsForm(nullptr);
  page->SecurityManager = SecurityManager;
  ShowFilled(page, [&] { page->Reload(true); });
}

void TIWSecDlgForm::btUserRightsClick(TObject*) {
  TIWTreeViewItem* item = IndexedItem(tvUsers, tvUsersIndex);
  if (!item) return;
  const std::string user = PlainCaption(TopLevelItem(item));
  auto* page = new TIWUserRightsForm(nullptr);
  page->SecurityManager = SecurityManager;
  ShowFilled(page, [&] { page->ShowUser(user); });
}
