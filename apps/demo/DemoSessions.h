// SPDX-License-Identifier: Apache-2.0
// The demo's signed-in sessions in the database (TvexSqlSessionRecords, DemoSettings().Sessions),
// so that another demo server on the same database takes a session over when its own server is
// gone, and a session ended on one server ends on all of them.
//
// Contract: the record is made at sign-in (DemoKeepSession), checked and kept fresh by the
// session's request hook (DemoSessionLive), removed when the session ends here (sign-out, the
// account disabled, the password changed elsewhere: DemoForgetSession). DemoResumeSession is the
// server's session resumer (TIWServerController::SetSessionResumer). Without records (none made)
// every call does nothing and a takeover never happens.
#pragma once

#include <string>

class TIWApplication;
class TDemoMainForm;

// Records the session of `main`, just signed in (its id rotated already). A database error is
// logged: the sign-in stands, only a takeover of this session will not be possible.
void DemoKeepSession(TIWApplication* app, TDemoMainForm* main);
// Ends the session's record everywhere; errors are logged.
void DemoForgetSession(TIWApplication* app);
// False when the session's record is gone or void (it was ended on another server): the session
// must end here too. Looks once per DemoSettings().SessionCheckInterval (and whenever the
// session's own password changed); errors propagate.
bool DemoSessionLive(TIWApplication* app, TDemoMainForm* main);
// The resumer: signs a fresh session in as the record of `presentedId` says, when the account is
// still enabled and has the same password, shows the main page and moves the record to the new
// session id. False (a fresh session) otherwise.
bool DemoResumeSession(TIWApplication* app, const std::string& presentedId);
