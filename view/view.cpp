// The layout classes are header-only; the image list and the buffer join them here.
#include "view/bubblelayout.h"
#include "view/bubblelayoutlist.h"
