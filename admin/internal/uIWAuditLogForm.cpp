// SPDX-License-Identifier: Apache-2.0
#include <kalvo/admin/internal/uIWAuditLogForm.h>

#include <algorithm>
#include <initializer_list>
#include <nlohmann/json.hpp>

#include <kalvo/admin/internal/TreeItems.h>
#include <kalvo/core-contract/AuditTrail.h>
#include <kalvo/platform/classes/Publish.h>
#include <kalvo/platform/db/SqlConnection.h>

KALVO_PUBLISH(TIWAuditLogForm) {
  using T = TIWAuditLogForm;
  c.Field("IWRegion2", &T::IWRegion2);
  c.Field("IWImageFile1", &T::IWImageFile1);
  c.Field("lbFormPolicy", &T::lbFormPolicy);
  c.Field("IWRegion1", &T::IWRegion1);
  c.Field("lbActor", &T::lbActor);
  c.Field("edActor", &T::edActor);
  c.Field("lbSubject", &T::lbSubject);
  c.Field("edSubject", &T::edSubject);
  c.Field("lbAction", &T::lbAction);
  c.Field("edAction", &T::edAction);
  c.Field("lbSince", &T::lbSince);
  c.Field("edSince", &T::edSince);
  c.Field("lbUntil", &T::lbUntil);
  c.Field("edUntil", &T::edUntil);
  c.Field("btFilter", &T::btFilter);
  c.Field("btClearFilter", &T::btClearFilter);
  c.Field("lbMessage", &T::lbMessage);
  c.Field("btDownload", &T::btDownload);
  c.Field("grEntries", &T::grEntries);
  c.Field("btNewer", &T::btNewer);
  c.Field("btOlder", &T::btOlder);
  c.Field("lbPage", &T::lbPage);
  c.Field("btClose", &T::btClose);
  c.Method("IWAppFormCreate", &T::IWAppFormCreate);
  c.Method("btFilterClick", &T::btFilterClick);
  c.Method("btClearFilterClick", &T::btClearFilterClick);
  c.Method("btNewerClick", &T::btNewerClick);
  c.Method("btOlderClick", &T::btOlderClick);
  c.Method("btCloseClick", &T::btCloseClick);
  c.Method("btDownloadClick", &T::btDownloadClick);
  c.Method("grEntriesSort", &T::grEntriesSort);
}

namespace {

// "2026-12-24T05:20:41.123Z" reads as "2026-12-24 05:20:41"; the header says the times are UTC.
std::string ShownTime(const std::string& t) {
  if (t.size() < 19) return t;
  return t.substr(0, 10) + " " + t.substr(11, 8);
}

// The entries of one page in the table's order: newest first as the log reads them, or the same
// rows counted from the oldest.
std::vector<kalvo::core::TAuditEntry> PageOf(TSQLConnection* c, const kalvo::core::TAuditFilter& f,
                                             long long offset, long long limit, long long total,
                                             bool newestFirst) {
  if (newestFirst) return kalvo::core::ReadAuditLog(c, f, offset, limit);
  const long long end = total - offset;  // newest-first position just past the page
  if (end <= 0) return {};
  const long long start = std::max(0LL, end - limit);
  std::vector<kalvo::core::TAuditEntry> rows = kalvo::core::ReadAuditLog(c, f, start, end - start);
  std::reverse(rows.begin(), rows.end());
  return rows;
}

}  // namespace

namespace kalvo::admin {

std::string DetailsText(const std::string& Details) {
  if (Details.empty() || Details == "{}") return "";
  const nlohmann::json j = nlohmann::json::parse(Details, nullptr, false);
  if (!j.is_object()) return Details;
  std::string text;
  for (const auto& [key, value] : j.items()) {
    if (!text.empty()) text += ", ";
    text += key + ": " + (value.is_string() ? value.get<std::string>() : value.dump());
  }
  return text;
}

std::vector<std::string> AuditRow(const kalvo::core::TAuditEntry& e) {
  return {ShownTime(e.Time), e.Actor, e.Action, e.Subject, DetailsText(e.Details)};
}

std::string GroupedNumber(long long Value) {
  std::string digits = std::to_string(Value < 0 ? -Value : Value);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return Value < 0 ? "-" + out : out;
}

std::string CsvLine(const std::vector<std::string>& Cells) {
  std::string line;
  for (std::size_t i = 0; i < Cells.size(); ++i) {
    if (i > 0) line += ',';
    std::string cell = Cells[i];
    if (!cell.empty() && (cell[0] == '=' || cell[0] == '+' || cell[0] == '-' || cell[0] == '@' ||
                          cell[0] == '\t' || cell[0] == '\r'))
      cell.insert(0, 1, '\'');
    if (cell.find_first_of(",\"\r\n") == std::string::npos) {
      line += cell;
      continue;
    }
    line += '"';
    for (char ch : cell) {
      if (ch == '"') line += '"';
      line += ch;
    }
    line += '"';
  }
  return line + "\r\n";
}

}  // namespace kalvo::admin

TIWAuditLogForm::TIWAuditLogForm(TComponent* AOwner) : TIWAppForm(AOwner) { LoadForm(); }

void TIWAuditLogForm::IWAppFormCreate(TObject*) {
  FOffset = 0;
  FTotal = 0;
}

void TIWAuditLogForm::Reload() {
  grEntries->Clear();
  TSQLConnection* c = kalvo::core::AuditConnection(SecurityManager);
  const bool available = c && kalvo::core::HasAuditTrail(c);
  const std::initializer_list<TIWControl*> filterControls{
      btFilter, btClearFilter, btDownload, edActor, edSubject, edAction, edSince, edUntil};
  for (TIWControl* control : filterControls) control->SetEnabled(available);
  if (!available) {
    FTotal = FOffset = 0;
    lbMessage->SetCaption(kNoAuditLogMessage);
  } else {
    FTotal = kalvo::core::CountAuditLog(c, FFilter);
    // Rows may have gone out of the filter's reach since (a narrower filter): stay on a page.
    if (FOffset >= FTotal) FOffset = FTotal == 0 ? 0 : (FTotal - 1) / kPageSize * kPageSize;
    for (const kalvo::core::TAuditEntry& e :
         PageOf(c, FFilter, FOffset, kPageSize, FTotal, grEntries->SortDescending()))
      grEntries->AddRow(kalvo::admin::AuditRow(e));
  }
  btDownload->SetEnabled(available && FTotal > 0);
  const long long shown = grEntries->RowCount();
  lbPage->SetCaption(shown == 0
                         ? "No entries"
                         : kalvo::admin::GroupedNumber(FOffset + 1) + "\u2013" +
                               kalvo::admin::GroupedNumber(FOffset + shown) + " of " +
                               kalvo::admin::GroupedNumber(FTotal) +
                               (grEntries->SortDescending() ? ", newest first" : ", oldest first"));
  btNewer->SetEnabled(FOffset > 0);
  btOlder->SetEnabled(FOffset + shown < FTotal);
}

void TIWAuditLogForm::btFilterClick(TObject*) {
  kalvo::core::TAuditFilter f;
  f.Actor = edActor->Text();
  f.Subject = edSubject->Text();
  f.Action = edAction->Text();
  f.Since = edSince->Text();
  f.Until = edUntil->Text();
  try {
    if (!f.Since.empty()) kalvo::core::AuditTimeBound(f.Since, false);
    if (!f.Until.empty()) kalvo::core::AuditTimeBound(f.Until, true);
  } catch (const Exception& e) {
    lbMessage->SetCaption(e.Message());
    return;
  }
  lbMessage->SetCaption("");
  FFilter = f;
  FOffset = 0;
  Reload();
}

void TIWAuditLogForm::btClearFilterClick(TObject*) {
  for (TIWEdit* e : {edActor, edSubject, edAction, edSince, edUntil}) e->SetText("");
  lbMessage->SetCaption("");
  FFilter = {};
  FOffset = 0;
  Reload();
}

void TIWAuditLogForm::btNewerClick(TObject*) {
  FOffset = FOffset > kPageSize ? FOffset - kPageSize : 0;
  Reload();
}

void TIWAuditLogForm::btOlderClick(TObject*) {
  FOffset += kPageSize;
  Reload();
}

void TIWAuditLogForm::btCloseClick(TObject*) { Release(); }

void TIWAuditLogForm::grEntriesSort(TObject*) {
  FOffset = 0;
  Reload();
}

void TIWAuditLogForm::btDownloadClick(TObject*) {
  TSQLConnection* c = kalvo::core::AuditConnection(SecurityManager);
  if (!c || !kalvo::core::HasAuditTrail(c)) return;
  const long long total = std::min(kalvo::core::CountAuditLog(c, FFilter), kMaxDownloadRows);
  std::string csv = kalvo::admin::CsvLine({"time", "actor", "action", "subject", "details"});
  for (const kalvo::core::TAuditEntry& e :
       PageOf(c, FFilter, 0, total, total, grEntries->SortDescending()))
    csv += kalvo::admin::CsvLine(kalvo::admin::AuditRow(e));
  WebApplication()->OfferDownload("audit-log.csv", "text/csv; charset=utf-8", std::move(csv));
}
