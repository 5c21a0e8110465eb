// TIWRenderContext: what a control needs while it renders (framework use).
#pragma once

#include <string>
#include <vector>

class TIWAppForm;
class TIWControl;

class TIWRenderContext {
 public:
  explicit TIWRenderContext(TIWAppForm* form);

  TIWAppForm* Form() const { return FForm; }
  bool RenderInvisible() const { return FRenderInvisible; }
  bool ShowHint() const { return FShowHint; }
  // Whether a control is sent: shown, or sent hidden when the form renders invisible controls.
  bool IsSent(const TIWControl* c) const;
  // Renders c when it is sent; an invisible control sent anyway is wrapped hidden.
  void RenderControl(TIWControl* c, std::string& out);
  void RenderChildren(const TIWControl* parent, std::string& out);
  // Messages about things the renderer left out (scripts it can't run); logged by the caller.
  std::vector<std::string>& Warnings() { return FWarnings; }

 private:
  TIWAppForm* FForm;
  bool FRenderInvisible;
  bool FShowHint;
  std::vector<std::string> FWarnings;
};
