// SPDX-License-Identifier: Apache-2.0
// TIWAuditLogForm, the Audit Log page that the administration page opens: the audit trail of the
// security manager's database as a table (time, actor, action, subject, details as text), newest
// or oldest first, a page of 100 entries at a time, filtered by actor, subject, action and a range
// of days (UTC), and what the filter selects as a CSV download.
//
// Contracts:
// - Created without an owner in the current web application by the administration page, which
//   sets SecurityManager (not owned; must outlive the page) and calls Reload before showing it.
//   Close releases the page, which shows the administration page again.
// - Reads through the SQL connection behind the manager's user dataset (AuditConnection); without
//   one, or without the audit trail in its database, the page says so and lists nothing.
// - Filter reads the five boxes; a time the log can't read is reported on the page and changes
//   neither the filter nor the list. Cells are escaped where data enters the page.
// - The download holds every entry the applied filter selects (the newest kMaxDownloadRows), in the
//   table's order; a cell that a spreadsheet would take for a formula is written as text.
#pragma once

#include <string>
#include <vector>

#include <kalvo/core-contract/AuditTrail.h>
#include <kalvo/platform/web/Web.h>

class TvexSecurityManager;

namespace kalvo::admin {
// An entry's details (compact JSON) as text: "permission: Adjust Stock, to: user"; "" for none;
// text that is not a JSON object is shown as it is.
std::string DetailsText(const std::string& Details);
// The row of the table and of the download for an entry: time, actor, action, subject, details.
std::vector<std::string> AuditRow(const kalvo::core::TAuditEntry& Entry);
// "1,234,567".
std::string GroupedNumber(long long Value);
// One CSV line (RFC 4180 quoting, CRLF); a cell starting with = + - @ or a tab is prefixed with
// an apostrophe, so that a spreadsheet shows it as text rather than running it.
std::string CsvLine(const std::vector<std::string>& Cells);
}  // namespace kalvo::admin

class TIWAuditLogForm : public TIWAppForm {
  KALVO_CLASS(TIWAuditLogForm, TIWAppForm)

  static constexpr int kPageSize = 100;
  static constexpr long long kMaxDownloadRows = 100000;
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
  TIWButton* btDownload = nullptr;
  TIWGrid* grEntries = nullptr;
  TIWButton* btNewer = nullptr;
  TIWButton* btOlder = nullptr;
  TIWLabel* lbPage = nullptr;
  TIWButton* btClose = nullptr;

  TvexSecurityManager* SecurityManager = nullptr;

  const kalvo::core::TAuditFilter& Filter() const { return FFilter; }
  long long Offset() const { return FOffset; }
  long long Total() const { return FTotal; }
  // Reads the page of entries at Offset (counted in the table's order) under the current filter
  // into grEntries.
  void Reload();

  // --- handlers (published, bound by the form file)
  void IWAppFormCreate(TObject* Sender);
  void btFilterClick(TObject* Sender);
  void btClearFilterClick(TObject* Sender);
  void btNewerClick(TObject* Sender);
  void btOlderClick(TObject* Sender);
  void btCloseClick(TObject* Sender);
  void btDownloadClick(TObject* Sender);
  // The time header flipped the order: back to the first page of it.
  void grEntriesSort(TObject* Sender);

 private:
  kalvo::core::TAuditFilter FFilter;
  long long FOffset = 0;
  long long FTotal = 0;
};
