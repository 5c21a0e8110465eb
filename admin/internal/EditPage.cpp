// SPDX-License-Identifier: Apache-2.0
#include <kalvo/admin/internal/EditPage.h>

#include <kalvo/core-contract/NameRule.h>
#include <kalvo/platform/db/DataSet.h>
#include <kalvo/platform/web/Web.h>

namespace kalvo::admin {

std::string NameBoxText(const TIWDBEdit* Box) {
  if (TField* f = Box->Field()) return f->AsString();
  return Box->Text();
}

TDataSet* EditedDataSet(const TIWAppForm* Page, const TDataSource* Source) {
  TDataSet* ds = Source ? Source->DataSet() : nullptr;
  if (!ds) throw Exception(Page->Name() + ": no record to edit");
  return ds;
}

void PostAndClose(TIWAppForm* Page, TDataSource* Source, const TIWDBEdit* NameBox,
                  const std::function<void(TObject*, std::string)>& OnChange,
                  const std::string& Kind) {
  TDataSet* ds = EditedDataSet(Page, Source);
  // Text the dataset can't even hold (a NUL, broken UTF-8) gets the name rule's message, not the
  // dataset's.
  if (NameBox && !TIWDBEdit::StorableText(NameBox->Text()))
    kalvo::core::CheckedName(NameBox->Text(), Kind + " name");
  for (int i = 0; i < Page->ComponentCount(); ++i)
    if (auto* box = dynamic_cast<TIWDBEdit*>(Page->Components(i)))
      if (!TIWDBEdit::StorableText(box->Text()))
        throw Exception("The text entered is not valid text; please correct it.");
  try {
    ds->Post();
  } catch (const EDbKeyViolation&) {
    throw Exception("A " + Kind + " named " + NameBoxText(NameBox) + " already exists.");
  } catch (const EDbRecordChanged&) {
    throw Exception("The record was changed or deleted by another user.");
  }
  if (OnChange) OnChange(Page, NameBoxText(NameBox));
  Page->WebApplication()->ActiveForm()->Release();
}

void CancelAndClose(TIWAppForm* Page, TDataSource* Source) {
  if (TDataSet* ds = Source ? Source->DataSet() : nullptr) ds->Cancel();
  Page->WebApplication()->ActiveForm()->Release();
}

}  // namespace kalvo::admin
