/*
 * Wraps a C string as a managed string and logs it as an error.
 */
#include "Managed/ZavelEngine/Math/MathLog.h"

#include "Managed/ZavelEngine/Diagnostics/Logging.h"
#include "Platform/Vantix/VantixString.h"

namespace ZavelEngine
{
void LogMathError(const char* message) { Debug::LogError(Vantix::Str(message).As<System::Object>()); }
} // namespace ZavelEngine
