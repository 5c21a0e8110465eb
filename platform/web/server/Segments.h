// SPDX-License-Identifier: Apache-2.0
// TIWSegments: a form rendered control by control, for answers that carry only what changed
// since the browser was last sent the form.
//
// Every named control is rendered on its own (a "segment"): its markup with each named child
// control it renders replaced by a marker, the child's hidden wrapper (an invisible control sent
// hidden) staying in the parent's markup; controls without a Name render inline in their
// parent's. A tree's segment is its element without its items (those are told by the tree's
// change log) and without its generation (which goes with the items). The form's own segment is
// its main element with the title and page message.
//
// Contracts:
// - Rendering here never fires OnRender (the caller does, once) and never moves the baseline:
//   MarkSent does, after the rendering was sent.
// - Changes: a control changed when the hash of its segment differs from the one last sent (or
//   none was); it is sent whole ("replace"), with each unchanged named child inside it written as
//   <iw-keep data-id="NAME"></iw-keep> (the browser moves its live element there). Only the
//   outermost changed control of a branch is replaced; changes under a kept child follow as
//   replaces of their own. A tree whose shell is unchanged but whose items changed gets an
//   "items" op (as data) or a replace (when trees are sent as HTML).
// - Whole form: when the baseline belongs to another page generation, is empty, or the form's
//   segment holds two controls of one name, the answer is the whole form.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <kalvo/platform/web/server/PageWriter.h>
#include <kalvo/platform/web/server/RenderContext.h>

class TIWAppForm;
class TIWControl;
class TIWTreeView;
struct TIWSentState;

class TIWSegments {
 public:
  // Renders the form's body segment by segment.
  explicit TIWSegments(TIWAppForm& form);

  // Messages about things the renderer left out; logged by the caller.
  std::vector<std::string>& Warnings() { return FContext.Warnings(); }
  // The form's body as a plain rendering writes it, appended to out.
  void AppendWhole(std::string& out);
  // What brings a browser that shows `sent` to this rendering of page generation `page`.
  TIWAnswerOps Changes(const TIWSentState& sent, long long page);
  // This rendering is what the browser shows now: the hashes and the trees' logs move.
  void MarkSent(TIWSentState& sent, long long page) const;

  // --- used while rendering (TIWRenderContext)
  // Renders named control c as a segment of its own, leaving its marker in out.
  void Place(TIWRenderContext& ctx, TIWControl* c, std::string& out);
  // Notes that the current segment is a tree's shell and writes the items' placeholder.
  void PlaceTreeItems(const TIWTreeView& tree, std::string& out);

 private:
  struct TSegment {
    std::string Name;  // the element id; "IWForm" for the form
    std::string Text;  // markup with the children's markers
    std::vector<std::size_t> Children;
    TIWControl* Control = nullptr;  // nullptr for the form
    TIWTreeView* Tree = nullptr;    // set when the segment is a tree's shell
    std::uint64_t Hash = 0;
  };
  // Appends segment i with its children's markers resolved: an unchanged child becomes a keep
  // (and is noted in kept) when `keeps`, otherwise it is written out in full.
  void Compose(std::size_t i, bool keeps, std::string& out, std::vector<std::size_t>* kept);
  void AppendTreeItems(const TIWTreeView& tree, std::string& out) const;
  void Emit(std::size_t i, TIWAnswerOps& ops);
  void Visit(std::size_t i, TIWAnswerOps& ops);

  TIWAppForm& FForm;
  TIWRenderContext FContext;
  std::vector<TSegment> FSegments;
  std::size_t FCurrent = 0;
  bool FDuplicates = false;
  std::vector<bool> FChanged;
};

// The "items" op that brings tree's items as last sent to what they are now (framework use):
// incremental from the change log, or the whole data when the log says so or when the changes
// are many. Appended to out as one JSON object.
void AppendTreeItemsOp(const TIWTreeView& tree, std::string& out);
