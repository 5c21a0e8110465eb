// SPDX-License-Identifier: Apache-2.0
#include <kalvo/platform/web/FileUpload.h>

#include <kalvo/platform/classes/Publish.h>
#include <kalvo/platform/web/Html.h>
#include <kalvo/platform/web/server/RenderContext.h>

KALVO_PUBLISH(TIWFileUpload) {
  c.Property("Multiple", &TIWFileUpload::Multiple, &TIWFileUpload::SetMultiple, true);
  c.Property("Extensions", &TIWFileUpload::Extensions, &TIWFileUpload::SetExtensions);
  c.Property("ContentTypes", &TIWFileUpload::ContentTypes, &TIWFileUpload::SetContentTypes);
  c.Property("OnUpload", &TIWFileUpload::OnUpload, &TIWFileUpload::SetOnUpload);
}

namespace {
std::vector<std::string> List(const std::string& s) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i <= s.size()) {
    std::size_t e = s.find(',', i);
    if (e == std::string::npos) e = s.size();
    std::string item = LowerCase(s.substr(i, e - i));
    while (!item.empty() && item.front() == ' ') item.erase(item.begin());
    while (!item.empty() && item.back() == ' ') item.pop_back();
    if (!item.empty()) out.push_back(item);
    i = e + 1;
  }
  return out;
}
bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}
}  // namespace

bool TIWFileUpload::HandlesEvent(const std::string& type) const {
  return type == "upload" && static_cast<bool>(FOnUpload);
}

void TIWFileUpload::DispatchEvent(const std::string& type, TIWTreeViewItem*, TStringList*) {
  std::vector<TIWFormPart> files = std::move(FReceived);
  FReceived.clear();
  if (type == "upload" && FOnUpload) FOnUpload(this, files);
}

std::string TIWFileUpload::RefusalMessage(const std::vector<TIWFormPart>& files) const {
  if (files.empty()) return "No file was chosen.";
  if (!FMultiple && files.size() > 1) return "Choose one file only.";
  const std::vector<std::string> extensions = List(FExtensions), types = List(FContentTypes);
  std::string kinds;
  for (const auto& e : extensions) kinds += (kinds.empty() ? "." : ", .") + e;
  for (const TIWFormPart& f : files) {
    const std::string name = LowerCase(f.FileName);
    bool extensionOk = extensions.empty();
    for (const auto& e : extensions) extensionOk = extensionOk || EndsWith(name, "." + e);
    bool typeOk = types.empty();
    for (const auto& t : types) typeOk = typeOk || f.ContentType == t;
    if (f.FileName.empty()) return "A file without a name was refused.";
    if (!extensionOk || !typeOk)
      return "The file " + f.FileName + " was refused: only " + kinds + " files (" + FContentTypes +
             ") can be uploaded.";
  }
  return "";
}

void TIWFileUpload::Render(TIWRenderContext& ctx, std::string& out) {
  out += "<div";
  RenderOpenAttributes(ctx, out, "iw-upload", "", false);
  if (HandlesEvent("upload")) out += " data-iw-events=\"upload\"";
  out += "><input type=\"file\" id=\"";
  AppendHTMLEscaped(out, LabelTarget());
  out += "\"";
  if (FMultiple) out += " multiple";
  std::string accept;
  for (const auto& e : List(FExtensions)) accept += (accept.empty() ? "." : ",.") + e;
  for (const auto& t : List(FContentTypes)) accept += (accept.empty() ? "" : ",") + t;
  if (!accept.empty()) {
    out += " accept=\"";
    AppendHTMLEscaped(out, accept);
    out += "\"";
  }
  if (!IsEnabledOnPage()) out += " disabled";
  out += "></div>";
}
