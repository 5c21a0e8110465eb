// SPDX-License-Identifier: Apache-2.0
// TIWProgressBar, a bar that shows how far a long task has come, and asks the server again while
// the task runs.
//
// Contracts:
// - Renders a role="progressbar" element with aria-valuemin 0, aria-valuemax Max and
//   aria-valuenow Position (clamped to 0..Max), named by Caption (aria-label) and showing it with
//   the percentage as its text.
// - While PollInterval is above 0 and OnPoll is assigned, the client sends the event "poll" for the
//   bar that long after each answer (never while another request is in flight); the gate treats
//   it like any event (the bar must be shown and enabled), so OnPoll runs with the session lock
//   held and may change the page (the answer then carries the new bar). A bar with PollInterval 0
//   or no OnPoll is never asked.
#pragma once

#include <string>

#include <kalvo/platform/web/Control.h>

class TIWProgressBar : public TIWControl {
  KALVO_CLASS(TIWProgressBar, TIWControl)

  explicit TIWProgressBar(TComponent* AOwner) : TIWControl(AOwner) {}

  long long Position() const { return FPosition; }
  void SetPosition(long long v) { FPosition = v; }
  long long Max() const { return FMax; }
  void SetMax(long long v) { FMax = v; }
  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& v) { FCaption = v; }
  // Milliseconds between polls; 0 (the default) asks nothing.
  int PollInterval() const { return FPollInterval; }
  void SetPollInterval(int v) { FPollInterval = v; }
  const TNotifyEvent& OnPoll() const { return FOnPoll; }
  void SetOnPoll(TNotifyEvent v) { FOnPoll = std::move(v); }

  // The share done, 0..100 (0 while Max is 0 or less).
  int Percent() const;

  void Render(TIWRenderContext& ctx, std::string& out) override;
  bool HandlesEvent(const std::string& type) const override;
  void DispatchEvent(const std::string& type, TIWTreeViewItem* item, TStringList* params) override;

 private:
  long long FPosition = 0;
  long long FMax = 100;
  std::string FCaption;
  int FPollInterval = 0;
  TNotifyEvent FOnPoll;
};
