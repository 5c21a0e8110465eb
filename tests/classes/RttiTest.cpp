// SPDX-License-Identifier: Apache-2.0
// Run-time type information: classes by name, published properties, fields and methods.
#include <gtest/gtest.h>

#include "tests/classes/TestClasses.h"
#include <kalvo/platform/classes/Exceptions.h>
#include <kalvo/platform/classes/Rtti.h>

namespace {

TEST(Rtti, RegistryFindsClassesByNameWithTheirAncestry) {
  const TClassInfo* button = TClassRegistry::Find("ttestbutton");
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button, &TTestButton::StaticClassInfo());
  EXPECT_TRUE(button->InheritsFrom(TTestControl::StaticClassInfo()));
  EXPECT_TRUE(button->InheritsFrom(TComponent::StaticClassInfo()));
  EXPECT_TRUE(button->InheritsFrom(TObject::StaticClassInfo()));
  EXPECT_FALSE(TTestControl::StaticClassInfo().InheritsFrom(*button));
  EXPECT_EQ(TObject::StaticClassInfo().Parent, nullptr);
  EXPECT_EQ(TObject::StaticClassInfo().Name, "TObject");
  EXPECT_EQ(TClassRegistry::Find("TNoSuchClass"), nullptr);
  try {
    TClassRegistry::Get("TNoSuchClass");
    FAIL() << "no exception";
  } catch (const EClassNotFound& e) {
    EXPECT_EQ(e.Message(), "Class TNoSuchClass not found");
  }
  TTestForm form;
  TObject* created = button->Create(&form);
  EXPECT_EQ(created->ClassName(), "TTestButton");
  EXPECT_EQ(static_cast<TComponent*>(created)->Owner(), &form);
  EXPECT_FALSE(TCollection::StaticClassInfo().Create);  // needs an item class
}

TEST(Rtti, PropertiesAreFoundByNameIncludingInheritedOnes) {
  TTestForm form;
  auto* b = new TTestButton(&form);
  struct Case {
    const char* name;
    TTypeKind kind;
    const char* typeName;
  } cases[] = {
      {"Default", TTypeKind::tkBoolean, "Boolean"},
      {"caption", TTypeKind::tkString, "string"},
      {"LEFT", TTypeKind::tkInteger, "Integer"},
      {"Ratio", TTypeKind::tkFloat, "Double"},
      {"Align", TTypeKind::tkEnumeration, "TTestAlign"},
      {"Styles", TTypeKind::tkSet, "set"},
      {"Color", TTypeKind::tkInteger, "TColor"},
      {"Font", TTypeKind::tkClass, ""},
      {"Buddy", TTypeKind::tkComponent, ""},
      {"OnClick", TTypeKind::tkMethod, "event"},
      {"Tag", TTypeKind::tkInteger, "Integer"},
      {"Name", TTypeKind::tkString, "string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TPropInfo* p = GetPropInfo(b, c.name);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->Kind, c.kind);
    EXPECT_EQ(p->TypeName, c.typeName);
    EXPECT_TRUE(IsPublishedProp(b, c.name));
  }
  EXPECT_EQ(GetPropInfo(b, "Font")->ObjectClass().Name, "TTestFont");
  EXPECT_EQ(GetPropInfo(b, "Buddy")->ObjectClass().Name, "TTestControl");
  EXPECT_EQ(GetPropInfo(b, "RawText"), nullptr);
  EXPECT_FALSE(IsPublishedProp(&form, "Enabled"));

  // A redeclared property replaces the ancestor's in place; the own one comes after.
  std::vector<std::string> names;
  for (const TPropInfo* p : b->ClassInfo().AllProperties()) names.push_back(p->Name);
  EXPECT_EQ(names,
            (std::vector<std::string>{"Name", "Tag", "Caption", "Enabled", "Visible", "Left",
                                      "Ratio", "Align", "Styles", "Color", "Font", "Lines",
                                      "Columns", "Buddy", "OnClick", "OnRename", "Default"}));
  EXPECT_EQ(*GetPropInfo(b, "Enabled")->Default, "False");
  EXPECT_EQ(*GetPropInfo(new TTestControl(&form), "Enabled")->Default, "True");
}

TEST(Rtti, ValuesReadAndWriteAsText) {
  TTestControl c(nullptr);
  struct Case {
    const char* name;
    const char* text;
    const char* readBack;
  } cases[] = {
      {"Caption", "Add 'User'", "Add 'User'"},
      {"Enabled", "false", "False"},
      {"Left", "-12", "-12"},
      {"Left", "$10", "16"},
      {"Ratio", "0.25", "0.25"},
      {"Align", "taClient", "taClient"},
      {"Styles", "[tsItalic, tsBold]", "[tsBold,tsItalic]"},
      {"Styles", "[]", "[]"},
      {"Color", "clBlue", "clBlue"},
      {"Color", "$00F8E4D5", "$00F8E4D5"},
      {"Color", "255", "clRed"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.name) + " = " + k.text);
    SetPropValue(&c, k.name, k.text);
    EXPECT_EQ(GetPropValue(&c, k.name), k.readBack);
  }
  EXPECT_EQ(c.Color(), clRed);
}

TEST(Rtti, BadValuesAndNamesRaiseExactMessages) {
  TTestControl c(nullptr);
  struct Case {
    const char* name;
    const char* text;
    const char* message;
  } cases[] = {
      {"Left", "12px", "'12px' is not a valid integer value"},
      {"Left", "99999999999", "'99999999999' is out of range"},
      {"Enabled", "yes", "'yes' is not a valid Boolean value"},
      {"Align", "taLeft", "'taLeft' is not a valid TTestAlign value"},
      {"Styles", "[tsBold,tsStrike]", "'tsStrike' is not a valid set element"},
      {"Color", "clPink", "'clPink' is not a valid colour"},
      {"Ratio", "one", "'one' is not a valid floating point value"},
      {"Missing", "1", "Property Missing does not exist"},
      {"Font", "x", "Property Font is not a simple value"},
      {"OnClick", "NoSuchHandler", "Method NoSuchHandler does not exist"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    try {
      SetPropValue(&c, k.name, k.text);
      FAIL() << "no exception";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), k.message);
    }
  }
}

TEST(Rtti, OrdinalBooleanAndObjectAccess) {
  TTestForm form;
  auto* c = new TTestControl(&form);
  auto* other = new TTestButton(&form);
  other->SetName("btOther");
  SetOrdProp(c, "Align", 2);
  EXPECT_EQ(c->Align(), taClient);
  EXPECT_EQ(GetOrdProp(c, "Align"), 2);
  SetOrdProp(c, "Styles", 0b101);
  EXPECT_EQ(GetPropValue(c, "Styles"), "[tsBold,tsUnderline]");
  SetOrdProp(c, "Color", clNavy);
  EXPECT_EQ(GetPropValue(c, "Color"), "clNavy");
  EXPECT_EQ(GetOrdProp(c, "Color"), clNavy);
  SetBoolProp(c, "Visible", false);
  EXPECT_FALSE(GetBoolProp(c, "Visible"));
  EXPECT_EQ(GetObjectProp(c, "Font"), c->Font());
  SetObjectProp(c, "Buddy", other);
  EXPECT_EQ(c->Buddy(), other);
  EXPECT_EQ(GetPropValue(c, "Buddy"), "btOther");
  SetPropValue(c, "Buddy", "");
  EXPECT_EQ(c->Buddy(), nullptr);
  SetPropValue(c, "Buddy", "BTOTHER");
  EXPECT_EQ(c->Buddy(), other);
  try {
    SetObjectProp(c, "Buddy", &form);
    FAIL() << "no exception";
  } catch (const EInvalidCast& e) {
    EXPECT_EQ(e.Message(), "Property Buddy needs a TTestControl, not a TTestForm");
  }
  try {
    GetBoolProp(c, "Left");
    FAIL() << "no exception";
  } catch (const EPropertyError& e) {
    EXPECT_EQ(e.Message(), "Property Left is not Boolean");
  }
}

TEST(Rtti, EventsBindToPublishedMethodsByName) {
  TTestForm form;
  auto* c = new TTestControl(&form);
  c->SetName("edName");
  SetMethodProp(c, "OnClick", &form, "BTOKCLICK");
  ASSERT_TRUE(c->OnClick());
  c->OnClick()(c);
  EXPECT_EQ(form.Calls, (std::vector<std::string>{"btOKClick edName"}));
  EXPECT_EQ(GetPropValue(c, "OnClick"), "btOKClick");
  SetPropValue(c, "OnRename", "edNameRename");  // methods of the owner
  c->OnRename()(c, "x");
  EXPECT_EQ(form.Calls.back(), "edNameRename x");
  try {
    SetMethodProp(c, "OnClick", &form, "edNameRename");
    FAIL() << "no exception";
  } catch (const EPropertyError& e) {
    EXPECT_EQ(e.Message(), "Method edNameRename does not match event OnClick");
  }
  SetMethodProp(c, "OnClick", &form, "");
  EXPECT_FALSE(c->OnClick());
  EXPECT_EQ(c->MethodNames().count("OnClick"), 0u);

  const TFieldInfo* f = form.ClassInfo().FindField("BTOK");
  ASSERT_NE(f, nullptr);
  try {
    f->Set(&form, c);
    FAIL() << "no exception";
  } catch (const EInvalidCast& e) {
    EXPECT_EQ(e.Message(), "Field btOK is a TTestButton, not a TTestControl");
  }
  auto* b = new TTestButton(&form);
  f->Set(&form, b);
  EXPECT_EQ(form.btOK, b);
}

TEST(Rtti, StoredPropertiesAreThoseThatDifferFromTheirDefault) {
  TTestForm form;
  auto* b = new TTestButton(&form);
  auto stored = [&](const char* name) { return IsStoredProp(b, *GetPropInfo(b, name)); };
  struct Case {
    const char* name;
    bool stored;
  } fresh[] = {{"Caption", false}, {"Enabled", true}, {"Visible", false}, {"Left", false},
               {"Color", false},   {"Buddy", false},  {"OnClick", false}, {"Font", true},
               {"Default", false}, {"Styles", false}};
  for (const auto& c : fresh) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(stored(c.name), c.stored);
  }
  b->SetEnabled(false);  // the button's own default
  b->SetCaption("OK");
  b->SetColor(clWhite);
  b->SetBuddy(b);
  b->SetOnClick([](TObject*) {});
  EXPECT_FALSE(stored("Enabled"));
  EXPECT_TRUE(stored("Caption"));
  EXPECT_TRUE(stored("Color"));
  EXPECT_TRUE(stored("Buddy"));
  EXPECT_TRUE(stored("OnClick"));
  b->SetBuddy(nullptr);
}

TEST(Rtti, EnumAndTextHelpers) {
  EXPECT_EQ(EnumToText(taTop), "taTop");
  EXPECT_EQ(EnumFromText<TTestAlign>("taClient"), taClient);
  try {
    EnumToText(static_cast<TTestAlign>(7));
    FAIL() << "no exception";
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "Invalid enumeration value 7");
  }
  EXPECT_EQ(ColorToHTML(clBlue), "#0000FF");
  EXPECT_EQ(ColorToHTML(static_cast<TColor>(0x00F8E4D5)), "#D5E4F8");
  EXPECT_EQ(ColorToHTML(clBtnFace), "#F0F0F0");
  EXPECT_EQ(ColorToHTML(clNone), "");
  EXPECT_EQ(ColorToText(clBtnFace), "clBtnFace");
  EXPECT_EQ(ColorFromText("clbtnface"), clBtnFace);
}

}  // namespace
