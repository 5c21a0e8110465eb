// SPDX-License-Identifier: Apache-2.0
// TFormDesigner: the designer of the form being edited — its root component, the components
// selected in it, and the modification mark that tells the host to save the form file.
//
// Contracts: the designer neither owns the root nor the selection; the host keeps the root alive
// while the designer is in use. Modified() only marks; saving is the host's.
#pragma once

#include <functional>
#include <vector>

class TComponent;
class TPersistent;

class TFormDesigner {
 public:
  explicit TFormDesigner(TComponent* Root) : FRoot(Root) {}
  virtual ~TFormDesigner() = default;
  TFormDesigner(const TFormDesigner&) = delete;
  TFormDesigner& operator=(const TFormDesigner&) = delete;

  TComponent* Root() const { return FRoot; }

  // Tells the host that the designed form changed (an editor wrote a property or ran a command).
  virtual void Modified();
  bool IsModified() const { return FModified; }
  void ClearModified() { FModified = false; }
  // Called after every Modified() (the host refreshes its views).
  std::function<void()> OnModified;

  const std::vector<TPersistent*>& Selection() const { return FSelection; }
  void SetSelection(std::vector<TPersistent*> Value) { FSelection = std::move(Value); }

 private:
  TComponent* FRoot;
  bool FModified = false;
  std::vector<TPersistent*> FSelection;
};
