// The math types' few error lines, through the scripting layer's Debug.LogError.
#pragma once

namespace ZavelEngine
{
void LogMathError(const char* message);
}
