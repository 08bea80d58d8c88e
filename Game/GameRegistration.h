#pragma once
// Registers every managed class of the game (the game assembly) with the managed runtime. The
// program calls it once at start-up, beside RegisterZavelEngineClasses, before the scripting
// manager looks classes up by name; so does the content builder. The list is made by the build
// from the game's sources (GameRegistration.cmake): a class joins it by being defined.
void RegisterGameClasses();
