// The message box lives on the window: CWnd::MessageBox (platform/wnd.h).
#pragma once
#include "platform/wnd.h"
