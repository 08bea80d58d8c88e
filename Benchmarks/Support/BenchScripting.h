// What the benchmark programs that run managed scripts share with the program's start-up.
#pragma once

#include "Benchmarks/Support/BenchBuiltinResources.h"

class CodeManager;

// The engine API and game images, loaded into the managed runtime from a manifest in a
// temporary folder, as the player loads them from its Data folder.
void LoadBenchScriptImages();
// The images loaded, every internal call of the build registered and the scripting engine's
// hooks installed.
void StartBenchScripting();
// A code manager over both images, activated, and the engine's common classes looked up after
// it: looked up before the images are loaded, every one of them is missing.
CodeManager* ActivateBenchScripts();
