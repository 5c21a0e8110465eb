// SPDX-License-Identifier: Apache-2.0
// The desktop forms' other controls: bevel, image and image list, panel and scroll box.
#pragma once

#include <string>
#include <vector>

#include <kalvo/platform/desktop/Control.h>

class TBevel : public TControl {
  KALVO_CLASS(TBevel, TControl)

  explicit TBevel(TComponent* AOwner);
  TBevelShape Shape() const { return FShape; }
  void SetShape(TBevelShape v);
  bool IsGraphic() const override { return true; }

 private:
  TBevelShape FShape = TBevelShape::Box;
};

// A picture: an embedded image resource (PNG, BMP, GIF) by name, or bytes handed over in code.
class TImage : public TControl {
  KALVO_CLASS(TImage, TControl)

  explicit TImage(TComponent* AOwner);
  const std::string& PictureResource() const { return FPictureResource; }
  // EResNotFound for an unknown resource; EInvalidGraphic when the bytes are no picture.
  void SetPictureResource(const std::string& v);
  void LoadPicture(std::string_view bytes);
  bool Stretch() const { return FStretch; }
  void SetStretch(bool v);
  bool Center() const { return FCenter; }
  void SetCenter(bool v);
  bool HasPicture() const { return !FBytes.empty(); }
  bool IsGraphic() const override { return true; }

 private:
  void Apply();
  std::string FPictureResource;
  std::string FBytes;
  bool FStretch = false;
  bool FCenter = false;
};

// Images of one size, by index, for tree views.
class TImageList : public TComponent {
  KALVO_CLASS(TImageList, TComponent)

  explicit TImageList(TComponent* AOwner);
  ~TImageList() override;
  int Width() const { return FWidth; }
  void SetWidth(int v) { FWidth = v; }
  int Height() const { return FHeight; }
  void SetHeight(int v) { FHeight = v; }
  int Count() const { return static_cast<int>(FImages.size()); }
  // Adds a picture (scaled to Width x Height); answers its index. EInvalidGraphic for bytes that
  // are no picture.
  int Add(std::string_view bytes);
  int AddResource(const std::string& resourceName);
  void Clear() { FImages.clear(); }
  // Layer use: the picture's bytes.
  const std::string& ImageBytes(int index) const;

 private:
  int FWidth = 16, FHeight = 16;
  std::vector<std::string> FImages;
};

// A plain container for other controls, with a caption drawn in its middle (empty by default).
class TPanel : public TControl {
  KALVO_CLASS(TPanel, TControl)

  explicit TPanel(TComponent* AOwner);
  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& v);

 private:
  std::string FCaption;
};

// A container that scrolls when its content is taller than itself.
class TScrollBox : public TControl {
  KALVO_CLASS(TScrollBox, TControl)

  explicit TScrollBox(TComponent* AOwner);
  QWidget* ClientWidget() const override { return FInner; }
  // The height of the scrolled content.
  void SetContentHeight(int v);

 private:
  QWidget* FInner = nullptr;
};
