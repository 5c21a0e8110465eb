// SPDX-License-Identifier: Apache-2.0
// The captions of a form's controls as its layout file gives them, so that a page listing
// controls by name (User Rights) can show what a user reads on them too.
//
// Contract: reads the form file embedded as "T<FormName>" (the layouts' convention); a form
// without one, or a control without a plain Caption line, has no caption. Only the layout's text
// is read: nothing is created or run.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace kalvo::admin {

// Name -> caption of each object of the form file text that has a "Caption = '...'" line of its
// own (strings as form files write them: '...' with '' for a quote, #nnn character codes).
std::map<std::string, std::string> CaptionsInFormText(std::string_view Text);

// CaptionsInFormText of the embedded form file of FormName; empty when there is none.
std::map<std::string, std::string> ControlCaptions(const std::string& FormName);

// "Save (btSave)" for a control with a caption, "btSave" for one without.
std::string NamedControl(const std::map<std::string, std::string>& Captions,
                         const std::string& Name);

}  // namespace kalvo::admin
