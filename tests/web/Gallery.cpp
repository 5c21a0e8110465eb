// SPDX-License-Identifier: Apache-2.0
#include "tests/web/Gallery.h"

#include <kalvo/platform/classes/Publish.h>

KALVO_PUBLISH(TGalleryForm) {
  c.Field("rgnHeader", &TGalleryForm::rgnHeader);
  c.Field("imgLogo", &TGalleryForm::imgLogo);
  c.Field("lbTitle", &TGalleryForm::lbTitle);
  c.Field("edName", &TGalleryForm::edName);
  c.Field("btAdd", &TGalleryForm::btAdd);
  c.Field("btRemove", &TGalleryForm::btRemove);
  c.Field("btDisabled", &TGalleryForm::btDisabled);
  c.Field("btNoHandler", &TGalleryForm::btNoHandler);
  c.Field("btAlert", &TGalleryForm::btAlert);
  c.Field("btFail", &TGalleryForm::btFail);
  c.Field("lbStatus", &TGalleryForm::lbStatus);
  c.Field("tvItems", &TGalleryForm::tvItems);
  c.Field("tcMain", &TGalleryForm::tcMain);
  c.Field("pgFirst", &TGalleryForm::pgFirst);
  c.Field("pgSecond", &TGalleryForm::pgSecond);
  c.Field("pgHidden", &TGalleryForm::pgHidden);
  c.Field("rgChoice", &TGalleryForm::rgChoice);
  c.Field("cbFlag", &TGalleryForm::cbFlag);
  c.Field("btInSecond", &TGalleryForm::btInSecond);
  c.Field("btInHiddenPage", &TGalleryForm::btInHiddenPage);
  c.Field("rgnHidden", &TGalleryForm::rgnHidden);
  c.Field("btInHiddenRegion", &TGalleryForm::btInHiddenRegion);
  c.Field("rgnData", &TGalleryForm::rgnData);
  c.Field("edDBName", &TGalleryForm::edDBName);
  c.Field("edDBPassword", &TGalleryForm::edDBPassword);
  c.Field("cbDBActive", &TGalleryForm::cbDBActive);
  c.Field("cbDBEnabled", &TGalleryForm::cbDBEnabled);
  c.Field("lbDBName", &TGalleryForm::lbDBName);
  c.Field("lbRecord", &TGalleryForm::lbRecord);
  c.Field("btPost", &TGalleryForm::btPost);
  c.Field("btShowSecond", &TGalleryForm::btShowSecond);
  c.Field("btRotate", &TGalleryForm::btRotate);
  c.Field("dsPeople", &TGalleryForm::dsPeople);
  c.Method("GalleryFormCreate", &TGalleryForm::GalleryFormCreate);
  c.Method("GalleryFormRender", &TGalleryForm::GalleryFormRender);
  c.Method("edNameAsyncKeyUp", &TGalleryForm::edNameAsyncKeyUp);
  c.Method("btAddClick", &TGalleryForm::btAddClick);
  c.Method("btRemoveClick", &TGalleryForm::btRemoveClick);
  c.Method("btCountClick", &TGalleryForm::btCountClick);
  c.Method("btAlertClick", &TGalleryForm::btAlertClick);
  c.Method("btFailClick", &TGalleryForm::btFailClick);
  c.Method("tvItemsTreeItemClick", &TGalleryForm::tvItemsTreeItemClick);
  c.Method("rgChoiceClick", &TGalleryForm::rgChoiceClick);
  c.Method("btPostClick", &TGalleryForm::btPostClick);
  c.Method("btShowSecondClick", &TGalleryForm::btShowSecondClick);
  c.Method("btRotateClick", &TGalleryForm::btRotateClick);
}

TGalleryForm::TGalleryForm(TComponent* AOwner) : TIWAppForm(AOwner) { LoadForm(); }

void TGalleryForm::GalleryFormCreate(TObject*) {
  People = new TMemDataSet(this);
  People->SetName("People");
  People->AddField("Name", ftString);
  People->AddField("Password", ftString);
  People->AddField("Active", ftBoolean);
  People->AddField("Enabled", ftString);
  People->Open();
  People->Append();
  People->FieldByName("Name")->SetAsString("Ada");
  People->FieldByName("Password")->SetAsString("stored-secret");
  People->FieldByName("Active")->SetAsBoolean(false);
  People->FieldByName("Enabled")->SetAsString("no");
  People->Post();
  People->Edit();
  dsPeople->SetDataSet(People);

  // Two groups with children, the way pages build their trees.
  for (const char* group : {"Fruit", "Tools"}) {
    TIWTreeViewItem* g = tvItems->Add(nullptr);
    g->SetCaption(group);
    g->Data()->Add(group);
    g->SetImages("/files/gallery.gif");
    for (int i = 1; i <= 2; ++i) {
      std::string name = std::string(group) + " " + std::to_string(i);
      TIWTreeViewItem* k = tvItems->Add(g);
      k->SetCaption(HTMLEscape(name));
      k->Data()->Add(name);
      k->Font()->SetColor(clBlue);
    }
  }
}

void TGalleryForm::GalleryFormRender(TObject*) {
  ++Calls["GalleryFormRender"];
  btRemove->SetEnabled(SelectedIndex >= 0);
  if (People->Active())
    lbRecord->SetCaption("Name=" + People->FieldByName("Name")->AsString() +
                         "; Active=" + People->FieldByName("Active")->AsString() +
                         "; Enabled=" + People->FieldByName("Enabled")->AsString());
}

void TGalleryForm::edNameAsyncKeyUp(TObject*, TStringList*) {
  ++Calls["edNameAsyncKeyUp"];
  btAdd->SetEnabled(!edName->Text().empty());
}

void TGalleryForm::btAddClick(TObject*) {
  ++Calls["btAddClick"];
  TIWTreeViewItem* it = tvItems->Add(nullptr);
  it->SetCaption(HTMLEscape(edName->Text()));
  it->Data()->Add(edName->Text());
  lbStatus->SetCaption("Added " + edName->Text());
}

void TGalleryForm::btRemoveClick(TObject*) {
  ++Calls["btRemoveClick"];
  if (SelectedIndex < 0 || SelectedIndex >= tvItems->Count()) return;
  std::string name = tvItems->Items(SelectedIndex)->Data()->Strings(0);
  tvItems->Delete(SelectedIndex);
  SelectedIndex = -1;
  lbStatus->SetCaption("Removed " + name);
}

void TGalleryForm::btCountClick(TObject* Sender) {
  auto* c = static_cast<TComponent*>(Sender);
  ++Calls["btCountClick:" + c->Name()];
  lbStatus->SetCaption("Clicked " + c->Name());
}

void TGalleryForm::btAlertClick(TObject*) {
  ++Calls["btAlertClick"];
  WebApplication()->ShowMessage("Hello from the server");
}

void TGalleryForm::btFailClick(TObject*) {
  ++Calls["btFailClick"];
  throw Exception("Something went wrong");
}

void TGalleryForm::tvItemsTreeItemClick(TObject*, TIWTreeViewItem* ATreeViewItem) {
  ++Calls["tvItemsTreeItemClick"];
  // The highlight model of the pages: restore the old item, highlight the new one.
  if (SelectedIndex >= 0 && SelectedIndex < tvItems->Count()) {
    TIWTreeViewItem* old = tvItems->Items(SelectedIndex);
    old->Font()->SetColor(clBlue);
    old->SetCaption(HTMLEscape(old->Data()->Strings(0)));
  }
  SelectedIndex = ATreeViewItem->Index();
  tvItems->SetSelected(ATreeViewItem);
  ATreeViewItem->Font()->SetColor(clWhite);
  ATreeViewItem->SetCaption("<span style=\"background-color:blue\">" +
                            HTMLEscape(ATreeViewItem->Data()->Strings(0)) + "</span>");
  lbStatus->SetCaption("Selected " + ATreeViewItem->Data()->Strings(0));
}

void TGalleryForm::rgChoiceClick(TObject*) {
  ++Calls["rgChoiceClick"];
  lbStatus->SetCaption("Choice " + std::to_string(rgChoice->ItemIndex()));
}

void TGalleryForm::btPostClick(TObject*) {
  ++Calls["btPostClick"];
  People->Post();
  lbStatus->SetCaption("Saved");
  People->Edit();
}

void TGalleryForm::btShowSecondClick(TObject*) {
  ++Calls["btShowSecondClick"];
  auto* f = new TGallerySecondForm(nullptr);
  f->Show();
}

void TGalleryForm::btRotateClick(TObject*) {
  ++Calls["btRotateClick"];
  WebApplication()->RotateSessionId();
}

KALVO_PUBLISH(TGallerySecondForm) {
  c.Field("lbSecond", &TGallerySecondForm::lbSecond);
  c.Field("btBack", &TGallerySecondForm::btBack);
  c.Method("btBackClick", &TGallerySecondForm::btBackClick);
}

TGallerySecondForm::TGallerySecondForm(TComponent* AOwner) : TIWAppForm(AOwner) { LoadForm(); }

void TGallerySecondForm::btBackClick(TObject*) { WebApplication()->ReleaseActiveForm(); }

void RegisterGalleryFiles() {
  TIWServerController::AddImageResource("IW_GFX_gallery");
  // The gallery tree's groups carry this icon; the words make it part of their names.
  SetImageDescription("/files/gallery.gif", "Group");
}
