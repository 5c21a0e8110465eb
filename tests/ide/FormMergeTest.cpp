// Saving a designed form into its own text: only the properties that changed move.
#include <gtest/gtest.h>

#include <string>

#include "platform/classes/Exceptions.h"
#include "platform/ide/FormMerge.h"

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

TEST(FormMerge, AddedOrRemovedObjectsAreRefused) {
  const std::string before = kBefore;
  const std::string removed = Replace(before, "  object Conn: TConn\n  end\n", "");
  try {
    MergeFormText(kOriginal, before, removed);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "The form's objects changed");
  }
  try {
    MergeFormText("object Main: TMain\n  Width = 1\n", before, before);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "'end' expected at line 3");
  }
}

}  // namespace
