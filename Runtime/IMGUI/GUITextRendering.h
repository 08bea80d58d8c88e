// The GUI's text functions over the text module (fonts, cached layouts, glyph meshes). With no
// built-in "Arial.ttf" in the resources, the built-in font is a dynamic font over the installed
// "Liberation Sans" (the same metrics), made once and kept.
#pragma once

struct GUITextFunctions;

const GUITextFunctions* GetTextModuleGUITextFunctions();
