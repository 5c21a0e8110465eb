// TIWAuditLogForm, the Audit Log page that the administration page opens: the audit trail of the
// security manager's database, newest first, a page of 100 entries at a time, filtered by actor,
// subject, action and a time range (UTC).
//
// Contracts:
// - Created without an owner in the current web application by the administration page, which
//   sets SecurityManager (not owned; must outlive the page) and calls Reload before showing it.
//   Close releases the page, which shows the administration page again.
// - Reads through the SQL connection behind the manager's user dataset (AuditConnection); without
//   one, or without the audit trail in its database, the page says so and lists nothing.
// - Filter reads the five boxes; a time the log can't read is reported on the page and changes
//   neither the filter nor the list. Captions are escaped where data enters them.
#pragma once

#include "core-contract/AuditTrail.h"
#include "platform/web/Web.h"

class TvexSecurityManager;

class TIWAuditLogForm : public TIWAppForm {
  KALVO_CLASS(TIWAuditLogForm, TIWAppForm)

  static constexpr int kPageSize = 100;
  static constexpr const char* kNoAuditLogMessage = "This database keeps no audit log.";

  explicit TIWAuditLogForm(TComponent* AOwner);

  // --- controls, bound from the form file
  TIWRegion* IWRegion2 = nullptr;
  TIWImageFile* IWImageFile1 = nullptr;
  TIWLabel* lbFormPolicy = nullptr;
  TIWRegion* IWRegion1 = nullptr;
  TIWLabel* lbActor = nullptr;
  TIWEdit* edActor = nullptr;
  TIWLabel* lbSubject = nullptr;
  TIWEdit* edSubject = nullptr;
  TIWLabel* lbAction = nullptr;
  TIWEdit* edAction = nullptr;
  TIWLabel* lbSince = nullptr;
  TIWEdit* edSince = nullptr;
  TIWLabel* lbUntil = nullptr;
  TIWEdit* edUntil = nullptr;
  TIWButton* btFilter = nullptr;
  TIWButton* btClearFilter = nullptr;
  TIWLabel* lbMessage = nullptr;
  TIWTreeView* tvEntries = nullptr;
  TIWButton* btNewer = nullptr;
  TIWButton* btOlder = nullptr;
  TIWLabel* lbPage = nullptr;
  TIWButton* btClose = nullptr;

  TvexSecurityManager* SecurityManager = nullptr;

  const vexcore::TAuditFilter& Filter() const { return FFilter; }
  long long Offset() const { return FOffset; }
  long long Total() const { return FTotal; }
  // Reads the page of entries at Offset under the current filter into tvEntries.
  void Reload();

  // --- handlers (published, bound by the form file)
  void IWAppFormCreate(TObject* Sender);
  void btFilterClick(TObject* Sender);
  void btClearFilterClick(TObject* Sender);
  void btNewerClick(TObject* Sender);
  void btOlderClick(TObject* Sender);
  void btCloseClick(TObject* Sender);

 private:
  vexcore::TAuditFilter FFilter;
  long long FOffset = 0;
  long long FTotal = 0;
};
