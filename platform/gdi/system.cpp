/*
 * Answers colour and metric queries from constants, whatever the desktop's own settings are.
 */
#include "platform/gdi/system.h"

namespace {
constexpr int kLargeIconSize = 32;
}

COLORREF GetSysColor(int nIndex) {
    switch (nIndex) {
    case COLOR_WINDOWTEXT:
        return RGB(0, 0, 0);
    case COLOR_HIGHLIGHTTEXT:
        return RGB(255, 255, 255);
    case COLOR_INACTIVECAPTION:
        return RGB(191, 205, 219);
    case COLOR_BTNSHADOW:
        return RGB(160, 160, 160);
    // An unknown index gets black, the same answer as COLOR_WINDOWTEXT.
    default:
        return RGB(0, 0, 0);
    }
}

int GetSystemMetrics(int nIndex) {
    switch (nIndex) {
    case SM_CXICON:
    case SM_CYICON:
        return kLargeIconSize;
    // Zero marks an unknown index; both known ones give 32.
    default:
        return 0;
    }
}
