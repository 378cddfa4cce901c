// The system's colours and metrics.
#pragma once

#include "platform/gdi/types.h"

// System colours, with the values of the common desktop scheme.
enum : int {
    COLOR_WINDOWTEXT = 1,
    COLOR_HIGHLIGHTTEXT = 2,
    COLOR_INACTIVECAPTION = 3,
    COLOR_BTNSHADOW = 4,
};
COLORREF GetSysColor(int nIndex);

// System metrics: the size of a large icon.
enum : int { SM_CXICON = 1, SM_CYICON = 2 };
int GetSystemMetrics(int nIndex);
