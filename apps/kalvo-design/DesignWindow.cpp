// SPDX-License-Identifier: Apache-2.0
#include "apps/kalvo-design/DesignWindow.h"

#include <algorithm>
#include <functional>

#include "apps/kalvo-design/DesignSession.h"
#include <kalvo/platform/classes/Resources.h>
#include <kalvo/platform/classes/Rtti.h>
#include <kalvo/platform/classes/StringList.h>
#include <kalvo/platform/desktop/Desktop.h>
#include <kalvo/platform/desktop/FormPicture.h>
#include <kalvo/platform/desktop/Forms.h>
#include <kalvo/platform/desktop/TreeView.h>
#include <kalvo/platform/ide/Registry.h>

namespace {
constexpr int kRowHeight = 22;
constexpr int kNameWidth = 230;
constexpr int kValueWidth = 250;

std::string UpperCase(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}
}  // namespace

namespace {

// How the picture draws a component, by what its class is called.
TPictureKind KindOf(const TComponent* c) {
  const std::string n = LowerCase(c->ClassName());
  auto has = [&](const char* part) { return n.find(part) != std::string::npos; };
  if (has("button")) return TPictureKind::Button;
  if (has("checkbox")) return TPictureKind::CheckBox;
  if (has("label")) return TPictureKind::Label;
  if (has("edit")) return TPictureKind::Edit;
  if (has("region") || has("panel") || has("group")) return TPictureKind::Container;
  if (has("image")) return TPictureKind::Image;
  if (has("tree")) return TPictureKind::Tree;
  return TPictureKind::Box;
}

int IntProp(const TComponent* c, const char* name) {
  return IsPublishedProp(c, name) ? static_cast<int>(GetOrdProp(c, name)) : 0;
}

std::string TextProp(const TComponent* c) {
  for (const char* name : {"Caption", "Text"})
    if (IsPublishedProp(c, name)) return GetPropValue(c, name);
  return {};
}

// What the picture shows of the designed form: each control at its place on the form (through
// the containers it sits in), in the order a page stacks them (each container beneath what it
// holds, later controls over earlier ones); the other components as tiles.
std::vector<TPictureItem> PictureItems(const std::vector<TComponent*>& Components,
                                       const TComponent* Root, const TComponent* Selected) {
  struct TPlaced {
    const TComponent* Parent;  // nullptr: the form
    const TComponent* Control;
    TPictureItem Item;
  };
  std::vector<TPlaced> placed;
  std::vector<TPictureItem> tiles;
  for (TComponent* c : Components) {
    TPictureItem item;
    item.Name = c->Name();
    item.Selected = c == Selected;
    const bool drawn = c->HasParent() && IsPublishedProp(c, "Left") && IsPublishedProp(c, "Top") &&
                       IsPublishedProp(c, "Width") && IsPublishedProp(c, "Height");
    if (!drawn) {
      item.Tile = true;
      tiles.push_back(item);
      continue;
    }
    item.Kind = KindOf(c);
    item.Text = TextProp(c);
    item.Left = IntProp(c, "Left");
    item.Top = IntProp(c, "Top");
    item.Width = IntProp(c, "Width");
    item.Height = IntProp(c, "Height");
    if (IsPublishedProp(c, "Color")) item.Color = static_cast<TColor>(GetOrdProp(c, "Color"));
    if (IsPublishedProp(c, "Visible")) item.Visible = GetBoolProp(c, "Visible");
    for (TComponent* p = c->GetParentComponent(); p && p != Root; p = p->GetParentComponent()) {
      item.Left += IntProp(p, "Left");
      item.Top += IntProp(p, "Top");
    }
    const TComponent* parent = c->GetParentComponent();
    placed.push_back({parent == Root ? nullptr : parent, c, item});
  }
  std::vector<TPictureItem> out;
  const std::function<void(const TComponent*)> stack = [&](const TComponent* parent) {
    for (const TPlaced& p : placed) {
      if (p.Parent != parent) continue;
      out.push_back(p.Item);
      stack(p.Control);
    }
  };
  stack(nullptr);
  out.insert(out.end(), tiles.begin(), tiles.end());
  return out;
}

}  // namespace

void TDesignWindow::DrawForm() {
  TComponent* root = FSession.Root();
  const bool desktop = IsPublishedProp(root, "ClientWidth");
  const int width = IntProp(root, desktop ? "ClientWidth" : "Width");
  const int height = IntProp(root, desktop ? "ClientHeight" : "Height");
  std::string title = TextProp(root);
  if (title.empty() && IsPublishedProp(root, "Title")) title = GetPropValue(root, "Title");
  FPicture->SetPicture(title.empty() ? root->Name() : title, width, height,
                       PictureItems(FSession.Components(), root, FSelected));
}

template <class F>
void TDesignWindow::Guarded(F&& f) {
  try {
    f();
  } catch (const Exception& e) {
    SetStatus(e.Message());
    ShowMessage(e.Message(), "Kalvo Design");
  }
}

TDesignWindow::TDesignWindow(TDesignSession& Session)
    : FSession(Session), FForm(new TForm(nullptr)) {
  TForm& f = *FForm;
  f.SetName("DesignWindow");
  f.SetCaption("Kalvo Design - " + FSession.FileName());
  f.SetClientWidth(1480);
  f.SetClientHeight(640);
  f.Font()->SetName("DejaVu Sans");
  f.Font()->SetHeight(-12);

  auto* menu = new TMainMenu(&f);
  auto* file = new TMenuItem(nullptr);
  file->SetCaption("&File");
  menu->Items()->Add(file);
  auto* save = new TMenuItem(nullptr);
  save->SetCaption("&Save");
  save->SetShortCut("Ctrl+S");
  save->SetOnClick([this](TObject*) { Guarded([&] { Save(); }); });
  file->Add(save);
  auto* quit = new TMenuItem(nullptr);
  quit->SetCaption("E&xit");
  quit->SetOnClick([this](TObject*) { FForm->Close(); });
  file->Add(quit);
  f.SetMenu(menu);
  // Esc, the close box and File/Exit all ask here first.
  f.SetOnCloseQuery([this](TObject*, bool& CanClose) { CanClose = ConfirmClose(); });

  auto* left = new TPanel(&f);
  left->SetParent(&f);
  left->SetWidth(220);
  left->SetAlign(TAlign::Left);
  auto* paletteTitle = new TLabel(&f);
  paletteTitle->SetParent(left);
  paletteTitle->SetBounds(8, 6, 200, 16);
  paletteTitle->SetCaption("Component palette");
  paletteTitle->Font()->SetStyle({TDesktopFontStyle::Bold});
  FPaletteImages = new TImageList(&f);
  FPaletteImages->SetWidth(24);
  FPaletteImages->SetHeight(24);
  FPalette = new TTreeView(&f);
  FPalette->SetName("tvPalette");
  FPalette->SetParent(left);
  FPalette->SetBounds(8, 26, 206, 548);
  FPalette->SetImages(FPaletteImages);
  FPalette->SetOnDblClick([this](TObject*) { Guarded([&] { PlaceSelected(); }); });
  auto* place = new TButton(&f);
  place->SetName("btPlace");
  place->SetParent(left);
  place->SetBounds(8, 580, 206, 26);
  place->SetCaption("Place on the form");
  place->SetOnClick([this](TObject*) { Guarded([&] { PlaceSelected(); }); });

  auto* middle = new TPanel(&f);
  middle->SetParent(&f);
  middle->SetWidth(260);
  middle->SetAlign(TAlign::Left);
  auto* componentsTitle = new TLabel(&f);
  componentsTitle->SetParent(middle);
  componentsTitle->SetBounds(8, 6, 240, 16);
  componentsTitle->SetCaption("Components of " + FSession.Root()->Name());
  componentsTitle->Font()->SetStyle({TDesktopFontStyle::Bold});
  FComponentMenu = new TPopupMenu(&f);
  FComponentMenu->SetOnPopup([this](TObject*) {
    FComponentMenu->Items()->Clear();
    if (!FSelected) return;
    auto editor = CreateComponentEditor(DesignRegistry(), FSelected, &FSession.Designer());
    for (int i = 0; i < editor->GetVerbCount(); ++i) {
      auto* item = new TMenuItem(nullptr);
      item->SetCaption(editor->GetVerb(i));
      item->SetOnClick([this, i](TObject*) {
        Guarded([&] {
          CreateComponentEditor(DesignRegistry(), FSelected, &FSession.Designer())->ExecuteVerb(i);
          Inspect(FSelected);
        });
      });
      FComponentMenu->Items()->Add(item);
    }
    if (FSelected == FSession.Root()) return;
    auto* remove = new TMenuItem(nullptr);
    remove->SetCaption("Remove " + FSelected->Name());
    remove->SetOnClick([this](TObject*) { Guarded([&] { RemoveSelected(); }); });
    FComponentMenu->Items()->Add(remove);
  });
  FComponents = new TTreeView(&f);
  FComponents->SetName("tvComponents");
  FComponents->SetParent(middle);
  FComponents->SetBounds(8, 26, 246, 548);
  FComponents->SetPopupMenu(FComponentMenu);
  FComponents->SetOnChange([this](TObject*) {
    if (FFilling) return;
    TTreeNode* n = FComponents->Selected();
    Inspect(n ? FSession.Find(n->Data) : nullptr);
  });
  auto* remove = new TButton(&f);
  remove->SetName("btRemove");
  remove->SetParent(middle);
  remove->SetBounds(8, 580, 246, 26);
  remove->SetCaption("Remove from the form");
  remove->SetOnClick([this](TObject*) { Guarded([&] { RemoveSelected(); }); });
  FComponents->SetOnDblClick([this](TObject*) {
    if (!FSelected) return;
    Guarded([&] {
      CreateComponentEditor(DesignRegistry(), FSelected, &FSession.Designer())->Edit();
      Inspect(FSelected);
    });
  });

  auto* right = new TPanel(&f);
  right->SetParent(&f);
  right->SetWidth(520);
  right->SetAlign(TAlign::Left);
  FInspectorTitle = new TLabel(&f);
  FInspectorTitle->SetParent(right);
  FInspectorTitle->SetBounds(8, 6, 480, 16);
  FInspectorTitle->SetCaption("Object inspector");
  FInspectorTitle->Font()->SetStyle({TDesktopFontStyle::Bold});
  FInspector = new TScrollBox(&f);
  FInspector->SetParent(right);
  FInspector->SetBounds(8, 26, 504, 560);
  FStatus = new TLabel(&f);
  FStatus->SetParent(right);
  FStatus->SetBounds(8, 594, 504, 16);

  auto* pictured = new TPanel(&f);
  pictured->SetParent(&f);
  pictured->SetAlign(TAlign::Client);
  auto* pictureTitle = new TLabel(&f);
  pictureTitle->SetParent(pictured);
  pictureTitle->SetBounds(8, 6, 440, 16);
  pictureTitle->SetCaption("The form");
  pictureTitle->Font()->SetStyle({TDesktopFontStyle::Bold});
  FPicture = new TFormPicture(&f);
  FPicture->SetName("pcForm");
  FPicture->SetParent(pictured);
  FPicture->SetBounds(8, 26, 444, 580);
  FPicture->OnPick = [this](const std::string& Name) { Guarded([&] { SelectComponent(Name); }); };

  FSession.Designer().OnModified = [this] {
    SetStatus("Modified (File/Save writes the form file)");
    DrawForm();
  };
  FillPalette();
  FillComponents();
  DrawForm();
  SetStatus("Opened " + FSession.FileName());
}

TDesignWindow::~TDesignWindow() {
  *FAlive = false;
  FSession.Designer().OnModified = nullptr;
}

void TDesignWindow::FillPalette() {
  const TResource* fallback = FindResource("IW_GFX_component");
  for (const TPalettePage& page : DesignRegistry().Palette()) {
    TTreeNode* pageNode = FPalette->Items()->Add(nullptr, page.Name);
    for (const TClassInfo* c : page.Components) {
      TTreeNode* n = FPalette->Items()->AddChild(pageNode, c->Name);
      // A component's palette bitmap is the resource named after its class in upper case.
      const TResource* bitmap = FindResource(UpperCase(c->Name));
      if (!bitmap) bitmap = fallback;
      if (bitmap) {
        int index = FPaletteImages->Add(bitmap->Data);
        n->SetImageIndex(index);
        n->SetSelectedIndex(index);
      }
    }
  }
  FPalette->SetImages(FPaletteImages);
  FPalette->FullExpand();
}

void TDesignWindow::FillComponents() {
  FFilling = true;
  FComponents->Items()->Clear();
  FFilling = false;
  TTreeNode* root =
      FComponents->Items()->Add(nullptr, FSession.Root()->Name() + ": " + FSession.RootClassName());
  root->Data = FSession.Root()->Name();
  for (TComponent* c : FSession.Components()) {
    if (c->Name().empty()) continue;
    TTreeNode* n = FComponents->Items()->AddChild(root, c->Name() + ": " + c->ClassName());
    n->Data = c->Name();
  }
  FComponents->FullExpand();
}

void TDesignWindow::SelectComponent(const std::string& Name) {
  TComponent* c = FSession.Find(Name);
  for (int i = 0; i < FComponents->Items()->Count(); ++i) {
    TTreeNode* n = FComponents->Items()->Item(i);
    if (n->Data == c->Name()) {
      FComponents->Select(n);
      Inspect(c);
      return;
    }
  }
}

void TDesignWindow::Inspect(TComponent* Component) {
  const bool sameComponent = Component == FSelected;
  FSelected = Component;
  // The keyboard stays where the developer left it (Tab moved it to the next row): the row of
  // the same name gets it back once rebuilt. Meanwhile the inspector holds it, so that deleting
  // the focused row does not walk the focus through rows that are about to go.
  std::string focused;
  for (TControl* row : FRows)
    if (row->Focused()) focused = row->Name();
  if (!focused.empty()) FInspector->SetFocus();
  for (TControl* row : FRows) delete row;
  FRows.clear();
  FRowTexts.clear();
  if (!sameComponent) focused.clear();
  DrawForm();
  if (!Component) {
    FInspectorTitle->SetCaption("Object inspector");
    return;
  }
  FSession.Designer().SetSelection({Component});
  FInspectorTitle->SetCaption("Object inspector: " + Component->Name() + " (" +
                              Component->ClassName() + ")");
  int top = 2;
  for (const std::string& path : PropertyPaths(Component)) {
    AddRow(path, top);
    top += kRowHeight + 2;
  }
  FInspector->SetContentHeight(top + 4);
  if (!focused.empty())
    if (auto* row = dynamic_cast<TControl*>(FForm->FindComponent(focused))) row->SetFocus();
}

void TDesignWindow::AddRow(const std::string& Path, int Top) {
  auto editor = CreatePropertyEditor(DesignRegistry(), &FSession.Designer(), {FSelected}, Path);
  const TPropertyAttributes attrs = editor->GetAttributes();
  std::string shown;
  try {
    shown = editor->GetValue();
  } catch (const Exception& e) {
    shown = "(" + e.Message() + ")";
  }
  FRowTexts.emplace_back(Path, shown);
  const int depth = static_cast<int>(std::count(Path.begin(), Path.end(), '.'));
  // Rows are named after their path (row_, name_, edit_ and the path with "_" for "."), so that
  // a test can find and work them.
  std::string id = Path;
  std::replace(id.begin(), id.end(), '.', '_');

  auto* name = new TLabel(FForm.get());
  name->SetParent(FInspector);
  name->SetAutoSize(false);
  name->SetBounds(4 + depth * 12, Top + 3, kNameWidth - depth * 12, kRowHeight - 4);
  name->SetCaption(Path.substr(Path.rfind('.') == std::string::npos ? 0 : Path.rfind('.') + 1));
  name->SetHint(Path);
  name->SetName("name_" + id);
  FRows.push_back(name);

  const bool dialog = attrs.Contains(paDialog);
  const int valueWidth = dialog ? kValueWidth - 26 : kValueWidth;
  if (attrs.Contains(paValueList)) {
    auto* combo = new TComboBox(FForm.get());
    combo->SetName("row_" + id);
    combo->SetParent(FInspector);
    combo->SetBounds(kNameWidth + 4, Top, valueWidth, kRowHeight);
    std::vector<std::string> values;
    try {
      editor->GetValues([&](const std::string& v) { values.push_back(v); });
    } catch (const Exception& e) {
      combo->SetHint(e.Message());
    }
    if (attrs.Contains(paSortList)) std::sort(values.begin(), values.end());
    for (const std::string& v : values) combo->Items()->Add(v);
    combo->ItemsChanged();
    combo->SetText(shown);
    combo->SetOnSelect([this, combo, Path](TObject*) { SetProperty(Path, combo->Text()); });
    FRows.push_back(combo);
  } else {
    auto* edit = new TEdit(FForm.get());
    edit->SetName("row_" + id);
    edit->SetParent(FInspector);
    edit->SetBounds(kNameWidth + 4, Top, valueWidth, kRowHeight);
    edit->SetText(shown);
    edit->SetReadOnly(attrs.Contains(paReadOnly));
    if (!attrs.Contains(paReadOnly))
      edit->SetOnExit([this, edit, Path, shown](TObject*) {
        if (edit->Text() != shown) SetProperty(Path, edit->Text());
      });
    FRows.push_back(edit);
  }
  if (dialog) {
    auto* ellipsis = new TButton(FForm.get());
    ellipsis->SetName("edit_" + id);
    ellipsis->SetParent(FInspector);
    ellipsis->SetBounds(kNameWidth + 4 + valueWidth + 2, Top, 24, kRowHeight);
    ellipsis->SetCaption("...");
    ellipsis->SetOnClick([this, Path](TObject*) { EditProperty(Path); });
    FRows.push_back(ellipsis);
  }
}

void TDesignWindow::SetProperty(const std::string& Path, const std::string& Text) {
  Guarded([&] {
    CreatePropertyEditor(DesignRegistry(), &FSession.Designer(), {FSelected}, Path)->SetValue(Text);
  });
  // The row whose event called us is among those rebuilt: rebuild once its event is over.
  PostToEventLoop([this, alive = FAlive] {
    if (*alive) Inspect(FSelected);
  });
}

void TDesignWindow::EditProperty(const std::string& Path) {
  Guarded([&] {
    CreatePropertyEditor(DesignRegistry(), &FSession.Designer(), {FSelected}, Path)->Edit();
  });
}

void TDesignWindow::Place(const std::string& ClassName) {
  const TClassInfo* cls = TClassRegistry::Find(ClassName);
  if (!cls) throw Exception("Class " + ClassName + " not found");
  TComponent* made = FSession.Place(*cls);
  FillComponents();
  SelectComponent(made->Name());
  SetStatus("Placed " + made->Name() + " (" + ClassName + ")");
}

void TDesignWindow::PlaceSelected() {
  TTreeNode* n = FPalette->Selected();
  if (!n || !n->Parent()) throw Exception("Pick a component in the palette first.");
  Place(n->Text());
}

void TDesignWindow::RemoveSelected() {
  if (!FSelected || FSelected == FSession.Root())
    throw Exception("Pick a component of the form to remove.");
  const std::string name = FSelected->Name();
  Inspect(nullptr);
  FSession.Remove(FSession.Find(name));
  FillComponents();
  DrawForm();
  SetStatus("Removed " + name);
}

bool TDesignWindow::ConfirmClose() {
  if (!FSession.Designer().IsModified()) return true;
  const int answer =
      MessageChoice("Save the changes to " + FSession.FileName() + "?", "Kalvo Design",
                    {{"btnSave", "&Save", mrYes},
                     {"btnDiscard", "&Discard", mrNo},
                     {"btnCancel", "Cancel", mrCancel}});
  if (answer == mrNo) return true;
  if (answer != mrYes) return false;
  bool saved = false;
  // A file that can't be written keeps the window open with the changes in it.
  Guarded([&] {
    Save();
    saved = true;
  });
  return saved;
}

bool TDesignWindow::Save() {
  if (!FSession.Designer().IsModified()) {
    SetStatus("No changes to save");
    return false;
  }
  FSession.Save();
  SetStatus("Saved " + FSession.FileName());
  return true;
}

std::vector<std::pair<std::string, std::string>> TDesignWindow::InspectorRows() const {
  return FRowTexts;
}

const std::string& TDesignWindow::Status() const { return FStatus->Caption(); }

void TDesignWindow::SetStatus(const std::string& Text) { FStatus->SetCaption(Text); }
