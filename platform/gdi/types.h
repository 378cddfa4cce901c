// What the drawing objects share: colours and object handles.
#pragma once

#include "platform/base/types.h"

// Colours: red in the low byte, then green, then blue (0x00BBGGRR).
using COLORREF = DWORD;
constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) {
    return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) |
           (static_cast<COLORREF>(b) << 16);
}
constexpr BYTE GetRValue(COLORREF cr) {
    return static_cast<BYTE>(cr & 0xFF);
}
constexpr BYTE GetGValue(COLORREF cr) {
    return static_cast<BYTE>((cr >> 8) & 0xFF);
}
constexpr BYTE GetBValue(COLORREF cr) {
    return static_cast<BYTE>((cr >> 16) & 0xFF);
}
// No colour: what a colour setter answers without an object to set it on.
constexpr COLORREF CLR_NONE = 0xFFFFFFFFu;

// Handles: null when the object has not been created.
using HGDIOBJ = const void*;
