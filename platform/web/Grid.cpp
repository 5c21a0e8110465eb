// SPDX-License-Identifier: Apache-2.0
#include <kalvo/platform/web/Grid.h>

#include <kalvo/platform/classes/Exceptions.h>
#include <kalvo/platform/classes/Publish.h>
#include <kalvo/platform/web/Html.h>
#include <kalvo/platform/web/server/RenderContext.h>

KALVO_PUBLISH(TIWGrid) {
  c.Property("Caption", &TIWGrid::Caption, &TIWGrid::SetCaption);
  c.Property("Columns", &TIWGrid::Columns);
  c.Property("SortColumn", &TIWGrid::SortColumn, &TIWGrid::SetSortColumn, -1);
  c.Property("SortDescending", &TIWGrid::SortDescending, &TIWGrid::SetSortDescending, true);
  c.Property("OnSort", &TIWGrid::OnSort, &TIWGrid::SetOnSort);
}

namespace {
const std::string kNoCell;
}  // namespace

const std::string& TIWGrid::Cell(int Row, int Column) const {
  if (Row < 0 || Row >= RowCount())
    throw EListError("List index out of bounds (" + std::to_string(Row) + ")");
  if (Column < 0 || Column >= FColumns.Count())
    throw EListError("List index out of bounds (" + std::to_string(Column) + ")");
  const auto& row = FRows[static_cast<std::size_t>(Row)];
  return static_cast<std::size_t>(Column) < row.size() ? row[static_cast<std::size_t>(Column)]
                                                       : kNoCell;
}

bool TIWGrid::HandlesEvent(const std::string& type) const {
  return type == "sort" && FSortColumn >= 0 && FSortColumn < FColumns.Count() &&
         static_cast<bool>(FOnSort);
}

void TIWGrid::DispatchEvent(const std::string& type, TIWTreeViewItem*, TStringList*) {
  if (!HandlesEvent(type)) return;
  FSortDescending = !FSortDescending;
  FOnSort(this);
}

void TIWGrid::Render(TIWRenderContext& ctx, std::string& out) {
  const std::string caption = Name() + "_caption";
  // A region that scrolls must be reachable with the keyboard, and a reachable region needs a name.
  out += "<div";
  RenderOpenAttributes(ctx, out, "iw-grid", "overflow:auto;box-sizing:border-box;", false);
  if (HandlesEvent("sort")) out += " data-iw-events=\"sort\"";
  if (!IsEnabledOnPage()) out += " data-iw-disabled=\"1\"";
  out += " role=\"region\" tabindex=\"0\" aria-labelledby=\"";
  AppendHTMLEscaped(out, caption);
  out += "\"><table class=\"iw-grid-table\"><caption id=\"";
  AppendHTMLEscaped(out, caption);
  out += "\" class=\"iw-grid-caption\">";
  AppendHTMLEscaped(out, FCaption);
  out += "</caption><thead><tr>";
  const int columns = FColumns.Count();
  for (int c = 0; c < columns; ++c) {
    out += "<th scope=\"col\"";
    if (c == FSortColumn)
      out += FSortDescending ? " aria-sort=\"descending\"" : " aria-sort=\"ascending\"";
    out += ">";
    if (c == FSortColumn && HandlesEvent("sort")) {
      // The arrow shows the order; the header's aria-sort says it to a screen reader.
      out += "<button type=\"button\" class=\"iw-grid-sort\"";
      if (!IsEnabledOnPage()) out += " disabled";
      out += ">";
      AppendHTMLEscaped(out, FColumns[c]);
      out += FSortDescending ? " <span aria-hidden=\"true\">\u25BC</span>"
                             : " <span aria-hidden=\"true\">\u25B2</span>";
      out += "</button>";
    } else {
      AppendHTMLEscaped(out, FColumns[c]);
    }
    out += "</th>";
  }
  out += "</tr></thead><tbody>";
  for (const auto& row : FRows) {
    out += "<tr>";
    for (int c = 0; c < columns; ++c) {
      out += "<td>";
      if (static_cast<std::size_t>(c) < row.size())
        AppendHTMLEscaped(out, row[static_cast<std::size_t>(c)]);
      out += "</td>";
    }
    out += "</tr>";
  }
  out += "</tbody></table></div>";
}
