// SPDX-License-Identifier: Apache-2.0
// Layout managers of a form: how the form's absolutely positioned controls are placed in the page.
//
// A form without a layout manager renders its controls in a plain container at the top left of
// the page. TIWContainerLayout puts them in a container that it can centre and give a background.
// A form holds a non-owning reference (LayoutMgr), cleared when the manager is destroyed.
#pragma once

#include <string>

#include <kalvo/platform/classes/Color.h>
#include <kalvo/platform/classes/Component.h>

class TIWLayoutMgr : public TComponent {
  KALVO_CLASS(TIWLayoutMgr, TComponent)

  explicit TIWLayoutMgr(TComponent* AOwner) : TComponent(AOwner) {}
  // Extra CSS (the framework's own, never user text) for the form's container element.
  virtual std::string ContainerStyle() const { return ""; }
};

class TIWContainerLayout : public TIWLayoutMgr {
  KALVO_CLASS(TIWContainerLayout, TIWLayoutMgr)

  explicit TIWContainerLayout(TComponent* AOwner) : TIWLayoutMgr(AOwner) {}
  std::string ContainerStyle() const override;

  bool Centered() const { return FCentered; }  // default False
  void SetCentered(bool v) { FCentered = v; }
  TColor BackgroundColor() const { return FBackgroundColor; }  // default clNone
  void SetBackgroundColor(TColor v) { FBackgroundColor = v; }

 private:
  bool FCentered = false;
  TColor FBackgroundColor = clNone;
};
