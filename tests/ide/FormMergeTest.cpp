// SPDX-License-Identifier: Apache-2.0
// Saving a designed form into its own text: only the properties that changed move.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <kalvo/platform/classes/Exceptions.h>
#include <kalvo/platform/ide/FormMerge.h>

namespace {

// The file as a person wrote it: its own order, a default written out, hex in another spelling.
const char* const kOriginal =
    "object Main: TMain\n"
    "  Title = 'Main'\n"
    "  Width = 300\n"
    "  object Conn: TConn\n"
    "    Driver = 'sqlite'\n"
    "  end\n"
    "  object Manager: TManager\n"
    "    Users.NameField = 'name'\n"
    "    Color = $F8E4D5\n"
    "    Lines.Strings = (\n"
    "      'a'\n"
    "      'b')\n"
    "  end\n"
    "end\n";
// What the writer makes of it right after reading.
const char* const kBefore =
    "object Main: TMain\n"
    "  Width = 300\n"
    "  Title = 'Main'\n"
    "  object Conn: TConn\n"
    "  end\n"
    "  object Manager: TManager\n"
    "    Color = $00F8E4D5\n"
    "    Lines.Strings = (\n"
    "      'a'\n"
    "      'b')\n"
    "    Users.NameField = 'name'\n"
    "  end\n"
    "end\n";

std::string Replace(std::string s, const std::string& from, const std::string& to) {
  std::size_t at = s.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) s.replace(at, from.size(), to);
  return s;
}

TEST(FormMerge, UnchangedFormKeepsTheFileByteForByte) {
  EXPECT_EQ(MergeFormText(kOriginal, kBefore, kBefore), kOriginal);
}

TEST(FormMerge, OnlyTheChangedPropertiesMoveInTheFilesOwnText) {
  struct TCase {
    const char* name;
    std::string after;
    std::string expected;
  };
  const std::string original = kOriginal, before = kBefore;
  const TCase cases[] = {
      {"a value changes in place", Replace(before, "'name'", "'login'"),
       Replace(original, "'name'", "'login'")},
      {"a property set back to its default disappears",
       Replace(before, "    Users.NameField = 'name'\n", ""),
       Replace(original, "    Users.NameField = 'name'\n", "")},
      {"a new property goes after the object's last one",
       Replace(before, "  object Conn: TConn\n", "  object Conn: TConn\n    Timeout = 9\n"),
       Replace(original, "    Driver = 'sqlite'\n", "    Driver = 'sqlite'\n    Timeout = 9\n")},
      {"a property the file wrote at its default is replaced, not doubled",
       Replace(before, "  object Conn: TConn\n", "  object Conn: TConn\n    Driver = 'pg'\n"),
       Replace(original, "'sqlite'", "'pg'")},
      {"a multi-line value is replaced whole",
       Replace(before, "      'b')\n", "      'b'\n      'c')\n"),
       Replace(original, "      'b')\n", "      'b'\n      'c')\n")},
      {"an event of the root",
       Replace(before, "  Title = 'Main'\n", "  Title = 'Main'\n  OnCreate = FormCreate\n"),
       Replace(original, "  Width = 300\n", "  Width = 300\n  OnCreate = FormCreate\n")},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MergeFormText(original, before, c.after), c.expected);
  }
}

TEST(FormMerge, AddedAndRemovedObjectsMoveOnlyTheirOwnLines) {
  const std::string before = kBefore;
  struct TCase {
    const char* Name;
    std::string After, Expected;
  };
  const std::vector<TCase> cases{
      {"removed", Replace(before, "  object Conn: TConn\n  end\n", ""),
       Replace(kOriginal, "  object Conn: TConn\n    Driver = 'sqlite'\n  end\n", "")},
      {"added at the end of the root",
       Replace(before, "  end\nend\n",
               "  end\n  object Button1: TButton\n    Left = 16\n  end\nend\n"),
       Replace(kOriginal, "  end\nend\n",
               "  end\n  object Button1: TButton\n    Left = 16\n  end\nend\n")},
      {"added inside another with a property change",
       Replace(
           Replace(before, "    Users.NameField = 'name'\n  end\n",
                   "    Users.NameField = 'name'\n    object Sub: TSub\n      object Deep: TDeep\n"
                   "      end\n    end\n  end\n"),
           "  Width = 300\n", "  Width = 320\n"),
       Replace(Replace(kOriginal, "      'b')\n  end\n",
                       "      'b')\n    object Sub: TSub\n      object Deep: TDeep\n      end\n"
                       "    end\n  end\n"),
               "  Width = 300\n", "  Width = 320\n")},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(MergeFormText(kOriginal, before, c.After), c.Expected);
  }
}

TEST(FormMerge, ObjectsThatCanNotKeepTheirTextAreRefused) {
  const std::string before = kBefore;
  const std::string nested =
      "object Main: TMain\n  object Box: TBox\n    object Inner: TInner\n    end\n  end\nend\n";
  struct TCase {
    const char* Name;
    std::string Original, Before, After, Message;
  };
  const std::vector<TCase> cases{
      {"reordered", kOriginal, before,
       Replace(Replace(before, "  object Conn: TConn\n  end\n", ""), "  end\nend\n",
               "  end\n  object Conn: TConn\n  end\nend\n"),
       "The form's objects changed"},
      {"a kept object inside a removed one", nested, nested,
       "object Main: TMain\n  object Inner: TInner\n  end\nend\n", "The form's objects changed"},
      {"no form file", "object Main: TMain\n  Width = 1\n", before, before,
       "'end' expected at line 3"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    try {
      MergeFormText(c.Original, c.Before, c.After);
      FAIL() << "no exception";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), c.Message);
    }
  }
}

}  // namespace
