// SPDX-License-Identifier: Apache-2.0
// The design host: registration with most-specific match, the base property editors, component
// editors, and property paths into owned sub-objects.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <kalvo/platform/classes/Publish.h>
#include <kalvo/platform/ide/Designer.h>
#include <kalvo/platform/ide/Registry.h>

class TIdeSub : public TPersistent {
  KALVO_CLASS(TIdeSub, TPersistent)
  const std::string& Field() const { return FField; }
  void SetField(const std::string& v) { FField = v; }

 private:
  std::string FField;
};
KALVO_PUBLISH(TIdeSub) { c.Property("Field", &TIdeSub::Field, &TIdeSub::SetField); }

class TIdeBase : public TComponent {
  KALVO_CLASS(TIdeBase, TComponent)
  explicit TIdeBase(TComponent* AOwner) : TComponent(AOwner) {}
  ~TIdeBase() override { delete FSub; }
  const std::string& Text() const { return FText; }
  void SetText(const std::string& v) { FText = v; }
  const std::string& Other() const { return FOther; }
  void SetOther(const std::string& v) { FOther = v; }
  TIdeSub* Sub() const { return FSub; }
  TIdeBase* Link() const { return FLink; }
  void SetLink(TIdeBase* v) { FLink = v; }

 private:
  std::string FText, FOther;
  TIdeSub* FSub = new TIdeSub;
  TIdeBase* FLink = nullptr;
};
KALVO_PUBLISH(TIdeBase) {
  c.Property("Text", &TIdeBase::Text, &TIdeBase::SetText);
  c.Property("Other", &TIdeBase::Other, &TIdeBase::SetOther);
  c.Property("Sub", &TIdeBase::Sub);
  c.Property("Link", &TIdeBase::Link, &TIdeBase::SetLink);
}

class TIdeDerived : public TIdeBase {
  KALVO_CLASS(TIdeDerived, TIdeBase)
  explicit TIdeDerived(TComponent* AOwner) : TIdeBase(AOwner) {}
};
KALVO_PUBLISH(TIdeDerived) {}

class TIdeMore : public TIdeDerived {
  KALVO_CLASS(TIdeMore, TIdeDerived)
  explicit TIdeMore(TComponent* AOwner) : TIdeDerived(AOwner) {}
};
KALVO_PUBLISH(TIdeMore) {}

namespace {

template <int N>
class TMarkEditor : public TStringProperty {
 public:
  using TStringProperty::TStringProperty;
  std::string GetValue() override { return "editor " + std::to_string(N); }
};

std::string EditorName(const TDesignRegistry& r, const TClassInfo& cls, const char* prop) {
  return r.PropertyEditorFor(cls, *cls.FindProperty(prop)).Name;
}

TEST(DesignRegistry, TheMostSpecificPropertyRegistrationWins) {
  TDesignRegistry r;
  r.RegisterPropertyEditor("string", nullptr, "",
                           PropertyEditorClass<TMarkEditor<1>>("any string"));
  r.RegisterPropertyEditor("string", &TIdeBase::StaticClassInfo(), "",
                           PropertyEditorClass<TMarkEditor<2>>("base strings"));
  r.RegisterPropertyEditor("string", &TIdeBase::StaticClassInfo(), "Text",
                           PropertyEditorClass<TMarkEditor<3>>("base Text"));
  r.RegisterPropertyEditor("string", &TIdeDerived::StaticClassInfo(), "Other",
                           PropertyEditorClass<TMarkEditor<4>>("derived Other"));
  struct TCase {
    const TClassInfo& cls;
    const char* prop;
    const char* expected;
  };
  const TCase cases[] = {
      {TIdeBase::StaticClassInfo(), "Text", "base Text"},
      {TIdeBase::StaticClassInfo(), "Other", "base strings"},
      {TIdeDerived::StaticClassInfo(), "Text", "base Text"},       // covers derived classes
      {TIdeDerived::StaticClassInfo(), "Other", "derived Other"},  // more derived wins
      {TIdeMore::StaticClassInfo(), "Other", "derived Other"},
      {TIdeSub::StaticClassInfo(), "Field", "any string"},
      {TIdeBase::StaticClassInfo(), "Sub", "TClassProperty"},  // nothing registered
      {TIdeBase::StaticClassInfo(), "Link", "TComponentProperty"},
      {TIdeBase::StaticClassInfo(), "Tag", "TOrdinalProperty"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.cls.Name + "." + c.prop);
    EXPECT_EQ(EditorName(r, c.cls, c.prop), c.expected);
  }
}

TEST(DesignRegistry, NamedBeatsUnnamedOnTheSameClassAndLaterBeatsEarlier) {
  TDesignRegistry r;
  r.RegisterPropertyEditor("string", &TIdeBase::StaticClassInfo(), "text",
                           PropertyEditorClass<TMarkEditor<1>>("named, any case"));
  r.RegisterPropertyEditor("string", &TIdeBase::StaticClassInfo(), "",
                           PropertyEditorClass<TMarkEditor<2>>("unnamed, later"));
  EXPECT_EQ(EditorName(r, TIdeBase::StaticClassInfo(), "Text"), "named, any case");
  r.RegisterPropertyEditor("string", &TIdeBase::StaticClassInfo(), "Text",
                           PropertyEditorClass<TMarkEditor<3>>("named, later"));
  EXPECT_EQ(EditorName(r, TIdeBase::StaticClassInfo(), "Text"), "named, later");
  // A registration for another type covers nothing here.
  r.RegisterPropertyEditor("Integer", &TIdeMore::StaticClassInfo(), "Text",
                           PropertyEditorClass<TMarkEditor<4>>("wrong type"));
  EXPECT_EQ(EditorName(r, TIdeMore::StaticClassInfo(), "Text"), "named, later");
  // Class-typed properties: a registration for the declared class or an ancestor of it.
  r.RegisterPropertyEditor("TPersistent", nullptr, "",
                           PropertyEditorClass<TMarkEditor<5>>("persistent"));
  EXPECT_EQ(EditorName(r, TIdeBase::StaticClassInfo(), "Sub"), "persistent");
  r.RegisterPropertyEditor("TIdeSub", nullptr, "", PropertyEditorClass<TMarkEditor<6>>("sub"));
  EXPECT_EQ(EditorName(r, TIdeBase::StaticClassInfo(), "Sub"), "sub");
}

class TVerbEditor : public TComponentEditor {
 public:
  using TComponentEditor::TComponentEditor;
  int GetVerbCount() override { return 1; }
  std::string GetVerb(int i) override { return i == 0 ? "Do It" : ""; }
  void ExecuteVerb(int i) override { Ran.push_back(i); }
  static inline std::vector<int> Ran;
};
class TOtherEditor : public TComponentEditor {
 public:
  using TComponentEditor::TComponentEditor;
};

TEST(DesignRegistry, ComponentEditorsFollowTheClassTreeAndPalettePagesKeepOrder) {
  TDesignRegistry r;
  EXPECT_EQ(r.ComponentEditorFor(TIdeBase::StaticClassInfo()).Name, "TDefaultEditor");
  r.RegisterComponentEditor(TIdeBase::StaticClassInfo(),
                            ComponentEditorClass<TVerbEditor>("verbs"));
  r.RegisterComponentEditor(TIdeMore::StaticClassInfo(),
                            ComponentEditorClass<TOtherEditor>("other"));
  EXPECT_EQ(r.ComponentEditorFor(TIdeDerived::StaticClassInfo()).Name, "verbs");
  EXPECT_EQ(r.ComponentEditorFor(TIdeMore::StaticClassInfo()).Name, "other");
  EXPECT_EQ(r.ComponentEditorFor(TComponent::StaticClassInfo()).Name, "TDefaultEditor");

  TIdeDerived c(nullptr);
  TFormDesigner d(&c);
  TVerbEditor::Ran.clear();
  auto editor = CreateComponentEditor(r, &c, &d);
  editor->Edit();  // the base Edit runs the first verb
  EXPECT_EQ(TVerbEditor::Ran, std::vector<int>{0});

  r.RegisterComponents("Page A", {&TIdeBase::StaticClassInfo()});
  r.RegisterComponents("Page B", {&TIdeMore::StaticClassInfo()});
  r.RegisterComponents("page a", {&TIdeDerived::StaticClassInfo()});
  ASSERT_EQ(r.Palette().size(), 2u);
  EXPECT_EQ(r.Palette()[0].Name, "Page A");
  EXPECT_EQ(r.Palette()[0].Components,
            (std::vector<const TClassInfo*>{&TIdeBase::StaticClassInfo(),
                                            &TIdeDerived::StaticClassInfo()}));
}

class PropertyEditorTest : public testing::Test {
 protected:
  TIdeBase root{nullptr};
  TIdeBase* a = new TIdeBase(&root);
  TIdeBase* b = new TIdeBase(&root);
  TFormDesigner designer{&root};
  TDesignRegistry registry;
  void SetUp() override {
    a->SetName("A");
    b->SetName("B");
  }
};

TEST_F(PropertyEditorTest, StringPropertyReadsWritesAndComparesTheStoredTexts) {
  a->SetText("x");
  b->SetText("X");
  auto e = CreatePropertyEditor(registry, &designer, {a, b}, "Text");
  EXPECT_EQ(e->GetValue(), "x");
  EXPECT_FALSE(e->AllEqual());
  EXPECT_EQ(e->GetAttributes(), (TPropertyAttributes{paMultiSelect, paRevertable}));
  EXPECT_FALSE(designer.IsModified());
  e->SetValue("same");
  EXPECT_EQ(a->Text(), "same");
  EXPECT_EQ(b->Text(), "same");
  EXPECT_TRUE(e->AllEqual());
  EXPECT_TRUE(designer.IsModified());
}

TEST_F(PropertyEditorTest, DottedPathsReachOwnedSubObjects) {
  auto e = CreatePropertyEditor(registry, &designer, {a}, "Sub.Field");
  e->SetValue("f");
  EXPECT_EQ(a->Sub()->Field(), "f");
  EXPECT_EQ(e->GetComponent(0), a->Sub());
  auto sub = CreatePropertyEditor(registry, &designer, {a}, "Sub");
  EXPECT_EQ(sub->GetValue(), "(TIdeSub)");
  EXPECT_TRUE(sub->GetAttributes().Contains(paSubProperties));
  const char* bad[] = {"Nope", "Sub.Nope", "Text.Field", "Link.Text"};
  for (const char* path : bad) {
    SCOPED_TRACE(path);
    try {
      CreatePropertyEditor(registry, &designer, {a}, path);
      ADD_FAILURE() << "no exception";
    } catch (const EPropertyError& ex) {
      EXPECT_EQ(ex.Message(), std::string("Property ") + path + " does not exist");
    }
  }
  EXPECT_THROW(CreatePropertyEditor(registry, &designer, {}, "Text"), Exception);
  std::vector<std::string> paths = PropertyPaths(a);
  EXPECT_NE(std::find(paths.begin(), paths.end(), "Sub.Field"), paths.end());
}

TEST_F(PropertyEditorTest, ComponentReferencesOfferTheFormsFittingComponents) {
  auto e = CreatePropertyEditor(registry, &designer, {a}, "Link");
  std::vector<std::string> values;
  e->GetValues([&](const std::string& v) { values.push_back(v); });
  EXPECT_EQ(values, (std::vector<std::string>{"A", "B"}));
  e->SetValue("B");
  EXPECT_EQ(a->Link(), b);
  EXPECT_EQ(e->GetValue(), "B");
  auto* other = new TComponent(&root);
  other->SetName("Other");
  for (const char* wrong : {"Nobody", "Other"}) {
    SCOPED_TRACE(wrong);
    try {
      e->SetValue(wrong);
      FAIL() << "no exception";
    } catch (const EPropertyError& ex) {
      EXPECT_EQ(ex.Message(), std::string("Invalid property value: '") + wrong +
                                  "' names no TIdeBase of the form");
    }
    EXPECT_EQ(a->Link(), b);
  }
  e->SetValue("");
  EXPECT_EQ(a->Link(), nullptr);
}

}  // namespace
