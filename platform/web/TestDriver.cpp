// SPDX-License-Identifier: Apache-2.0
#include <kalvo/platform/web/TestDriver.h>

#include <kalvo/platform/classes/Exceptions.h>
#include <kalvo/platform/web/PageView.h>
#include <kalvo/platform/web/TreeView.h>
#include <kalvo/platform/web/server/RenderContext.h>

using nlohmann::json;

namespace {
// The value of attribute `name` on the <body> tag of a page.
std::string BodyAttribute(const std::string& html, const std::string& name) {
  auto body = html.find("<body");
  if (body == std::string::npos) return "";
  auto end = html.find('>', body);
  std::string tag = html.substr(body, end - body);
  std::string key = " " + name + "=\"";
  auto at = tag.find(key);
  if (at == std::string::npos) return "";
  at += key.size();
  return tag.substr(at, tag.find('"', at) - at);
}
std::string Between(const std::string& s, const std::string& a, const std::string& b) {
  auto i = s.find(a);
  if (i == std::string::npos) return "";
  i += a.size();
  auto j = s.find(b, i);
  return j == std::string::npos ? "" : s.substr(i, j - i);
}
}  // namespace

std::vector<TIWTreeRow> TreeRowsIn(const std::string& html, const std::string& treeId) {
  const std::string open = "<div id=\"" + treeId + "\" class=\"iw-tree\"";
  const std::size_t at = html.find(open);
  if (at == std::string::npos) throw Exception("No tree " + treeId + " in the page");
  const std::string block = "<script type=\"application/json\" class=\"iw-tree-data\">";
  const std::size_t tagEnd = html.find('>', at);
  if (tagEnd == std::string::npos || html.compare(tagEnd + 1, block.size(), block) != 0)
    throw Exception("The tree " + treeId + " holds no data block");
  const std::size_t from = tagEnd + 1 + block.size();
  const std::size_t to = html.find("</script>", from);
  if (to == std::string::npos || html.compare(to + 9, 6, "</div>") != 0)
    throw Exception("The data block of " + treeId + " is not the tree's only content");
  const json data = json::parse(html.substr(from, to - from), nullptr, false);
  if (!data.is_object() || !data["items"].is_array() || !data["img"].is_array())
    throw Exception("The data block of " + treeId + " is not a tree's data");
  const json& img = data["img"];
  const json& items = data["items"];
  std::vector<TIWTreeRow> rows;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const json& rec = items[i];
    if (!rec.is_array() || rec.size() != 8)
      throw Exception("Item " + std::to_string(i) + " of " + treeId + " is not a record");
    TIWTreeRow row;
    row.Name = rec[0].get<std::string>();
    row.Level = rec[1].get<int>();
    row.Caption = rec[2].get<std::string>();
    row.Css = rec[3].get<std::string>();
    const int flags = rec[7].get<int>();
    row.Expanded = (flags & 1) != 0;
    row.Selected = (flags & 2) != 0;
    // A level deeper than the one before is a child of the row before; the browser reads it so.
    row.HasChildren = i + 1 < items.size() && items[i + 1][1].get<int>() > row.Level;
    if (i == 0 ? row.Level != 0 : row.Level < 0 || row.Level > rows.back().Level + 1)
      throw Exception("Item " + row.Name + " of " + treeId + " skips a level");
    const int image = (!row.HasChildren ? rec[4] : row.Expanded ? rec[5] : rec[6]).get<int>();
    if (image >= static_cast<int>(img.size()) || image < -1)
      throw Exception("Item " + row.Name + " of " + treeId + " names no image");
    if (image >= 0) {
      row.Image = img[image][0].get<std::string>();
      row.Alt = img[image][1].get<std::string>();
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

TIWTestDriver::TIWTestDriver(TIWServerController& server, std::string host)
    : FServer(server), FHost(std::move(host)) {}

TWebResponse TIWTestDriver::Get(const std::string& target) {
  TWebRequest r;
  r.Method = "GET";
  r.Target = target;
  r.Headers["host"] = FHost;
  r.PeerAddress = FPeerAddress;
  if (!FSessionId.empty()) r.Headers["cookie"] = std::string(kIWSessionCookie) + "=" + FSessionId;
  TWebResponse a = FServer.Handle(r);
  TakeCookie(a);
  FLastStatus = a.Status;
  return a;
}

void TIWTestDriver::TakeCookie(const TWebResponse& r) {
  for (const auto& [k, v] : r.Headers)
    if (SameText(k, "Set-Cookie")) {
      std::string prefix = std::string(kIWSessionCookie) + "=";
      if (v.rfind(prefix, 0) == 0)
        FSessionId = v.substr(prefix.size(), v.find(';') - prefix.size());
    }
}

void TIWTestDriver::ReadPage(const std::string& html) {
  FCsrf = BodyAttribute(html, "data-csrf");
  FPage = std::atoll(BodyAttribute(html, "data-page").c_str());
  FSeq = std::atoll(BodyAttribute(html, "data-seq").c_str());
  FTitle = Between(html, "<title>", "</title>");
  auto form = html.find("<main id=\"IWForm\"");
  auto end = html.rfind("</body>");
  // Assigned in place: a driver that renders a large page again reuses its buffer.
  if (form == std::string::npos)
    FHtml.clear();
  else
    FHtml.assign(html, form, end - form);
}

std::string TIWTestDriver::Start() {
  FSessionId.clear();
  return Render();
}

std::string TIWTestDriver::Render() {
  TWebResponse r = Get("/");
  if (r.Status != 200)
    throw Exception("GET / answered " + std::to_string(r.Status) + ": " + r.Body);
  ReadPage(r.Body);
  FValues.clear();
  return std::move(r.Body);
}

json TIWTestDriver::NextEventBody(const std::string& controlName, const std::string& type,
                                  const std::string& item) const {
  json ev{{"id", controlName}, {"type", type}};
  if (!item.empty()) ev["item"] = item;
  json values = json::object();
  for (const auto& [k, v] : FValues) values[k] = v;
  return json{{"csrf", FCsrf}, {"page", FPage}, {"seq", FSeq + 1}, {"ev", ev}, {"values", values}};
}

TWebResponse TIWTestDriver::PostRaw(const std::string& body, const std::string& origin) {
  return Send(kIWEventPath, "application/json", body, origin);
}

TWebResponse TIWTestDriver::PostUpload(const std::string& body, const std::string& boundary,
                                       const std::string& origin) {
  return Send(kIWUploadPath, "multipart/form-data; boundary=" + boundary, body, origin);
}

std::string TIWTestDriver::MultipartBody(const std::string& boundary, const std::string& eventJson,
                                         const std::vector<TFile>& files) {
  std::string b = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"event\"\r\n\r\n" +
                  eventJson + "\r\n";
  for (const TFile& f : files)
    b += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" +
         f.Name + "\"\r\nContent-Type: " + f.ContentType + "\r\n\r\n" + f.Data + "\r\n";
  return b + "--" + boundary + "--\r\n";
}

json TIWTestDriver::Upload(const std::string& controlName, const std::vector<TFile>& files) {
  const std::string boundary = "----IWDriverBoundary7MA4YWxkTrZu0gW";
  json ev = NextEventBody(controlName, "upload");
  PostUpload(MultipartBody(boundary, ev.dump(), files), boundary);
  return FLastAnswer;
}

TWebResponse TIWTestDriver::Send(const std::string& target, const std::string& contentType,
                                 const std::string& body, const std::string& origin) {
  TWebRequest r;
  r.Method = "POST";
  r.Target = target;
  r.Headers["host"] = FHost;
  r.PeerAddress = FPeerAddress;
  r.Headers["content-type"] = contentType;
  if (origin == "<own>")
    r.Headers["origin"] = "http://" + FHost;
  else if (!origin.empty())
    r.Headers["origin"] = origin;
  if (!FSessionId.empty()) r.Headers["cookie"] = std::string(kIWSessionCookie) + "=" + FSessionId;
  r.Body = body;
  TWebResponse a = FServer.Handle(r);
  FLastStatus = a.Status;
  FRefused = false;
  FLastAnswer = json::parse(a.Body, nullptr, false);
  if (FLastAnswer.is_object()) FRefused = FLastAnswer.value("refused", false);
  TakeCookie(a);
  FValues.clear();
  FAlerts.clear();
  FDownloads.clear();
  if (a.Status == 200) ApplyAnswer(FLastAnswer);
  return a;
}

json TIWTestDriver::Post(const json& body) {
  PostRaw(body.dump());
  return FLastAnswer;
}

void TIWTestDriver::ApplyAnswer(const json& answer) {
  if (!answer.is_object()) return;
  bool reload = false;
  for (const auto& op : answer.value("ops", json::array())) {
    std::string kind = op.value("op", "");
    if (kind == "replace") IWViewReplace(FHtml, op.value("id", ""), op.value("html", ""));
    if (kind == "items") IWViewItems(FHtml, op);
    if (kind == "title") FTitle = op.value("text", "");
    if (kind == "alert") FAlerts.push_back(op.value("text", ""));
    if (kind == "download") FDownloads.push_back(op.value("url", ""));
    if (kind == "reload") reload = true;
  }
  if (answer.contains("csrf")) FCsrf = answer["csrf"].get<std::string>();
  if (answer.contains("page")) FPage = answer["page"].get<long long>();
  if (answer.contains("seq")) FSeq = answer["seq"].get<long long>();
  if (reload)
    Render();
  else if (FCheckAnswers)
    CheckView();
}

std::string TIWTestDriver::FreshHtml() const {
  std::string fresh;
  bool rendered = false;
  FServer.WithSession(FSessionId, [&](TIWApplication* app) {
    TIWAppForm* form = app->ActiveForm();
    if (!form) return;
    // A plain rendering: what the server remembers as sent stays as it is.
    TIWRenderContext ctx(form);
    form->AppendBody(ctx, fresh);
    rendered = true;
  });
  if (!rendered) throw Exception("The driver's session shows no form");
  return fresh;
}

void TIWTestDriver::CheckView() {
  std::string fresh;
  try {
    fresh = FreshHtml();
  } catch (const std::exception&) {
    return;  // nothing to compare with (no session, or the form cannot be rendered now)
  }
  const std::string difference = IWViewDifference(FHtml, fresh);
  if (!difference.empty()) throw Exception(difference);
}

json TIWTestDriver::Fire(const std::string& controlName, const std::string& type,
                         const std::string& item) {
  return Post(NextEventBody(controlName, type, item));
}

json TIWTestDriver::Click(const std::string& controlName) { return Fire(controlName, "click"); }

json TIWTestDriver::ClickItem(const std::string& treeName, const std::string& itemName) {
  return Fire(treeName, "itemclick", itemName);
}

json TIWTestDriver::ClickItem(const std::string& treeName, int index) {
  auto* tree = Control<TIWTreeView>(treeName);
  if (!tree) throw Exception("No tree view " + treeName + " on the active form");
  return ClickItem(treeName, tree->Items(index)->Name());
}

json TIWTestDriver::KeyUp(const std::string& controlName, const std::string& text) {
  SetValue(controlName, text);
  return Fire(controlName, "keyup");
}

void TIWTestDriver::SetValue(const std::string& controlName, json value) {
  FValues[controlName] = std::move(value);
}

void TIWTestDriver::SelectTab(const std::string& tabControlName, int pageIndex) {
  SetValue(tabControlName, pageIndex);
}

std::string TIWTestDriver::PageMessage() const {
  TIWApplication* a = Application();
  return a ? a->PageMessage() : std::string();
}

TIWApplication* TIWTestDriver::Application() const { return FServer.Session(FSessionId).get(); }

TIWAppForm* TIWTestDriver::ActiveForm() const {
  TIWApplication* a = Application();
  return a ? a->ActiveForm() : nullptr;
}

void TIWTestDriver::Run(const std::function<void()>& fn) {
  if (!FServer.WithSession(FSessionId, [&](TIWApplication*) { fn(); }))
    throw Exception("The driver has no session; call Start first");
}
