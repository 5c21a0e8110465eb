// SPDX-License-Identifier: Apache-2.0
// TIWGrid, a table of text rows under column headers: a list whose entries have fields of their
// own (the audit log), with one column the user can sort by.
//
// Contracts: cells and captions are plain text, escaped where they enter the page. The sort
// header is a button inside the table; pressing it sends the grid a "sort" event, which flips
// SortDescending and calls OnSort (the page reads its rows again in that order). The grid is a
// scrolling region of its own, reachable with the keyboard and named by its Caption.
#pragma once

#include <string>
#include <vector>

#include <kalvo/platform/classes/StringList.h>
#include <kalvo/platform/web/Control.h>

class TIWGrid : public TIWControl {
  KALVO_CLASS(TIWGrid, TIWControl)

  explicit TIWGrid(TComponent* AOwner) : TIWControl(AOwner) {}
  void Render(TIWRenderContext& ctx, std::string& out) override;
  bool HandlesEvent(const std::string& type) const override;
  void DispatchEvent(const std::string& type, TIWTreeViewItem* item, TStringList* params) override;

  // --- published
  // The table's name, for assistive technology (the page's header names it for sighted users).
  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& v) { FCaption = v; }
  // One header caption a line.
  TStringList* Columns() const { return const_cast<TStringList*>(&FColumns); }
  // The column a user can sort by, -1 (default) for none; its order as the rows are given.
  int SortColumn() const { return FSortColumn; }
  void SetSortColumn(int v) { FSortColumn = v; }
  bool SortDescending() const { return FSortDescending; }  // default True
  void SetSortDescending(bool v) { FSortDescending = v; }
  const TNotifyEvent& OnSort() const { return FOnSort; }
  void SetOnSort(TNotifyEvent v) { FOnSort = std::move(v); }

  // --- rows (not published: data)
  void Clear() { FRows.clear(); }
  // A row with one text per column; missing cells are empty, extra ones are not shown.
  void AddRow(std::vector<std::string> Cells) { FRows.push_back(std::move(Cells)); }
  int RowCount() const { return static_cast<int>(FRows.size()); }
  // EListError "List index out of bounds (<i>)" for a row or column beyond the grid.
  const std::string& Cell(int Row, int Column) const;

 private:
  std::string FCaption;
  TStringList FColumns;
  int FSortColumn = -1;
  bool FSortDescending = true;
  TNotifyEvent FOnSort;
  std::vector<std::vector<std::string>> FRows;
};
