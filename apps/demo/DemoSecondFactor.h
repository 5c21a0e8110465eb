// SPDX-License-Identifier: Apache-2.0
// The demo's second factor step: after the password, a user with a second factor passes the code
// page before the session is signed in; a holder of the permission that requires one is kept on
// the Second Factor page until it is set up, by every request (DemoFollowSecondFactor), not just by
// where the pages lead; a session that signed in with a second factor ends when it is reset.
//
// Contract: all run inside a request of the session (from a handler or the request hook); errors
// of the database propagate (the framework reports them, and the hook's refusal stops the event).
#pragma once

#include <string>

class TIWApplication;
class TDemoMainForm;

// What the sign-in page calls once the password of `main`'s manager was accepted: shows the code
// page when the user has a second factor (the session stays anonymous until a code passes), and
// otherwise (or then) signs the session in and shows the main page (DemoFinishSignIn).
void DemoAfterPassword(TIWApplication* app, TDemoMainForm* main);
// Signs the session in as main's signed-in user and shows the main page, then the Second Factor
// page when one is required and missing.
void DemoFinishSignIn(TIWApplication* app, TDemoMainForm* main);
// Opens the Second Factor page for main's user; Required keeps the user there until it is set up.
void DemoOpenSecondFactor(TDemoMainForm* main, bool Required);
// The request hook's part: "" when the session may go on (having shown the Second Factor page if
// the user must set one up and is elsewhere), otherwise why it must end (its second factor was
// reset since sign-in).
std::string DemoFollowSecondFactor(TIWApplication* app, TDemoMainForm* main);

inline constexpr const char* kSecondFactorResetMessage =
    "Your second factor was reset. Please sign in again.";
