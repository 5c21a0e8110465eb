// SPDX-License-Identifier: Apache-2.0
// TIWPageWriter: writes what goes back to the browser for a session: the HTML document around a
// form's body (GET /) and the JSON answer to an event with its ops (see ServerController.h).
//
// Contract: pure writing; nothing here runs a handler, renders a form or takes a lock. The caller
// holds the session's lock, so the application's page generation, sequence and token are stable.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class TIWAppForm;
class TIWApplication;

// What an answer changes on the page: element replacements (outermost first, in document order;
// "IWForm" is the whole form) and tree item ops, each already written as a JSON object.
struct TIWAnswerOps {
  bool WholeForm = false;  // one of the replaces is "IWForm": the title goes with it
  std::vector<std::pair<std::string, std::string>> Replaces;  // element id, HTML
  std::vector<std::string> Items;
  bool Empty() const { return Replaces.empty() && Items.empty(); }
};

struct TIWPageWriter {
  // The document up to and including the lock element, appended to `html`: the title of `form`,
  // the client's script and styles, the session's token, page and sequence; the lock is shown
  // locked when `active` asks for it. The form's body follows, then Foot.
  static void Head(std::string& html, const TIWApplication& app, const TIWAppForm& form,
                   const TIWAppForm* active);
  static void Foot(std::string& html);

  // The answer to an event as text: the HTML is quoted straight into it, the rest goes through
  // json. Ops in order: title (only with a whole-form replace), the replaces, the items ops,
  // focus, then alerts: `failure` first when there is one (the form could not be rendered),
  // then the application's messages. "refused" when the gate refused the event, "csrf" when
  // `rotated`.
  static std::string Answer(const TIWApplication& app, const TIWAnswerOps& changes,
                            const std::string& title, const std::string* failure, bool refused,
                            bool rotated);

  // The answer that makes the browser load the page afresh.
  static nlohmann::json Reload(const TIWApplication& app);

  // Appends `text` as a JSON string literal: `"`, `\` and control characters escaped, and with
  // `escapeLt` `<` as \u003c too, so that text standing inside a script element (a tree's data
  // block) can hold no "</script" or "<!--". Invalid UTF-8 is left to the client (the framework's
  // own markup is ASCII, and texts come from UTF-8 strings).
  static void AppendJsonString(std::string& out, std::string_view text, bool escapeLt = false);
  // The same at `to`, which has room for JsonStringBound(text) bytes; returns the end. For many
  // small strings written into one reservation.
  static char* WriteJsonString(char* to, std::string_view text, bool escapeLt);
  static constexpr std::size_t JsonStringBound(std::string_view text) {
    return 6 * text.size() + 2;
  }
};
