// The widget web framework in one include: pages, controls, the application and server.
#pragma once

#include "platform/web/AppForm.h"
#include "platform/web/Application.h"
#include "platform/web/Control.h"
#include "platform/web/Controls.h"
#include "platform/web/DBControls.h"
#include "platform/web/FileUpload.h"
#include "platform/web/Grid.h"
#include "platform/web/Html.h"
#include "platform/web/ImageText.h"
#include "platform/web/Layout.h"
#include "platform/web/ServerController.h"
#include "platform/web/TreeHighlight.h"
#include "platform/web/TreeView.h"
