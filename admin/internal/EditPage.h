// SPDX-License-Identifier: Apache-2.0
// The OK and Cancel steps that the user and the group edit page share.
//
// Contracts: Page is the web application's active page (the framework's request for it is
// running). Errors of the dataset propagate before anything else happens, so a refused post leaves
// the page open, the record in its state and OnChange unraised.
#pragma once

#include <functional>
#include <string>

class TDataSource;
class TDataSet;
class TIWAppForm;
class TIWDBEdit;
class TObject;

namespace kalvo::admin {

// The text a data-aware name box stands for: its field's current value while it is bound, else
// the text it holds (what the browser shows in both cases).
std::string NameBoxText(const TIWDBEdit* Box);

// The dataset of the page's data source; Exception "<page>: no record to edit" when unset.
TDataSet* EditedDataSet(const TIWAppForm* Page, const TDataSource* Source);

// Posts the record, calls OnChange (when set) with Page and the name box's text, releases Page.
// The database's expected refusals become plain messages (Kind: "user", "group"; a noun that
// takes "A"):
//   "A user named <name> already exists."
//   "The record was changed or deleted by another user."
// Other database errors propagate (the framework shows its generic message and logs them).
void PostAndClose(TIWAppForm* Page, TDataSource* Source, const TIWDBEdit* NameBox,
                  const std::function<void(TObject*, std::string)>& OnChange,
                  const std::string& Kind);

// Cancels the pending insert or edit (when there is a dataset) and releases Page.
void CancelAndClose(TIWAppForm* Page, TDataSource* Source);

}  // namespace kalvo::admin
