// SPDX-License-Identifier: Apache-2.0
#include <kalvo/password/uIWSecondFactorForm.h>

#include <kalvo/core-contract/SecondFactor.h>
#include <kalvo/password/internal/QrSvg.h>
#include <kalvo/platform/classes/Publish.h>

KALVO_PUBLISH(TIWSecondFactorForm) {
  using T = TIWSecondFactorForm;
  c.Field("IWRegion2", &T::IWRegion2);
  c.Field("IWImageFile1", &T::IWImageFile1);
  c.Field("lbFormPolicy", &T::lbFormPolicy);
  c.Field("IWRegion1", &T::IWRegion1);
  c.Field("lbIntro", &T::lbIntro);
  c.Field("lbQr", &T::lbQr);
  c.Field("lbSecretCaption", &T::lbSecretCaption);
  c.Field("lbSecret", &T::lbSecret);
  c.Field("lbCode", &T::lbCode);
  c.Field("edCode", &T::edCode);
  c.Field("btConfirm", &T::btConfirm);
  c.Field("lbRecovery", &T::lbRecovery);
  c.Field("btClose", &T::btClose);
  c.Field("btSignOut", &T::btSignOut);
  c.Field("lbMessage", &T::lbMessage);
  c.Method("IWAppFormCreate", &T::IWAppFormCreate);
  c.Method("btConfirmClick", &T::btConfirmClick);
  c.Method("btCloseClick", &T::btCloseClick);
  c.Method("btSignOutClick", &T::btSignOutClick);
}

namespace {
// The secret in groups of four, as authenticator apps accept it typed.
std::string Grouped(const std::string& secret) {
  std::string out;
  for (std::size_t i = 0; i < secret.size(); ++i) {
    if (i && i % 4 == 0) out += ' ';
    out += secret[i];
  }
  return out;
}
}  // namespace

TIWSecondFactorForm::TIWSecondFactorForm(TComponent* AOwner) : TIWAppForm(AOwner) { LoadForm(); }

void TIWSecondFactorForm::IWAppFormCreate(TObject*) {
  TIWServerController::AddImageResource("IW_GFX_permission");
}

void TIWSecondFactorForm::Prepare() {
  if (!SecondFactor) throw Exception("No second factor is set for this page.");
  FSetUp = SecondFactor->Enrolled(UserName);
  if (!FSetUp) {
    const TvexSecondFactor::TEnrolment e = SecondFactor->Begin(UserName);
    lbQr->SetCaption(vexpages::QrSvg(e.Uri, 180, "QR code of the second factor's secret"));
    lbSecret->SetCaption(Grouped(e.Secret));
    lbIntro->SetCaption(
        "Scan the QR code with an authenticator app, or type the secret into it, then enter the "
        "code the app shows.");
    if (Required) lbMessage->SetCaption(kRequiredMessage);
  } else {
    lbIntro->SetCaption("A second factor is set up for " + UserName + ". " +
                        std::to_string(SecondFactor->RecoveryCodesLeft(UserName)) +
                        " recovery codes are left. An administrator can reset it.");
  }
  ShowState();
}

void TIWSecondFactorForm::ShowState() {
  const bool enrolling = !FSetUp;
  for (TIWControl* c : std::initializer_list<TIWControl*>{lbQr, lbSecretCaption, lbSecret, lbCode,
                                                          edCode, btConfirm})
    c->SetVisible(enrolling);
  btClose->SetVisible(!(Required && enrolling));
  btSignOut->SetVisible(Required && enrolling && static_cast<bool>(OnSignOut));
}

void TIWSecondFactorForm::btConfirmClick(TObject*) {
  const std::string code = edCode->Text();
  edCode->SetText("");
  std::vector<std::string> codes;
  try {
    codes = SecondFactor->Confirm(UserName, code);
  } catch (const Exception& e) {
    lbMessage->SetCaption(e.Message());
    WebApplication()->SetFocus(edCode->Name());
    return;
  }
  FSetUp = true;
  // The secret leaves the page with the enrolment done.
  lbQr->SetCaption("");
  lbSecret->SetCaption("");
  std::string list;
  for (const std::string& c : codes) list += (list.empty() ? "" : "  ") + c;
  lbIntro->SetCaption(kConfirmedMessage);
  lbRecovery->SetCaption(list);
  lbRecovery->SetVisible(true);
  lbMessage->SetCaption("");
  ShowState();
  WebApplication()->SetFocus(btClose->Name());
}

void TIWSecondFactorForm::btCloseClick(TObject*) { WebApplication()->ReleaseActiveForm(); }

void TIWSecondFactorForm::btSignOutClick(TObject*) {
  if (OnSignOut) OnSignOut();
}
