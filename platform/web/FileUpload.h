// SPDX-License-Identifier: Apache-2.0
// TIWFileUpload: a file chooser whose files go to the server as soon as they are chosen (a
// multipart POST to kIWUploadPath, checked by the gate exactly like an event of the control).
//
// Contracts:
// - The gate hands the files over only when the control is on the active form, shown and
//   enabled, and has an OnUpload handler; the request's size is capped by the server's
//   TIWHttpLimits::UploadLimit while it is read.
// - Extensions and ContentTypes (comma-separated, lower case; "" allows any) say which files are
//   taken: a file is taken when its name ends in one of the extensions and its type, as the
//   browser sent it, is one of the types. One file of another kind and the handler does not run:
//   the page says which file and why (RefusalMessage).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <kalvo/platform/web/Control.h>
#include <kalvo/platform/web/Multipart.h>

using TIWUploadEvent = std::function<void(TObject* Sender, const std::vector<TIWFormPart>& Files)>;

class TIWFileUpload : public TIWControl {
  KALVO_CLASS(TIWFileUpload, TIWControl)

  explicit TIWFileUpload(TComponent* AOwner) : TIWControl(AOwner) {}
  void Render(TIWRenderContext& ctx, std::string& out) override;
  bool HandlesEvent(const std::string& type) const override;
  void DispatchEvent(const std::string& type, TIWTreeViewItem* item, TStringList* params) override;
  std::string LabelTarget() const override { return Name() + "_input"; }

  bool Multiple() const { return FMultiple; }  // default True
  void SetMultiple(bool v) { FMultiple = v; }
  const std::string& Extensions() const { return FExtensions; }  // e.g. "csv"
  void SetExtensions(const std::string& v) { FExtensions = v; }
  const std::string& ContentTypes() const { return FContentTypes; }  // e.g. "text/csv"
  void SetContentTypes(const std::string& v) { FContentTypes = v; }
  const TIWUploadEvent& OnUpload() const { return FOnUpload; }
  void SetOnUpload(TIWUploadEvent v) { FOnUpload = std::move(v); }

  // "" when every file may be taken; otherwise what the page says of the first that may not.
  std::string RefusalMessage(const std::vector<TIWFormPart>& files) const;
  // The files of the request being dispatched (the gate sets them just before DispatchEvent).
  void SetReceived(std::vector<TIWFormPart> files) { FReceived = std::move(files); }

 private:
  bool FMultiple = true;
  std::string FExtensions;
  std::string FContentTypes;
  TIWUploadEvent FOnUpload;
  std::vector<TIWFormPart> FReceived;
};
