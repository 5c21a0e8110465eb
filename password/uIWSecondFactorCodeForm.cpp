// SPDX-License-Identifier: Apache-2.0
#include <kalvo/password/uIWSecondFactorCodeForm.h>

#include <kalvo/core-contract/SecondFactor.h>
#include <kalvo/platform/classes/Publish.h>

KALVO_PUBLISH(TIWSecondFactorCodeForm) {
  using T = TIWSecondFactorCodeForm;
  c.Field("IWRegion2", &T::IWRegion2);
  c.Field("IWImageFile1", &T::IWImageFile1);
  c.Field("lbFormPolicy", &T::lbFormPolicy);
  c.Field("IWRegion1", &T::IWRegion1);
  c.Field("lbIntro", &T::lbIntro);
  c.Field("lbCode", &T::lbCode);
  c.Field("edCode", &T::edCode);
  c.Field("btSignIn", &T::btSignIn);
  c.Field("btCancel", &T::btCancel);
  c.Field("lbMessage", &T::lbMessage);
  c.Method("IWAppFormCreate", &T::IWAppFormCreate);
  c.Method("btSignInClick", &T::btSignInClick);
  c.Method("btCancelClick", &T::btCancelClick);
}

TIWSecondFactorCodeForm::TIWSecondFactorCodeForm(TComponent* AOwner) : TIWAppForm(AOwner) {
  LoadForm();
}

void TIWSecondFactorCodeForm::IWAppFormCreate(TObject*) {
  TIWServerController::AddImageResource("IW_GFX_user");
}

void TIWSecondFactorCodeForm::btSignInClick(TObject*) {
  const std::string code = edCode->Text();
  edCode->SetText("");
  if (!SecondFactor) throw Exception("No second factor is set for this page.");
  if (SecondFactor->Check(UserName, code, ClientAddress) == TvexSecondFactor::TCheck::Accepted) {
    lbMessage->SetCaption("");
    if (OnAccepted) OnAccepted();
    return;
  }
  // One answer for a wrong, used or throttled code: a guesser learns nothing from it.
  lbMessage->SetCaption(TvexSecondFactor::kWrongCodeMessage);
  WebApplication()->SetFocus(edCode->Name());
}

void TIWSecondFactorCodeForm::btCancelClick(TObject*) {
  if (OnCancelled) OnCancelled();
}
