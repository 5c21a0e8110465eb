// The design tool's window: the component palette by page, the designed form's components, and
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
  // The inspector's rows: property path and shown text, in order.
  std::vector<std::pair<std::string, std::string>> InspectorRows() const;
  const std::string& Status() const;

 private:
  void FillPalette();
  void FillComponents();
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
  TPopupMenu* FComponentMenu = nullptr;
  TComponent* FSelected = nullptr;
  std::vector<TControl*> FRows;
  std::vector<std::pair<std::string, std::string>> FRowTexts;
  // Deferred rebuilds check it: the window may be gone by the time they run.
  std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
};
