#pragma once

#include "platform/base/types.h"

// Milliseconds since the system started; wraps after about 49 days.
DWORD GetTickCount();
