// SPDX-License-Identifier: Apache-2.0
// Desktop forms and controls over Qt Widgets, laid out from form files with the class library's
// run-time type information like the web pages. Qt stays behind this layer: only the source files
// include its headers.
//
// Declaring a dialog:
//
//   class TfrmAbout : public TForm {
//     KALVO_CLASS(TfrmAbout, TForm)
//    public:
//     explicit TfrmAbout(TComponent* AOwner) : TForm(AOwner) { LoadForm(); }
//     TButton* btnOK = nullptr;             // KALVO_PUBLISH: c.Field("btnOK", ...)
//     void FormCreate(TObject* Sender);     // c.Method("FormCreate", ...)
//   };
//
// Contracts:
// - A TDesktopApplication must exist while any control exists (EComponentError otherwise).
// - A form without an owner is freed by whoever created it; its controls are owned by it.
// - LoadForm() streams the form file resource named after the class, then fires OnCreate.
// - ShowModal shows the form as a modal dialog and answers its modal result: the ModalResult of
//   the button that closed it, mrCancel when the window was closed, or what the modal hook
//   (Desktop.h) answered.
// - Controls placed on a form get their parent from the form file's nesting (SetParentComponent);
//   Align places a control along an edge of its parent and follows the parent's size.
#pragma once

// One header per control family; this one brings them all.
#include <kalvo/platform/desktop/Control.h>
#include <kalvo/platform/desktop/Dialogs.h>
#include <kalvo/platform/desktop/ExtCtrls.h>
#include <kalvo/platform/desktop/Form.h>
#include <kalvo/platform/desktop/Menus.h>
#include <kalvo/platform/desktop/StdCtrls.h>
