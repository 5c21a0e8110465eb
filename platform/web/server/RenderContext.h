// SPDX-License-Identifier: Apache-2.0
// TIWRenderContext: what a control needs while it renders (framework use).
#pragma once

#include <map>
#include <string>
#include <vector>

class TIWAppForm;
class TIWControl;
class TIWSegments;
class TIWTreeView;

class TIWRenderContext {
 public:
  explicit TIWRenderContext(TIWAppForm* form);
  // A context that renders each named control on its own into `segments` (see Segments.h).
  TIWRenderContext(TIWAppForm* form, TIWSegments& segments);

  // Whether controls are rendered one by one (an answer being worked out) rather than as one page.
  bool Segmenting() const { return FSegments != nullptr; }

  TIWAppForm* Form() const { return FForm; }
  bool RenderInvisible() const { return FRenderInvisible; }
  bool ShowHint() const { return FShowHint; }
  // Whether a control is sent: shown, or sent hidden when the form renders invisible controls.
  bool IsSent(const TIWControl* c) const;
  // Renders c when it is sent; an invisible control sent anyway is wrapped hidden.
  void RenderControl(TIWControl* c, std::string& out);
  // Renders the controls of one container in their Tab order (TabOrdered).
  void RenderControls(const std::vector<TIWControl*>& controls, std::string& out);
  void RenderChildren(const TIWControl* parent, std::string& out);
  // A tree's items inside its element: the data block the browser builds the rows from
  // (<script type="application/json" class="iw-tree-data">, TIWTreeView::AppendItemsData), or a
  // placeholder while segmenting (the items are then sent by the tree's change log, not by
  // comparing their markup).
  void AppendTreeData(const TIWTreeView& tree, std::string& out);
  // The shown label (TIWLabel) whose FocusControl is `target`, nullptr when none; the first of
  // the form's labels when several name it. Labels are looked up among the form's components
  // (the target's owner's without a form) once per rendering.
  const TIWControl* LabelOf(const TIWControl* target);
  // Messages about things the renderer left out (scripts it can't run); logged by the caller.
  std::vector<std::string>& Warnings() { return FWarnings; }

 private:
  TIWAppForm* FForm;
  TIWSegments* FSegments = nullptr;
  bool FRenderInvisible;
  bool FShowHint;
  std::vector<std::string> FWarnings;
  bool FLabelsFound = false;
  std::map<const TIWControl*, const TIWControl*> FLabels;
};

// The controls in the order a page renders them: those with a TabOrder >= 0 sorted by it (equal
// ones keep their order) in the places they hold, the others where they are.
std::vector<TIWControl*> TabOrdered(const std::vector<TIWControl*>& controls);
