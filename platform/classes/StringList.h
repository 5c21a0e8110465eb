// SPDX-License-Identifier: Apache-2.0
// TStringList: an ordered list of strings with text and comma forms, sorting and look-up.
#pragma once

#include <string>
#include <vector>

#include <kalvo/platform/classes/Object.h>

class TStringList : public TPersistent {
  KALVO_CLASS(TStringList, TPersistent)

  TStringList() = default;
  void Assign(const TPersistent* Source) override;

  int Count() const { return static_cast<int>(FItems.size()); }
  // EListError "List index out of bounds (<i>)" outside 0..Count()-1.
  const std::string& Strings(int index) const;
  void SetStrings(int index, const std::string& value);
  const std::string& operator[](int index) const { return Strings(index); }

  // Adds at the end, or at the sorted position when Sorted; returns the index.
  int Add(const std::string& s);
  void Insert(int index, const std::string& s);  // EListError when Sorted or out of bounds
  void Delete(int index);
  void Clear() { FItems.clear(); }
  // -1 when absent; compares by CaseSensitive (ASCII case folding otherwise).
  int IndexOf(const std::string& s) const;

  // Lines each ended by "\n"; SetText splits at "\n", "\r\n" or "\r".
  std::string Text() const;
  void SetText(const std::string& value);
  // Items separated by ","; an item with a space, comma or quote is double-quoted ("" inside).
  std::string CommaText() const;
  void SetCommaText(const std::string& value);
  // Items joined by Delimiter with no quoting.
  std::string DelimitedText(const std::string& delimiter) const;

  bool Sorted() const { return FSorted; }
  void SetSorted(bool value);  // sorting on when set
  bool CaseSensitive() const { return FCaseSensitive; }
  void SetCaseSensitive(bool value);  // re-sorts when Sorted
  void Sort();

  const std::vector<std::string>& Items() const { return FItems; }
  friend bool operator==(const TStringList& a, const TStringList& b) {
    return a.FItems == b.FItems;
  }

 private:
  int Compare(const std::string& a, const std::string& b) const;
  std::vector<std::string> FItems;
  bool FSorted = false;
  bool FCaseSensitive = false;
};

// ASCII-only case helpers used wherever names compare "without regard to case".
std::string LowerCase(std::string s);
bool SameText(std::string_view a, std::string_view b);
