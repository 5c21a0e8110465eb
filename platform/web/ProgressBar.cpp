// SPDX-License-Identifier: Apache-2.0
#include <kalvo/platform/web/ProgressBar.h>

#include <algorithm>

#include <kalvo/platform/classes/Publish.h>
#include <kalvo/platform/web/Html.h>

KALVO_PUBLISH(TIWProgressBar) {
  c.Property("Position", &TIWProgressBar::Position, &TIWProgressBar::SetPosition);
  c.Property("Max", &TIWProgressBar::Max, &TIWProgressBar::SetMax);
  c.Property("Caption", &TIWProgressBar::Caption, &TIWProgressBar::SetCaption);
  c.Property("PollInterval", &TIWProgressBar::PollInterval, &TIWProgressBar::SetPollInterval);
  c.Property("OnPoll", &TIWProgressBar::OnPoll, &TIWProgressBar::SetOnPoll);
}

int TIWProgressBar::Percent() const {
  if (FMax <= 0) return 0;
  const long long at = std::clamp(FPosition, 0LL, FMax);
  return static_cast<int>(at * 100 / FMax);
}

bool TIWProgressBar::HandlesEvent(const std::string& type) const {
  return type == "poll" && FPollInterval > 0 && static_cast<bool>(FOnPoll);
}

void TIWProgressBar::DispatchEvent(const std::string& type, TIWTreeViewItem*, TStringList*) {
  if (type == "poll" && FOnPoll) FOnPoll(this);
}

void TIWProgressBar::Render(TIWRenderContext& ctx, std::string& out) {
  const long long max = std::max(FMax, 0LL);
  const long long now = std::clamp(FPosition, 0LL, max);
  const int percent = Percent();
  out += "<div";
  RenderOpenAttributes(ctx, out, "iw-progress", "border:1px solid #555;background:#fff;", false);
  out += " role=\"progressbar\" aria-valuemin=\"0\" aria-valuemax=\"" + std::to_string(max) +
         "\" aria-valuenow=\"" + std::to_string(now) + "\"";
  if (!FCaption.empty()) {
    out += " aria-label=\"";
    AppendHTMLEscaped(out, FCaption);
    out += '"';
  }
  if (HandlesEvent("poll"))
    out += " data-iw-events=\"poll\" data-iw-poll=\"" + std::to_string(FPollInterval) + "\"";
  out += "><div class=\"iw-progress-fill\" style=\"height:100%;width:" + std::to_string(percent) +
         "%;background:#a9cbe8;\"></div><span class=\"iw-progress-text\" "
         "style=\"position:absolute;left:0;top:0;width:100%;text-align:center;"
         "color:#000;\">";
  AppendHTMLEscaped(out, FCaption.empty() ? std::to_string(percent) + "%"
                                          : FCaption + " " + std::to_string(percent) + "%");
  out += "</span></div>";
}
