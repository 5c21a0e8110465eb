#include "admin/uIWAuditLogForm.h"

#include <initializer_list>

#include "admin/TreeItems.h"
#include "core-contract/AuditTrail.h"
#include "platform/classes/Publish.h"
#include "platform/db/SqlConnection.h"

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
  c.Field("tvEntries", &T::tvEntries);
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
}

namespace {

// "2026-12-24T05:20:41.123Z" reads as "2026-12-24 05:20:41"; the header says the times are UTC.
std::string ShownTime(const std::string& t) {
  if (t.size() < 19) return t;
  return t.substr(0, 10) + " " + t.substr(11, 8);
}

std::string Caption(const vexcore::TAuditEntry& e) {
  // A browser folds runs of spaces, so the columns are set apart by a visible separator.
  std::string text = ShownTime(e.Time) + " \u00b7 " + (e.Actor.empty() ? "-" : e.Actor) +
                     " \u00b7 " + e.Action + " \u00b7 " + (e.Subject.empty() ? "-" : e.Subject);
  if (!e.Details.empty() && e.Details != "{}") text += " \u00b7 " + e.Details;
  return text;
}

}  // namespace

TIWAuditLogForm::TIWAuditLogForm(TComponent* AOwner) : TIWAppForm(AOwner) { LoadForm(); }

void TIWAuditLogForm::IWAppFormCreate(TObject*) {
  FOffset = 0;
  FTotal = 0;
}

void TIWAuditLogForm::Reload() {
  tvEntries->Clear();
  TSQLConnection* c = vexcore::AuditConnection(SecurityManager);
  const bool available = c && vexcore::HasAuditTrail(c);
  const std::initializer_list<TIWControl*> filterControls{
      btFilter, btClearFilter, edActor, edSubject, edAction, edSince, edUntil};
  for (TIWControl* control : filterControls) control->SetEnabled(available);
  if (!available) {
    FTotal = FOffset = 0;
    lbMessage->SetCaption(kNoAuditLogMessage);
  } else {
    FTotal = vexcore::CountAuditLog(c, FFilter);
    // Rows may have gone out of the filter's reach since (a narrower filter): stay on a page.
    if (FOffset >= FTotal) FOffset = FTotal == 0 ? 0 : (FTotal - 1) / kPageSize * kPageSize;
    for (const vexcore::TAuditEntry& e : vexcore::ReadAuditLog(c, FFilter, FOffset, kPageSize))
      vexadmin::BuildItem(tvEntries, nullptr, Caption(e), "", false);
  }
  const long long shown = tvEntries->Count();
  lbPage->SetCaption(shown == 0 ? "No entries"
                                : "Entries " + std::to_string(FOffset + 1) + " to " +
                                      std::to_string(FOffset + shown) + " of " +
                                      std::to_string(FTotal) + ", newest first");
  btNewer->SetEnabled(FOffset > 0);
  btOlder->SetEnabled(FOffset + shown < FTotal);
}

void TIWAuditLogForm::btFilterClick(TObject*) {
  vexcore::TAuditFilter f;
  f.Actor = edActor->Text();
  f.Subject = edSubject->Text();
  f.Action = edAction->Text();
  f.Since = edSince->Text();
  f.Until = edUntil->Text();
  try {
    if (!f.Since.empty()) vexcore::AuditTimeBound(f.Since, false);
    if (!f.Until.empty()) vexcore::AuditTimeBound(f.Until, true);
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
