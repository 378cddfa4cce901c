// The panel's painting. (Being filled in: until then the panel shows black.)
#include "game/zumplingpanel.h"

void CZumplingPanel::OnPaint() {}
BOOL CZumplingPanel::OnEraseBkgnd(CDC*) { return FALSE; }
void CZumplingPanel::DrawFrontZone(CDC*) {}
void CZumplingPanel::DrawMiddleZone(CDC*) {}
void CZumplingPanel::DrawBubbles(CDC*) {}
void CZumplingPanel::DrawBubble(CDC*, CBubble*) {}
void CZumplingPanel::DrawSelectionFrame(CDC*) {}
void CZumplingPanel::DrawFeetZone(CDC*) {}
void CZumplingPanel::DrawSelectionScore(CDC*) {}
