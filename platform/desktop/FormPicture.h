// SPDX-License-Identifier: Apache-2.0
// TFormPicture: a drawing of a form being designed, for the design tool's window: the form's
// area with a box per control at its place (scaled to fit), in the way such a control looks
// (a button, a label, an edit, a check box, a container), and a row of tiles under it for the
// components that are not drawn on the form (datasets, connections, the security components).
//
// Contracts: the picture holds copies of what it was given and draws only that; SetPicture
// replaces everything and repaints. Coordinates are the form's, in pixels from its top left
// corner; the picture scales them down (never up) to fit its own size. Clicking a box or a tile
// fires OnPick with its Name.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <kalvo/platform/desktop/Forms.h>

enum class TPictureKind { Box, Button, Label, Edit, CheckBox, Container, Image, Tree };

struct TPictureItem {
  std::string Name;
  std::string Text;  // a caption or text; empty: the name is shown
  TPictureKind Kind = TPictureKind::Box;
  int Left = 0, Top = 0, Width = 0, Height = 0;  // unused for tiles
  TColor Color = clNone;
  bool Visible = true;  // an invisible control is drawn dashed
  bool Tile = false;    // a component without a place on the form
  bool Selected = false;
};

class TFormPicture : public TControl {
  KALVO_CLASS(TFormPicture, TControl)

  explicit TFormPicture(TComponent* AOwner);
  void SetPicture(const std::string& Title, int FormWidth, int FormHeight,
                  std::vector<TPictureItem> Items);
  const std::vector<TPictureItem>& Items() const { return FItems; }
  const std::string& Title() const { return FTitle; }
  int FormWidth() const { return FFormWidth; }
  int FormHeight() const { return FFormHeight; }
  // The factor the form is drawn at (1 or less).
  double Scale() const;

  using TPickEvent = std::function<void(const std::string& Name)>;
  TPickEvent OnPick;

  // Layer use: the item at a point of the picture, nullptr when none (the topmost box wins).
  const TPictureItem* ItemAt(int X, int Y) const;
  // Layer use: where an item is drawn, in the picture's pixels (left, top, width, height).
  std::vector<int> DrawnRect(const TPictureItem& Item) const;

 private:
  std::string FTitle;
  int FFormWidth = 0, FFormHeight = 0;
  std::vector<TPictureItem> FItems;
};
