#pragma once
// The shared views in one include.
#include "widgets/dialogs.h"
#include "widgets/file_picker.h"
#include "widgets/navigator.h"
#include "widgets/overlay.h"
#include "widgets/root_window.h"
