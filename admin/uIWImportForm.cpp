// SPDX-License-Identifier: Apache-2.0
#include <kalvo/admin/uIWImportForm.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include <kalvo/admin/internal/TreeItems.h>
#include <kalvo/admin/internal/ZipFiles.h>
#include <kalvo/core-contract/BulkTransfer.h>
#include <kalvo/core-contract/SecurityManager.h>
#include <kalvo/platform/classes/Exceptions.h>
#include <kalvo/platform/classes/Publish.h>
#include <kalvo/platform/classes/StringList.h>
#include <kalvo/platform/db/SqlConnection.h>

KALVO_PUBLISH(TIWImportForm) {
  using T = TIWImportForm;
  c.Field("IWRegion2", &T::IWRegion2);
  c.Field("IWImageFile1", &T::IWImageFile1);
  c.Field("lbTitle", &T::lbTitle);
  c.Field("IWRegion1", &T::IWRegion1);
  c.Field("lbUpload", &T::lbUpload);
  c.Field("upFiles", &T::upFiles);
  c.Field("lbMessage", &T::lbMessage);
  c.Field("tvPlan", &T::tvPlan);
  c.Field("btApply", &T::btApply);
  c.Field("btCancel", &T::btCancel);
  c.Field("btReport", &T::btReport);
  c.Field("btExport", &T::btExport);
  c.Field("btClose", &T::btClose);
  c.Field("pbApply", &T::pbApply);
  c.Method("upFilesUpload", &T::upFilesUpload);
  c.Method("btApplyClick", &T::btApplyClick);
  c.Method("btCancelClick", &T::btCancelClick);
  c.Method("btReportClick", &T::btReportClick);
  c.Method("btExportClick", &T::btExportClick);
  c.Method("btCloseClick", &T::btCloseClick);
  c.Method("pbApplyPoll", &T::pbApplyPoll);
}

namespace {

namespace fs = std::filesystem;

// The files an import reads, the only names an upload is kept under.
const char* const kFileNames[] = {"users.csv", "groups.csv", "memberships.csv", "user_grants.csv",
                                  "group_grants.csv"};

bool KnownName(const std::string& name) {
  return std::find(std::begin(kFileNames), std::end(kFileNames), name) != std::end(kFileNames);
}

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Written with mode 0600: the files name every account.
void WriteFile(const fs::path& p, const std::string& data) {
  const mode_t before = ::umask(077);
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  ::umask(before);
  out << data;
  if (!out) throw Exception("The uploaded file could not be kept.");
}

kalvo::core::TImportOptions Options(TvexSecurityManager* manager) {
  kalvo::core::TImportOptions o;
  o.AdministrationPermission = manager->AdministrationPermission();
  o.Actor = manager->UserName();
  return o;
}

// Set while an apply of any page of this process runs: a second administrator's Apply is refused
// plainly rather than queued behind the first one's transaction. An atomic, not a mutex: it is
// taken on one request's thread and given back on another's.
std::atomic<bool> gApplying{false};

// Holds gApplying for as long as it lives.
class TApplyingFlag {
 public:
  TApplyingFlag() {
    bool expected = false;
    FHeld = gApplying.compare_exchange_strong(expected, true);
  }
  ~TApplyingFlag() {
    if (FHeld) gApplying = false;
  }
  TApplyingFlag(const TApplyingFlag&) = delete;
  TApplyingFlag& operator=(const TApplyingFlag&) = delete;
  bool Held() const { return FHeld; }

 private:
  bool FHeld;
};

}  // namespace

// An apply running on its own thread. The thread writes Done, Total, Plan and Error under Lock;
// the page reads them at each poll and joins the thread once Finished.
struct TIWImportForm::TJob {
  std::mutex Lock;
  long long Done = 0;
  long long Total = 0;
  bool Finished = false;
  kalvo::core::TImportPlan Plan;
  std::string Error;
  TApplyingFlag Applying;  // given back when the job goes, whoever drops it last
  std::thread Worker;
};

TIWImportForm::TIWImportForm(TComponent* AOwner) : TIWAppForm(AOwner) {
  LoadForm();
  btApply->SetEnabled(false);
  btCancel->SetEnabled(false);
  btReport->SetEnabled(false);
}

TIWImportForm::~TIWImportForm() {
  // The thread reads this page's folder: it ends before the folder goes.
  if (FJob && FJob->Worker.joinable()) FJob->Worker.join();
  if (FFolder.empty()) return;
  std::error_code ec;
  fs::remove_all(FFolder, ec);
}

const std::string& TIWImportForm::Folder() {
  if (!FFolder.empty()) return FFolder;
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kalvo-import-XXXXXX";
  // mkdtemp makes it 0700: the uploads are nobody else's to read.
  if (!::mkdtemp(pattern.data())) throw Exception("No folder for the uploaded files.");
  FFolder = pattern;
  return FFolder;
}

std::vector<std::string> TIWImportForm::PendingFiles() const {
  std::vector<std::string> out;
  if (FFolder.empty()) return out;
  for (const char* name : kFileNames)
    if (fs::exists(fs::path(FFolder) / name)) out.push_back(name);
  return out;
}

void TIWImportForm::RemovePending() {
  if (FFolder.empty()) return;
  std::error_code ec;
  for (const char* name : kFileNames) fs::remove(fs::path(FFolder) / name, ec);
}

void TIWImportForm::ShowPlan(const std::string& text) {
  tvPlan->Clear();
  FLines.clear();
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t e = text.find('\n', i);
    if (e == std::string::npos) e = text.size();
    if (e > i) FLines.push_back(text.substr(i, e - i));
    i = e + 1;
  }
  for (const std::string& line : FLines)
    kalvo::admin::BuildItem(tvPlan, nullptr, line, kalvo::admin::kPermissionImage, false);
}

void TIWImportForm::upFilesUpload(TObject*, const std::vector<TIWFormPart>& Files) {
  for (const TIWFormPart& f : Files)
    if (!KnownName(f.FileName))
      throw Exception("The file " + f.FileName +
                      " was refused: an import reads users.csv, groups.csv, memberships.csv, "
                      "user_grants.csv and group_grants.csv only.");
  for (const TIWFormPart& f : Files) WriteFile(fs::path(Folder()) / f.FileName, f.Data);
  btReport->SetEnabled(false);
  FReport.clear();
  kalvo::core::TImportPlan plan;
  try {
    plan = kalvo::core::ImportSecurityCsv(Connection, Folder(), Options(SecurityManager), true);
  } catch (...) {
    RemovePending();
    btApply->SetEnabled(false);
    btCancel->SetEnabled(false);
    ShowPlan("");
    throw;
  }
  ShowPlan(kalvo::core::DescribeImport(plan));
  btCancel->SetEnabled(true);
  btApply->SetEnabled(!plan.Refused());
  std::string names;
  for (const std::string& n : PendingFiles()) names += (names.empty() ? "" : ", ") + n;
  lbMessage->SetCaption(plan.Refused()
                            ? "Dry run of " + names +
                                  ": some rows are refused; nothing can be applied. Upload "
                                  "corrected files or Cancel."
                            : "Dry run of " + names + ": nothing is written until you Apply.");
}

void TIWImportForm::btApplyClick(TObject*) {
  if (FJob || PendingFiles().empty()) return;
  auto job = std::make_shared<TJob>();
  if (!job->Applying.Held()) throw Exception(kBusyMessage);
  kalvo::core::TImportOptions options = Options(SecurityManager);
  options.Progress = [job](long long done, long long total) {
    std::lock_guard lock(job->Lock);
    job->Done = done;
    job->Total = total;
  };
  // A connection of the thread's own: the session's serves its requests meanwhile.
  const std::string driver = Connection->Driver(), target = Connection->ConnectionString();
  const std::string folder = Folder();
  job->Worker = std::thread([job, options, driver, target, folder] {
    kalvo::core::TImportPlan plan;
    std::string error;
    try {
      TSQLConnection db(nullptr);
      db.SetDriver(driver);
      db.SetConnectionString(target);
      db.Open();
      plan = kalvo::core::ImportSecurityCsv(&db, folder, options, false);
    } catch (const std::exception& e) {
      error = e.what();
    }
    std::lock_guard lock(job->Lock);
    job->Plan = std::move(plan);
    job->Error = std::move(error);
    job->Finished = true;
  });
  FJob = job;
  btApply->SetEnabled(false);
  btCancel->SetEnabled(false);
  btClose->SetEnabled(false);
  upFiles->SetEnabled(false);
  pbApply->SetPosition(0);
  pbApply->SetMax(0);
  pbApply->SetPollInterval(300);
  pbApply->SetVisible(true);
  lbMessage->SetCaption("Applying the import: nothing is written until all of it is.");
}

void TIWImportForm::pbApplyPoll(TObject*) {
  if (!FJob) return;
  bool finished;
  {
    std::lock_guard lock(FJob->Lock);
    pbApply->SetPosition(FJob->Done);
    pbApply->SetMax(FJob->Total);
    finished = FJob->Finished;
  }
  if (finished) Finish();
}

void TIWImportForm::Finish() {
  std::shared_ptr<TJob> job = std::move(FJob);
  job->Worker.join();
  pbApply->SetPollInterval(0);
  pbApply->SetVisible(false);
  btClose->SetEnabled(true);
  upFiles->SetEnabled(true);
  if (!job->Error.empty()) {
    // Nothing was written (one transaction); the files stay for another try or Cancel.
    btApply->SetEnabled(true);
    btCancel->SetEnabled(true);
    // What the database said stays in the log (tables and SQL are no one's business on a page).
    WebApplication()->ServerController()->Log("import failed: " + job->Error);
    lbMessage->SetCaption("Nothing was applied: the import failed. Try again, or Cancel.");
    return;
  }
  const kalvo::core::TImportPlan& plan = job->Plan;
  RemovePending();
  ShowPlan(kalvo::core::DescribeImport(plan));
  const fs::path report = fs::path(Folder()) / "report.csv";
  kalvo::core::WriteImportReport(plan, report.string());
  FReport = ReadFile(report);
  std::error_code ec;
  fs::remove(report, ec);
  btApply->SetEnabled(false);
  btCancel->SetEnabled(false);
  btReport->SetEnabled(true);
  lbMessage->SetCaption(plan.Applied ? "Applied as batch " + plan.BatchId + "."
                                     : "Nothing was applied: some rows are refused.");
}

void TIWImportForm::btCancelClick(TObject*) {
  RemovePending();
  ShowPlan("");
  btApply->SetEnabled(false);
  btCancel->SetEnabled(false);
  lbMessage->SetCaption("Cancelled: nothing was written.");
}

void TIWImportForm::btReportClick(TObject*) {
  if (FReport.empty()) return;
  WebApplication()->OfferDownload("import-report.csv", "text/csv; charset=utf-8", FReport);
}

void TIWImportForm::btExportClick(TObject*) {
  const fs::path dir = fs::path(Folder()) / "export";
  std::error_code ec;
  fs::remove_all(dir, ec);
  kalvo::core::ExportSecurityCsv(Connection, dir.string());
  std::vector<std::pair<std::string, std::string>> files;
  for (const char* name : kFileNames) files.emplace_back(name, ReadFile(dir / name));
  fs::remove_all(dir, ec);
  WebApplication()->OfferDownload("security-export.zip", "application/zip",
                                  kalvo::admin::ZipFiles(files));
  lbMessage->SetCaption("The export is downloading.");
}

void TIWImportForm::btCloseClick(TObject*) { Release(); }
