// SPDX-License-Identifier: Apache-2.0
#include "fuzz/FuzzForm.h"

#include <kalvo/platform/classes/Publish.h>

KALVO_PUBLISH(TFuzzForm) {
  // The handler names of resources/forms and tests/web/forms, by the event they are bound to.
  for (const char* name : {"btAddClick",
                           "btAddGroupClick",
                           "btAddPermGroupClick",
                           "btAddPermMembersClick",
                           "btAddPermissonClick",
                           "btAddUserClick",
                           "btAlertClick",
                           "btBackClick",
                           "btCancelClick",
                           "btCloseClick",
                           "btCountClick",
                           "btEditGroupClick",
                           "btEditUserClick",
                           "btFailClick",
                           "btOKClick",
                           "btPostClick",
                           "btRemoveClick",
                           "btRemoveMembersClick",
                           "btRemovePermGroupClick",
                           "btRemovePermMembersClick",
                           "btRemovePermissionClick",
                           "btRotateClick",
                           "btShowSecondClick",
                           "cbOKClick",
                           "rgChoiceClick",
                           "GalleryFormCreate",
                           "IWAppFormCreate",
                           "GalleryFormRender",
                           "IWAppFormRender"})
    c.Method(name, &TFuzzForm::Notify);
  c.Method("edNameAsyncKeyUp", &TFuzzForm::AsyncEvent);
  for (const char* name :
       {"tvGroupMembersTreeItemClick", "tvGroupsTreeItemClick", "tvItemsTreeItemClick",
        "tvPermGroupsTreeItemClick", "tvPermissionsTreeItemClick", "tvUserMembersTreeItemClick",
        "tvUsersTreeItemClick"})
    c.Method(name, &TFuzzForm::TreeItemClick);
}

void TFuzzForm::Notify(TObject*) {}
void TFuzzForm::AsyncEvent(TObject*, TStringList*) {}
void TFuzzForm::TreeItemClick(TObject*, TIWTreeViewItem*) {}
