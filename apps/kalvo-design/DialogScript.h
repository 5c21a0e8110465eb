// SPDX-License-Identifier: Apache-2.0
// What a script does in the first modal dialog an editor shows before answering it: type into an
// edit or pick from a drop-down (--type NAME=TEXT), select a tree node by its text (--pick
// TREE=TEXT), press a button (--click NAME), in the order given.
//
// Contracts: controls are found by name among the dialog's components; an unknown control, a
// control of another kind, or a tree without a node of that text raises Exception naming it.
// Picking a drop-down value fires the control's OnSelect as a user's pick does.
#pragma once

#include <string>
#include <vector>

class TForm;

struct TDialogStep {
  std::string Kind;  // "type", "pick" or "click"
  std::string Control;
  std::string Text;
};

// "NAME=TEXT" into a step of that kind; false when there is no "=" (or no name).
bool ParseDialogStep(const std::string& Kind, const std::string& Argument, TDialogStep& Step);
void RunDialogSteps(TForm& Form, const std::vector<TDialogStep>& Steps);
