// The message box lives on the window: CWnd::MessageBox (platform/window/wnd.h).
#pragma once
#include "platform/window/wnd.h"
