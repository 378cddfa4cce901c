// The glyphs of the game's own texts travel with it: a subset of WenQuanYi
// Micro Hei holding every character of those texts, cut at build time and
// linked in with the other resources. It is used only where the system has no
// font for them, so that everywhere else the texts look as the system draws them.
#pragma once

namespace zplat {

// Makes the carried glyphs an application font, from which the toolkit fills
// in what the other faces lack, unless the installed fonts already have every
// character of the game's texts. Answers whether the carried glyphs are in use;
// the work is done once, at the first call, and later calls answer as it did.
// Called by the layer wherever a text is first measured or drawn (a font made,
// a dialog's text control, a message box, a popup menu), not at start: the
// check reads the font configuration, which the toolkit reads for the first
// text anyway, and at start it would delay the window's mapping.
bool ProvideTextGlyphs();

} // namespace zplat
