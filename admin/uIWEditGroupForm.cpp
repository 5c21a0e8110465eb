#include "admin/uIWEditGroupForm.h"

#include "admin/EditPage.h"
#include "platform/classes/Publish.h"

KALVO_PUBLISH(TIWEditGroupForm) {
  using T = TIWEditGroupForm;
  c.Field("IWRegion2", &T::IWRegion2);
  c.Field("IWImageFile1", &T::IWImageFile1);
  c.Field("lbFormPolicy", &T::lbFormPolicy);
  c.Field("IWRegion1", &T::IWRegion1);
  c.Field("lbGroupName", &T::lbGroupName);
  c.Field("edGroupName", &T::edGroupName);
  c.Field("lbGroupDescription", &T::lbGroupDescription);
  c.Field("edGroupDescription", &T::edGroupDescription);
  c.Field("cbOK", &T::cbOK);
  c.Field("btCancel", &T::btCancel);
  c.Field("dsGroups", &T::dsGroups);
  c.Property("OnChange", &T::OnChange, &T::SetOnChange);
  c.Method("cbOKClick", &T::cbOKClick);
  c.Method("btCancelClick", &T::btCancelClick);
}

TIWEditGroupForm::TIWEditGroupForm(TComponent* AOwner) : TIWAppForm(AOwner) { LoadForm(); }

void TIWEditGroupForm::cbOKClick(TObject*) {
  vexadmin::PostAndClose(this, dsGroups, edGroupName, FOnChange, "group");
}

void TIWEditGroupForm::btCancelClick(TObject*) { vexadmin::CancelAndClose(this, dsGroups); }
