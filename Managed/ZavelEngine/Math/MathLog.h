// The math types' few error lines, sent through the engine's script log call (type 0, error; no
// context object) so that they reach log handlers as any script error does.
#pragma once

namespace ZavelEngine
{
void LogMathError(const char* message);
}
