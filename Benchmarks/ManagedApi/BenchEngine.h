#pragma once
// The engine the managed API benchmarks stand on, set up once for the whole program: every
// benchmark file shares it, as the program's scripts share one engine.
void StartBenchEngine();
