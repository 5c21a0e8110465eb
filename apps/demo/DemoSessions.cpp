// SPDX-License-Identifier: Apache-2.0
#include "apps/demo/DemoSessions.h"

#include "apps/demo/DemoMainForm.h"
#include "apps/demo/DemoSettings.h"
#include <kalvo/core-contract/SqlSessionRecords.h>
#include <kalvo/platform/web/Web.h>

namespace {

TvexSqlSessionRecords* Records() { return DemoSettings().Sessions.get(); }

std::chrono::seconds Idle(TIWApplication* app) {
  return app->ServerController()->SessionIdleTimeout();
}

}  // namespace

void DemoKeepSession(TIWApplication* app, TDemoMainForm* main) {
  TvexSqlSessionRecords* records = Records();
  if (!records) return;
  try {
    records->Keep(app->SessionId(), main->SecurityManager->UserName(),
                  main->SecurityManager->CredentialDigest(), Idle(app),
                  app->ServerController()->SessionAbsoluteTimeout());
    main->RecordCheckedAt = std::chrono::steady_clock::now();
    main->RecordedDigest = main->SecurityManager->CredentialDigest();
  } catch (const std::exception& e) {
    app->ServerController()->Log(std::string("error recording a session: ") + e.what());
  }
}

void DemoForgetSession(TIWApplication* app) {
  TvexSqlSessionRecords* records = Records();
  if (!records) return;
  try {
    records->Forget(app->SessionId());
  } catch (const std::exception& e) {
    app->ServerController()->Log(std::string("error removing a session's record: ") + e.what());
  }
}

bool DemoSessionLive(TIWApplication* app, TDemoMainForm* main) {
  TvexSqlSessionRecords* records = Records();
  if (!records) return true;
  const auto now = std::chrono::steady_clock::now();
  const std::string digest = main->SecurityManager->CredentialDigest();
  // A second between looks (by default): a session ended elsewhere ends here within a second, and
  // a busy session costs the database one keyed update a second rather than one per request.
  if (now - main->RecordCheckedAt < DemoSettings().SessionCheckInterval &&
      digest == main->RecordedDigest)
    return true;
  const bool live = records->Touch(app->SessionId(), Idle(app), digest);
  main->RecordCheckedAt = now;
  main->RecordedDigest = digest;
  return live;
}

bool DemoResumeSession(TIWApplication* app, const std::string& presentedId) {
  TvexSqlSessionRecords* records = Records();
  if (!records) return false;
  const auto record = records->Find(presentedId);
  if (!record) return false;
  auto* main = new TDemoMainForm(nullptr);
  if (!main->SecurityManager->Resume(record->UserName, record->CredentialDigest,
                                     app->ClientAddress())) {
    // The account is gone, disabled or has another password: that session is over everywhere.
    main->Release();
    records->Forget(presentedId);
    return false;
  }
  // A new id (never the one presented), signed in as the account and under its cap on sessions,
  // as a sign-in on this server would be.
  app->SignIn(record->UserName);
  if (!records->Take(presentedId, app->SessionId())) {
    // Another server (or another request) took it a moment earlier.
    app->SetAuthenticated(false);
    main->SecurityManager->Logout();
    main->Release();
    return false;
  }
  main->RecordCheckedAt = std::chrono::steady_clock::now();
  main->RecordedDigest = main->SecurityManager->CredentialDigest();
  main->SignedIn();
  main->Show();
  return true;
}
