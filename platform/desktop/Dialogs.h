// SPDX-License-Identifier: Apache-2.0
// The desktop layer's message boxes: a message with OK, and a question with a button per choice.
#pragma once

#include <string>
#include <vector>

// A modal message box with the text and an OK button (answered through the modal hook like
// every modal form). Its caption is Caption.
void ShowMessage(const std::string& Text, const std::string& Caption = "Message");

// A modal question with a button per choice, in the order given (the first is the default, the
// one whose result is mrCancel also answers Esc and the close box); answers the result of the
// button pressed, mrCancel when the box was closed. The form is named "MessageDlg", its text
// label "lbMessage", each button by its Name (answered through the modal hook like every form).
struct TMessageChoice {
  std::string Name, Caption;
  int Result;
};
int MessageChoice(const std::string& Text, const std::string& Caption,
                  const std::vector<TMessageChoice>& Choices);
