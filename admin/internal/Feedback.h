// SPDX-License-Identifier: Apache-2.0
// What the administration page tells its user about a change: the status line's sentences and the
// confirmation questions that name what a button removes.
//
// Contract: names are plain text as stored; the framework escapes them where they enter the page.
#pragma once

#include <string>

namespace kalvo::admin {

// The status line's sentences, exactly as shown ("Granted Adjust Stock to bob.").
std::string GrantedText(const std::string& Permission, const std::string& Owner);
std::string RevokedText(const std::string& Permission, const std::string& Owner);
std::string JoinedText(const std::string& User, const std::string& Group);
std::string LeftText(const std::string& User, const std::string& Group);
// Kind is "user" or "group".
std::string AddedText(const std::string& Kind, const std::string& Name);
std::string SavedText(const std::string& Kind, const std::string& Name);
std::string RemovedText(const std::string& Kind, const std::string& Name);

// The questions asked before a removal ("Remove the user carol?").
std::string RemoveOwnerQuestion(const std::string& Kind, const std::string& Name);
std::string RevokeQuestion(const std::string& Permission, const std::string& Owner);
std::string LeaveQuestion(const std::string& User, const std::string& Group);

// The onClick script that asks Question before the click is sent: return confirm("...");, with
// the text written as a JavaScript string literal (quotes, backslashes and control characters
// escaped), so that any stored name reads back exactly.
std::string ConfirmScript(const std::string& Question);

}  // namespace kalvo::admin
