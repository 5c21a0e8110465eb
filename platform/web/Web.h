// SPDX-License-Identifier: Apache-2.0
// The widget web framework in one include: pages, controls, the application and server.
#pragma once

#include <kalvo/platform/web/AppForm.h>
#include <kalvo/platform/web/Application.h>
#include <kalvo/platform/web/Control.h>
#include <kalvo/platform/web/Controls.h>
#include <kalvo/platform/web/DBControls.h>
#include <kalvo/platform/web/FileUpload.h>
#include <kalvo/platform/web/Grid.h>
#include <kalvo/platform/web/Html.h>
#include <kalvo/platform/web/ImageText.h>
#include <kalvo/platform/web/Layout.h>
#include <kalvo/platform/web/ServerController.h>
#include <kalvo/platform/web/TreeHighlight.h>
#include <kalvo/platform/web/TreeView.h>
