// SPDX-License-Identifier: Apache-2.0
// The design tool's window: the component palette by page (a component is placed on the form from
// there), the designed form's components (removed from there), a picture of the form, and
// an object inspector of the selected component's published properties through the registered
// editors (a drop-down for value lists, an ellipsis button for dialog editors). A component's
// context menu lists its editor's verbs; a double-click runs its editor's Edit; File/Save (Ctrl+S)
// writes the form file back when the designer was marked modified.
//
// Contracts: the window works on the session it is given, which outlives it. Editor exceptions
// are shown in a message box and change nothing else.
#pragma once

#include <memory>
#include <string>
#include <vector>

class TDesignSession;
class TForm;
class TComponent;
class TControl;
class TTreeView;
class TScrollBox;
class TLabel;
class TPopupMenu;
class TImageList;
class TFormPicture;

class TDesignWindow {
 public:
  explicit TDesignWindow(TDesignSession& Session);
  ~TDesignWindow();
  TDesignWindow(const TDesignWindow&) = delete;
  TDesignWindow& operator=(const TDesignWindow&) = delete;

  TForm& Form() { return *FForm; }
  // Selects the component of that name in the component list (Exception when there is none).
  void SelectComponent(const std::string& Name);
  TComponent* Selected() const { return FSelected; }
  // File/Save: writes the form file when the designer was marked modified; answers whether it
  // wrote.
  bool Save();
  // Before the window closes (Esc, the close box, File/Exit): with unsaved changes, asks whether
  // to save them (Save / Discard / Cancel); answers whether the window may close. A save that
  // fails shows why and keeps the window open.
  bool ConfirmClose();
  // Places a new component of the palette's class on the form (TDesignSession::Place), lists it
  // and selects it. Exception for an unknown class or one that can't be placed.
  void Place(const std::string& ClassName);
  // The palette's selected class (its button and a double-click): Place; the component list's
  // selection (its button and context menu): removed from the form.
  void PlaceSelected();
  void RemoveSelected();
  // The picture of the form beside the inspector; redrawn after every change and selection.
  TFormPicture& Picture() { return *FPicture; }

  // The inspector's rows: property path and shown text, in order.
  std::vector<std::pair<std::string, std::string>> InspectorRows() const;
  const std::string& Status() const;

 private:
  void FillPalette();
  void FillComponents();
  void DrawForm();
  void Inspect(TComponent* Component);
  void AddRow(const std::string& Path, int Top);
  void SetProperty(const std::string& Path, const std::string& Text);
  void EditProperty(const std::string& Path);
  void SetStatus(const std::string& Text);
  template <class F>
  void Guarded(F&& f);

  TDesignSession& FSession;
  std::unique_ptr<TForm> FForm;
  TTreeView* FPalette = nullptr;
  TImageList* FPaletteImages = nullptr;
  TTreeView* FComponents = nullptr;
  TScrollBox* FInspector = nullptr;
  TLabel* FInspectorTitle = nullptr;
  TLabel* FStatus = nullptr;
  TFormPicture* FPicture = nullptr;
  bool FFilling = false;  // the component list is being rebuilt
  TPopupMenu* FComponentMenu = nullptr;
  TComponent* FSelected = nullptr;
  std::vector<TControl*> FRows;
  std::vector<std::pair<std::string, std::string>> FRowTexts;
  // Deferred rebuilds check it: the window may be gone by the time they run.
  std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
};
