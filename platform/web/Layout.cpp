// SPDX-License-Identifier: Apache-2.0
#include <kalvo/platform/web/Layout.h>

#include <kalvo/platform/classes/Publish.h>

KALVO_PUBLISH(TIWLayoutMgr) {}

KALVO_PUBLISH(TIWContainerLayout) {
  c.Property("Centered", &TIWContainerLayout::Centered, &TIWContainerLayout::SetCentered);
  c.ColorProperty("BackgroundColor", &TIWContainerLayout::BackgroundColor,
                  &TIWContainerLayout::SetBackgroundColor, clNone);
}

std::string TIWContainerLayout::ContainerStyle() const {
  std::string css;
  if (FCentered) css += "margin-left:auto;margin-right:auto;";
  if (FBackgroundColor != clNone) css += "background-color:" + ColorToHTML(FBackgroundColor) + ";";
  return css;
}
