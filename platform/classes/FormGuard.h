// SPDX-License-Identifier: Apache-2.0
// IFormRequestGuard: a component on a form that must bring the form up to date at the start of
// every request of the session showing it (the security core's form policy enforces its policies
// there), so that no application code has to remember to call it.
//
// Contract: the web framework calls FormRequest for each component that a shown form owns
// directly and that implements this interface, with that form, after the session's own request
// hook and the forms' permission checks and before any value is applied or handler runs; again
// before the answer is rendered. An exception refuses the request's event (nothing runs on a
// state that could not be checked) and its message is shown. Components are called in the order
// the form owns them, forms from the bottom of the stack to the top.
#pragma once

class TComponent;

class IFormRequestGuard {
 public:
  virtual ~IFormRequestGuard() = default;
  virtual void FormRequest(TComponent* Form) = 0;
};
