// SPDX-License-Identifier: Apache-2.0
// TFuzzForm: an empty page class for the form-file target. Its form file is the fuzzer's input,
// not a resource; it publishes, under every handler name the project's form files use, a handler
// of each event kind, so that those files bind as they stand.
#pragma once

#include <kalvo/platform/web/Web.h>

class TFuzzForm : public TIWAppForm {
  KALVO_CLASS(TFuzzForm, TIWAppForm)

  // Created in the current web application, like any page; nothing is streamed in.
  explicit TFuzzForm(TComponent* AOwner) : TIWAppForm(AOwner) {}

  void Notify(TObject* Sender);
  void AsyncEvent(TObject* Sender, TStringList* EventParams);
  void TreeItemClick(TObject* Sender, TIWTreeViewItem* ATreeViewItem);
};
