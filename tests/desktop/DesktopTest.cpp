// SPDX-License-Identifier: Apache-2.0
// Desktop forms: layout from a form file, the modal hook, screenshots, the tree view's
// operations and the shell opener hook. Runs offscreen.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <kalvo/platform/classes/FormFile.h>
#include <kalvo/platform/classes/Publish.h>
#include <kalvo/platform/classes/Resources.h>
#include <kalvo/platform/desktop/Desktop.h>
#include <kalvo/platform/desktop/Forms.h>
#include <kalvo/platform/desktop/TreeView.h>

class TTestDialog : public TForm {
  KALVO_CLASS(TTestDialog, TForm)

  explicit TTestDialog(TComponent* AOwner) : TForm(AOwner) { LoadForm(); }
  TLabel* lbLink = nullptr;
  TBevel* Bevel1 = nullptr;
  TButton* btnOK = nullptr;
  int Created = 0;
  std::vector<std::string> Opened;
  void FormCreate(TObject*) { ++Created; }
  void lbLinkClick(TObject*) { ShellOpen(lbLink->Caption()); }
};

KALVO_PUBLISH(TTestDialog) {
  c.Field("lbLink", &TTestDialog::lbLink);
  c.Field("Bevel1", &TTestDialog::Bevel1);
  c.Field("btnOK", &TTestDialog::btnOK);
  c.Method("FormCreate", &TTestDialog::FormCreate);
  c.Method("lbLinkClick", &TTestDialog::lbLinkClick);
}

namespace {

struct TModalHookScope {
  explicit TModalHookScope(TModalHook h) { SetModalHook(std::move(h)); }
  ~TModalHookScope() { SetModalHook({}); }
};
struct TOpenHookScope {
  explicit TOpenHookScope(std::vector<std::string>& log) {
    SetShellOpenHook([&log](const std::string& t) { log.push_back(t); });
  }
  ~TOpenHookScope() { SetShellOpenHook({}); }
};

bool IsPng(const std::string& b) {
  return b.size() > 8 && b.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0;
}

TEST(DesktopForm, LaysOutFromItsFormFileAndFiresOnCreate) {
  auto form = std::make_unique<TTestDialog>(nullptr);
  EXPECT_EQ(form->Created, 1);
  EXPECT_EQ(form->Caption(), "Test dialog");
  EXPECT_EQ(form->ClientWidth(), 240);
  EXPECT_EQ(form->ClientHeight(), 120);
  EXPECT_EQ(form->BorderStyle(), TFormBorderStyle::Dialog);
  ASSERT_NE(form->btnOK, nullptr);
  EXPECT_EQ(form->btnOK->Parent(), form.get());
  EXPECT_TRUE(form->btnOK->Default());
  EXPECT_EQ(form->DefaultButton(), form->btnOK);
  EXPECT_EQ(form->lbLink->Font()->Color(), clBlue);
  EXPECT_TRUE(form->lbLink->Font()->Style().Contains(TDesktopFontStyle::Underline));
  // The bevel follows the bottom edge across the full width.
  EXPECT_EQ(form->Bevel1->Left(), 0);
  EXPECT_EQ(form->Bevel1->Top(), 120 - 37);
  EXPECT_EQ(form->Bevel1->Width(), 240);
}

TEST(DesktopForm, WritesBackTheFileItWasReadFrom) {
  auto form = std::make_unique<TTestDialog>(nullptr);
  const TResource& r = GetResource("TTestDialog");
  std::string written = WriteComponentToText(form.get());
  EXPECT_EQ(written, std::string(r.Data));
}

TEST(DesktopForm, ModalHookAnswersAndButtonsSetTheResult) {
  struct TCase {
    const char* name;
    std::function<int(TForm&)> hook;
    int expected;
  };
  std::vector<TCase> cases{
      {"OK button clicked",
       [](TForm& f) {
         static_cast<TTestDialog&>(f).btnOK->Click();
         return mrNone;
       },
       mrOk},
      {"hook answers cancel", [](TForm&) { return mrCancel; }, mrCancel},
      {"hook's answer wins over the button",
       [](TForm& f) {
         static_cast<TTestDialog&>(f).btnOK->Click();
         return mrCancel;
       },
       mrCancel},
      {"nothing decided", [](TForm&) { return mrNone; }, mrNone},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto form = std::make_unique<TTestDialog>(nullptr);
    bool shown = false;
    TModalHookScope scope([&](TForm& f) {
      shown = f.Showing();
      EXPECT_EQ(&f, form.get());
      return c.hook(f);
    });
    EXPECT_EQ(form->ShowModal(), c.expected);
    EXPECT_TRUE(shown);
    EXPECT_FALSE(form->Showing());
  }
}

TEST(DesktopForm, AnExceptionInTheHookHidesTheFormAndPropagates) {
  auto form = std::make_unique<TTestDialog>(nullptr);
  TModalHookScope scope([](TForm&) -> int { throw Exception("boom"); });
  try {
    form->ShowModal();
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "boom");
  }
  EXPECT_FALSE(form->Showing());
}

TEST(DesktopForm, LinkLabelClickGoesThroughTheOpenerHook) {
  std::vector<std::string> opened;
  TOpenHookScope scope(opened);
  auto form = std::make_unique<TTestDialog>(nullptr);
  form->lbLink->Click();
  EXPECT_EQ(opened, std::vector<std::string>{"https://example.invalid/"});
}

TEST(DesktopForm, ScreenshotIsAPngOfTheFormAndRepeatsExactly) {
  auto form = std::make_unique<TTestDialog>(nullptr);
  std::string a = form->Screenshot();
  std::string b = form->Screenshot();
  ASSERT_TRUE(IsPng(a));
  EXPECT_EQ(a, b);
  // Width and height from the PNG header: the client area, no frame.
  auto be32 = [&](std::size_t at) {
    return (static_cast<unsigned char>(a[at]) << 24) |
           (static_cast<unsigned char>(a[at + 1]) << 16) |
           (static_cast<unsigned char>(a[at + 2]) << 8) | static_cast<unsigned char>(a[at + 3]);
  };
  EXPECT_EQ(be32(16), 240u);
  EXPECT_EQ(be32(20), 120u);
  form->lbLink->SetCaption("something else");
  EXPECT_NE(form->Screenshot(), a);
}

TEST(DesktopForm, ImagesReadEmbeddedPalettePicturesAndRefuseOthers) {
  auto form = std::make_unique<TTestDialog>(nullptr);
  auto* image = new TImage(form.get());
  image->SetParent(form.get());
  image->SetPictureResource("TTestPicture");
  EXPECT_TRUE(image->HasPicture());
  try {
    image->LoadPicture("not a picture");
    FAIL() << "no exception";
  } catch (const EInvalidGraphic& e) {
    EXPECT_EQ(e.Message(), "The picture's data is not an image format this platform reads");
  }
  EXPECT_EQ(image->PictureResource(), "TTestPicture");
  TImageList list(nullptr);
  EXPECT_EQ(list.AddResource("TTestPicture"), 0);
  EXPECT_EQ(list.Count(), 1);
}

class TreeViewTest : public testing::Test {
 protected:
  void SetUp() override {
    form = std::make_unique<TForm>(nullptr);
    tree = new TTreeView(form.get());
    tree->SetParent(form.get());
  }
  std::vector<std::string> Order() const {
    std::vector<std::string> out;
    for (int i = 0; i < tree->Items()->Count(); ++i) out.push_back(tree->Items()->Item(i)->Text());
    return out;
  }
  std::unique_ptr<TForm> form;
  TTreeView* tree = nullptr;
};

TEST_F(TreeViewTest, AddsNodesAndWalksThemByAbsoluteIndex) {
  TTreeNodes* n = tree->Items();
  EXPECT_EQ(n->GetFirstNode(), nullptr);
  TTreeNode* b = n->Add(nullptr, "Buttons");
  TTreeNode* l = n->Add(b, "Labels");
  TTreeNode* b2 = n->AddChild(b, "Button2");
  TTreeNode* b1 = n->AddChild(b, "Button1");
  n->AddChild(l, "Label1");
  EXPECT_EQ(n->GetFirstNode(), b);
  EXPECT_EQ(b->getNextSibling(), l);
  EXPECT_EQ(l->getNextSibling(), nullptr);
  EXPECT_EQ(b->getFirstChild(), b2);
  EXPECT_EQ(b2->getNextSibling(), b1);
  EXPECT_EQ(b1->Parent(), b);
  EXPECT_EQ(b1->Level(), 1);
  EXPECT_EQ(Order(),
            (std::vector<std::string>{"Buttons", "Button2", "Button1", "Labels", "Label1"}));
  EXPECT_EQ(l->AbsoluteIndex(), 3);
  EXPECT_EQ(n->Item(5), nullptr);
  EXPECT_EQ(n->Item(-1), nullptr);
  b1->SetImageIndex(3);
  b1->SetSelectedIndex(4);
  EXPECT_EQ(b1->ImageIndex(), 3);
  EXPECT_EQ(b1->SelectedIndex(), 4);
}

TEST_F(TreeViewTest, SortsEveryLevelByTextAndKeepsTheSelection) {
  TTreeNodes* n = tree->Items();
  TTreeNode* z = n->Add(nullptr, "Zeta");
  n->AddChild(z, "b");
  n->AddChild(z, "a");
  TTreeNode* alpha = n->Add(nullptr, "Alpha");
  TTreeNode* y = n->AddChild(alpha, "y");
  n->AddChild(alpha, "x");
  tree->Select(y);
  tree->AlphaSort();
  EXPECT_EQ(Order(), (std::vector<std::string>{"Alpha", "x", "y", "Zeta", "a", "b"}));
  EXPECT_EQ(tree->Selected(), y);
  EXPECT_TRUE(y->Selected());
  tree->FullExpand();
  n->Clear();
  EXPECT_EQ(tree->Selected(), nullptr);
  EXPECT_EQ(n->Count(), 0);
}

TEST_F(TreeViewTest, SelectionFromTheWidgetFiresOnChange) {
  TTreeNode* a = tree->Items()->Add(nullptr, "a");
  int changes = 0;
  tree->SetOnChange([&](TObject*) { ++changes; });
  tree->Select(a);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(tree->Selected(), a);
}

TEST(ShellOpener, OffscreenDefaultOpensNothing) {
  testing::internal::CaptureStderr();
  ShellOpen("mailto:support@example.invalid");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "offscreen: not opening mailto:support@example.invalid\n");
}

}  // namespace
