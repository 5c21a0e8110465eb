// SPDX-License-Identifier: Apache-2.0
// TIWImportForm, the page that imports users, groups, memberships and grants from CSV files
// (BulkTransfer.h) and exports them as one zip: upload any of the five files, read the dry run's
// summary and rows, then Apply or Cancel; after Apply the report can be downloaded.
//
// Contracts:
// - Created without an owner in the current web application by the opener, which sets
//   Connection and SecurityManager (not owned; they must outlive the page) and shows it through
//   a permission (TIWApplication::OpenRequiring), so that the page closes when it is revoked.
// - Uploaded files are kept only under their own names among the five the import reads (any
//   other name is refused and nothing of that upload is kept), in a folder of this page's own
//   (mode 0700) that goes with the page. Nothing is written to the model before Apply; Apply
//   plans again inside its transaction and writes nothing when a row is refused.
// - Downloads (the report, the export) are offered to this session only, once each
//   (TIWApplication::OfferDownload).
// - Apply runs on a thread of its own, on a connection of its own to the same database, so that the
//   page stays responsive: pbApply shows the rows written and polls (pbApplyPoll) until it ends;
//   then the page shows the outcome and offers the report. It stays all-or-nothing (one
//   transaction). One import is applied at a time in this process: Apply while another page's is
//   running is refused with kBusyMessage; on one database several servers' imports wait for each
//   other (the import's administration lock). The page waits for its own apply when destroyed.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <kalvo/platform/web/ProgressBar.h>
#include <kalvo/platform/web/Web.h>

class TSQLConnection;
class TvexSecurityManager;

class TIWImportForm : public TIWAppForm {
  KALVO_CLASS(TIWImportForm, TIWAppForm)

  static constexpr const char* kBusyMessage =
      "Another import is being applied; try again when it has finished.";

  explicit TIWImportForm(TComponent* AOwner);
  ~TIWImportForm() override;

  // --- controls, bound from the form file
  TIWRegion* IWRegion2 = nullptr;
  TIWImageFile* IWImageFile1 = nullptr;
  TIWLabel* lbTitle = nullptr;
  TIWRegion* IWRegion1 = nullptr;
  TIWLabel* lbUpload = nullptr;
  TIWFileUpload* upFiles = nullptr;
  TIWLabel* lbMessage = nullptr;
  TIWTreeView* tvPlan = nullptr;
  TIWButton* btApply = nullptr;
  TIWButton* btCancel = nullptr;
  TIWButton* btReport = nullptr;
  TIWButton* btExport = nullptr;
  TIWButton* btClose = nullptr;
  TIWProgressBar* pbApply = nullptr;

  TSQLConnection* Connection = nullptr;
  TvexSecurityManager* SecurityManager = nullptr;

  // The files uploaded and not yet applied or cancelled, by name.
  std::vector<std::string> PendingFiles() const;
  // The lines the plan shows (DescribeImport's text, one item each).
  const std::vector<std::string>& PlanLines() const { return FLines; }
  // Whether an apply of this page is running.
  bool Applying() const { return static_cast<bool>(FJob); }

  void upFilesUpload(TObject* Sender, const std::vector<TIWFormPart>& Files);
  void btApplyClick(TObject* Sender);
  void btCancelClick(TObject* Sender);
  void btReportClick(TObject* Sender);
  void btExportClick(TObject* Sender);
  void btCloseClick(TObject* Sender);
  void pbApplyPoll(TObject* Sender);

 private:
  // The page's folder, made at first use.
  const std::string& Folder();
  void ShowPlan(const std::string& text);
  void RemovePending();
  // The outcome of an apply that ended (on this request's thread).
  void Finish();
  struct TJob;
  std::shared_ptr<TJob> FJob;

  std::string FFolder;
  std::vector<std::string> FLines;
  std::string FReport;
};
