#pragma once

#include "platform/types.h"

// Milliseconds since the system started; wraps after about 49 days.
DWORD GetTickCount();
