// SPDX-License-Identifier: Apache-2.0
// TScopeExit: runs a function when the scope that holds it is left, however it is left; and
// EmptiedOnExit, the guard that forgets typed secrets.
//
// Contract: the function runs exactly once, in the guard's destructor, unless Release() was called
// first. It runs during unwinding too, so it must not throw (a throwing function ends the program,
// as any destructor that throws then does); wrap a step that may fail in its own try. Not copied
// or moved: the guard lives where it was made.
#pragma once

#include <utility>

template <typename F>
class [[nodiscard]] TScopeExit {
 public:
  explicit TScopeExit(F Fn) : FFn(std::move(Fn)) {}
  TScopeExit(const TScopeExit&) = delete;
  TScopeExit& operator=(const TScopeExit&) = delete;
  ~TScopeExit() {
    if (FArmed) FFn();
  }
  // The scope's work went through: the function is not run.
  void Release() { FArmed = false; }

 private:
  F FFn;
  bool FArmed = true;
};

// A guard that empties each text box (anything with SetText(std::string)) when the scope is left:
// a password typed into a page or dialog lives no longer than the action that used it.
//   auto forget = EmptiedOnExit(edPassword, edVerify);
template <typename... Boxes>
auto EmptiedOnExit(Boxes*... boxes) {
  return TScopeExit([=] { (boxes->SetText(""), ...); });
}
