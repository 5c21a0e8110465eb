// SPDX-License-Identifier: Apache-2.0
// Form files: reading into components, binding, writing back, and the errors of bad files.
#include <gtest/gtest.h>

#include "tests/classes/TestClasses.h"
#include <kalvo/platform/classes/Exceptions.h>
#include <kalvo/platform/classes/FormFile.h>
#include <kalvo/platform/classes/Resources.h>

namespace {

// In the writer's layout, so it must come back byte for byte.
const char* const kNormalForm = R"(object TestForm: TTestForm
  Title = 'It''s a '#13#10'test'
  OnCreate = FormCreate
  object btOK: TTestButton
    Tag = -3
    Caption = 'OK'
    Enabled = True
    Left = 581
    Ratio = 0.5
    Align = taClient
    Styles = [tsBold, tsUnderline]
    Color = clBtnFace
    Font.Name = 'Arial'
    Font.Size = 10
    Font.Style = [tsItalic]
    Lines.Strings = (
      'first'
      'Grüße, ''Welt'' — 日本')
    Columns = <
      item
        Caption = 'Name'
      end
      item
        Caption = 'Größe'
        Width = 120
      end>
    Buddy = edName
    OnClick = btOKClick
    Default = True
    object edName: TTestControl
      Color = $00F8E4D5
      OnRename = edNameRename
    end
  end
  object lbLoose: TTestControl
    Visible = False
  end
end
)";

TEST(FormFile, ReadsComponentsBindsFieldsAndEventsAndResolvesReferences) {
  TTestForm form;
  ReadComponentFromText(&form, kNormalForm, "test.form");
  EXPECT_EQ(form.Name(), "TestForm");
  EXPECT_EQ(form.Title(), "It's a \r\ntest");
  ASSERT_EQ(form.ComponentCount(), 3);
  ASSERT_NE(form.btOK, nullptr);
  ASSERT_NE(form.edName, nullptr);
  EXPECT_EQ(form.btOK, form.FindComponent("btOK"));
  EXPECT_EQ(form.edName, form.FindComponent("edName"));
  TTestButton* ok = form.btOK;
  EXPECT_EQ(ok->Tag(), -3);
  EXPECT_EQ(ok->Left(), 581);
  EXPECT_EQ(ok->Ratio(), 0.5);
  EXPECT_EQ(ok->Align(), taClient);
  EXPECT_EQ(ok->Styles(), (TTestStyles{tsBold, tsUnderline}));
  EXPECT_EQ(ok->Color(), clBtnFace);
  EXPECT_EQ(ok->Font()->Name(), "Arial");
  EXPECT_EQ(ok->Font()->Size(), 10);
  EXPECT_EQ(ok->Lines()->Count(), 2);
  EXPECT_EQ(ok->Lines()->Strings(1), "Grüße, 'Welt' — 日本");
  ASSERT_EQ(ok->Columns()->Count(), 2);
  EXPECT_EQ(ok->Columns()->Items(1)->Caption(), "Größe");
  EXPECT_EQ(ok->Columns()->Items(1)->Width(), 120);
  EXPECT_EQ(ok->Columns()->Items(0)->Width(), 64);
  EXPECT_EQ(ok->Buddy(), form.edName);  // named further down: resolved after the whole file
  EXPECT_EQ(form.edName->GetParentComponent(), ok);
  EXPECT_EQ(ok->GetParentComponent(), nullptr);
  EXPECT_EQ(form.edName->Color(), static_cast<TColor>(0x00F8E4D5));

  ok->OnClick()(ok);
  form.edName->OnRename()(form.edName, "bob");
  form.OnCreate()(&form);
  EXPECT_EQ(form.Calls,
            (std::vector<std::string>{"btOKClick btOK", "edNameRename bob", "FormCreate"}));
  EXPECT_EQ(form.LoadedCount, 1);
  EXPECT_EQ(ok->LoadedCount, 1);
  EXPECT_FALSE(form.ComponentState().Contains(csLoading));
  EXPECT_FALSE(ok->ComponentState().Contains(csLoading));
  EXPECT_FALSE(ok->ComponentState().Contains(csReading));
}

TEST(FormFile, WritesBackWhatItReadInTheSameLayout) {
  std::string text = kNormalForm;
  TTestForm form;
  ReadComponentFromText(&form, text, "test.form");
  EXPECT_EQ(WriteComponentToText(&form), text);
}

TEST(FormFile, DesignReadingKeepsHandlerNamesAndTheFilesRootClass) {
  // The designed class is unknown to this program, and so are its handler methods.
  std::string text = kNormalForm;
  const std::string from = "object TestForm: TTestForm";
  text.replace(text.find(from), from.size(), "object TestForm: TDesignedElsewhere");
  const std::string handler = "OnClick = btOKClick";
  text.replace(text.find(handler), handler.size(), "OnClick = NoSuchMethod");
  TTestForm form;
  EXPECT_EQ(ReadComponentForDesign(&form, text, "design.form"), "TDesignedElsewhere");
  ASSERT_NE(form.btOK, nullptr);
  EXPECT_FALSE(form.btOK->OnClick());  // nothing bound: the designer does not run handlers
  EXPECT_EQ(form.btOK->MethodNames().at("OnClick"), "NoSuchMethod");
  EXPECT_EQ(form.MethodNames().at("OnCreate"), "FormCreate");
  EXPECT_EQ(WriteComponentForDesign(&form, "TDesignedElsewhere"), text);
  // The ordinary reader still insists on both.
  TTestForm strict;
  EXPECT_THROW(ReadComponentFromText(&strict, text, "design.form"), EReadError);
}

TEST(FormFile, WritingLeavesDefaultsOutAndNormalisesTheNotation) {
  const char* input = R"(OBJECT TestForm: TTestForm
  title = 'Line' +
    ' two'#33#$263A
  object btOK: TTestButton
    Left = $20
    Visible = True
    Enabled = False
    Caption = ''
    Color = clWindow
    Lines = ( 'a' 'b' )
    Font.Size = 8
    Font.Name = 'Tahoma'
    Styles = []
    Columns = <>
  end
End
)";
  TTestForm form;
  ReadComponentFromText(&form, input, "in.form");
  EXPECT_EQ(WriteComponentToText(&form), R"(object TestForm: TTestForm
  Title = 'Line two!☺'
  object btOK: TTestButton
    Left = 32
    Lines.Strings = (
      'a'
      'b')
  end
end
)");
}

// Found by the form-file fuzz target: an object line without a name reads, so the writer must
// write such a component in the same form ("object : TClass" would not read back).
TEST(FormFile, UnnamedComponentsAreWrittenWithTheirClassOnlyAndReadBack) {
  const std::string text = R"(object TTestForm
  object TTestControl
    Visible = False
  end
  object edName: TTestControl
  end
end
)";
  TTestForm form;
  ReadComponentFromText(&form, text, "unnamed.form");
  const std::string written = WriteComponentToText(&form);
  EXPECT_EQ(written, text);
  TTestForm again;
  ASSERT_NO_THROW(ReadComponentFromText(&again, written, "written.form"));
  EXPECT_EQ(WriteComponentToText(&again), text);
}

TEST(FormFile, AComponentCreatedInCodeIsWrittenWithItsStoredPropertiesOnly) {
  TTestForm form;
  form.SetName("Code");
  auto* c = new TTestControl(&form);
  c->SetName("edX");
  c->SetCaption("a\tb");
  c->SetRatio(1e-7);
  c->Columns()->Add();
  EXPECT_EQ(WriteComponentToText(&form), R"(object Code: TTestForm
  object edX: TTestControl
    Caption = 'a'#9'b'
    Ratio = 1e-07
    Columns = <
      item
      end>
  end
end
)");
}

TEST(FormFile, MalformedFilesRaiseErrorsNamingFileLineAndName) {
  struct Case {
    const char* what;
    const char* text;
    const char* message;
  } cases[] = {
      {"root class", "object F: TTestButton\nend\n",
       "bad.form(1): Class TTestButton does not match root TTestForm"},
      {"unknown class", "object F: TTestForm\n  object x: TNope\n  end\nend\n",
       "bad.form(2): Class TNope not found"},
      {"not a component", "object F: TTestForm\n  object x: TStringList\n  end\nend\n",
       "bad.form(2): Class TStringList is not a component"},
      {"unknown property",
       "object F: TTestForm\n  object x: TTestControl\n    Captio = 'x'\n  end\nend\n",
       "bad.form(3): Property Captio does not exist"},
      {"unknown sub-property",
       "object F: TTestForm\n  object x: TTestControl\n    Font.Sise = 3\n  end\nend\n",
       "bad.form(3): Property Font.Sise does not exist"},
      {"unknown method", "object F: TTestForm\n  OnCreate = FormDestroy\nend\n",
       "bad.form(2): Method FormDestroy does not exist"},
      {"event type", "object F: TTestForm\n  OnCreate = edNameRename\nend\n",
       "bad.form(2): Method edNameRename does not match event OnCreate"},
      {"unknown reference",
       "object F: TTestForm\n  object x: TTestControl\n    Buddy = edNope\n  end\nend\n",
       "bad.form(3): Component edNope not found"},
      {"reference to the root of another class",
       "object F: TTestForm\n  object x: TTestControl\n    Buddy = F\n  end\nend\n",
       "bad.form(3): Property Buddy needs a TTestControl, not a TTestForm"},
      {"string for integer",
       "object F: TTestForm\n  object x: TTestControl\n    Left = '12'\n  end\nend\n",
       "bad.form(3): Invalid value for property Left"},
      {"bad enumeration",
       "object F: TTestForm\n  object x: TTestControl\n    Align = taLeft\n  end\nend\n",
       "bad.form(3): Invalid value for property Align: 'taLeft' is not a valid TTestAlign value"},
      {"bad set element",
       "object F: TTestForm\n  object x: TTestControl\n    Styles = [tsBold, tsNope]\n  end\nend\n",
       "bad.form(3): Invalid value for property Styles: 'tsNope' is not a valid set element"},
      {"bad Boolean",
       "object F: TTestForm\n  object x: TTestControl\n    Enabled = Yes\n  end\nend\n",
       "bad.form(3): Invalid value for property Enabled: 'Yes' is not a valid Boolean value"},
      {"unterminated string", "object F: TTestForm\n  Title = 'abc\nend\n",
       "bad.form(2): Unterminated string"},
      {"missing equals", "object F: TTestForm\n  Title 'abc'\nend\n",
       "bad.form(2): '=' expected but found string"},
      {"missing end", "object F: TTestForm\n  Title = 'abc'\n",
       "bad.form(3): 'end' expected but found end of file"},
      {"text after the end", "object F: TTestForm\nend\nend\n",
       "bad.form(3): Expected end of file but found 'end'"},
      {"duplicate name",
       "object F: TTestForm\n  object a: TTestControl\n  end\n  object A: TTestControl\n  "
       "end\nend\n",
       "bad.form(4): A component named A already exists."},
      {"field of another class", "object F: TTestForm\n  object btOK: TTestControl\n  end\nend\n",
       "bad.form(2): Field btOK is a TTestButton, not a TTestControl"},
      {"bad number", "object F: TTestForm\n  object x: TTestControl\n    Left = 12px\n",
       "bad.form(3): Invalid number 12px"},
      {"open string list",
       "object F: TTestForm\n  object x: TTestControl\n    Lines.Strings = (\n      'a'\n  end\n",
       "bad.form(5): String expected but found 'end'"},
      {"collection without item",
       "object F: TTestForm\n  object x: TTestControl\n    Columns = < Caption = 'a' >\n",
       "bad.form(3): 'item' expected but found 'Caption'"},
      {"list for a sub-object",
       "object F: TTestForm\n  object x: TTestControl\n    Font = ( 'a' )\n  end\nend\n",
       "bad.form(3): Invalid value for property Font"},
      {"bad character code", "object F: TTestForm\n  Title = #\nend\n",
       "bad.form(2): Invalid character code #"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TTestForm form;
    try {
      ReadComponentFromText(&form, c.text, "bad.form");
      FAIL() << "no exception";
    } catch (const EReadError& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
    // Nothing half-read is left behind.
    EXPECT_EQ(form.ComponentCount(), 0);
    EXPECT_EQ(form.btOK, nullptr);
    EXPECT_FALSE(form.ComponentState().Contains(csLoading));
  }
}

TEST(FormFile, ReadsAFormEmbeddedAsAResource) {
  static const char kText[] = "object F: TTestForm\n  Title = 'from a resource'\nend\n";
  RegisterResource("TTestResourceForm", std::string_view(kText, sizeof kText - 1));
  TTestForm form;
  ReadComponentResource(&form, "ttestresourceform");
  EXPECT_EQ(form.Title(), "from a resource");
  try {
    ReadComponentResource(&form, "TNoSuchForm");
    FAIL() << "no exception";
  } catch (const EResNotFound& e) {
    EXPECT_EQ(e.Message(), "Resource TNoSuchForm not found");
  }
}

}  // namespace
