// The glyphs of the game's own texts travel with it: a subset of WenQuanYi
// Micro Hei holding every character of those texts, cut at build time and
// linked in with the other resources. It is used only where the system has no
// font for them, so that everywhere else the texts look as the system draws them.
#pragma once

namespace zplat {

// Makes the carried glyphs an application font, from which the toolkit fills
// in what the other faces lack, unless the installed fonts already have every
// character of the game's texts. Call once the application object exists and
// before any text is measured or drawn; later calls answer as the first did.
// Answers whether the carried glyphs are in use.
bool ProvideTextGlyphs();

} // namespace zplat
