#pragma once
// Registers every class of the UI library (and the managed RectTransform it lays out) with the
// managed runtime. The program calls it at start-up beside RegisterZavelEngineClasses, before the
// scripting manager maps engine classes to managed ones.
void RegisterZavelEngineUILibraryClasses();
