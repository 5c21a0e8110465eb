// SPDX-License-Identifier: Apache-2.0
#include <kalvo/admin/internal/Feedback.h>

#include <cstdio>

namespace kalvo::admin {

std::string GrantedText(const std::string& Permission, const std::string& Owner) {
  return "Granted " + Permission + " to " + Owner + ".";
}
std::string RevokedText(const std::string& Permission, const std::string& Owner) {
  return "Removed " + Permission + " from " + Owner + ".";
}
std::string JoinedText(const std::string& User, const std::string& Group) {
  return "Added " + User + " to " + Group + ".";
}
std::string LeftText(const std::string& User, const std::string& Group) {
  return "Removed " + User + " from " + Group + ".";
}
std::string AddedText(const std::string& Kind, const std::string& Name) {
  return "Added the " + Kind + " " + Name + ".";
}
std::string SavedText(const std::string& Kind, const std::string& Name) {
  return "Saved the " + Kind + " " + Name + ".";
}
std::string RemovedText(const std::string& Kind, const std::string& Name) {
  return "Removed the " + Kind + " " + Name + ".";
}

std::string RemoveOwnerQuestion(const std::string& Kind, const std::string& Name) {
  return "Remove the " + Kind + " " + Name + "?";
}
std::string RevokeQuestion(const std::string& Permission, const std::string& Owner) {
  return "Remove " + Permission + " from " + Owner + "?";
}
std::string LeaveQuestion(const std::string& User, const std::string& Group) {
  return "Remove " + User + " from " + Group + "?";
}

std::string ConfirmScript(const std::string& Question) {
  std::string js = "return confirm(\"";
  for (unsigned char ch : Question) {
    if (ch == '"' || ch == '\\') {
      js += '\\';
      js += static_cast<char>(ch);
    } else if (ch < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", ch);
      js += buf;
    } else {
      js += static_cast<char>(ch);
    }
  }
  return js + "\");";
}

}  // namespace kalvo::admin
