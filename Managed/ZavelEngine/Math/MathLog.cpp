#include "Managed/ZavelEngine/Math/MathLog.h"

#include "Platform/Vantix/VantixInternalCalls.h"
#include "Platform/Vantix/VantixString.h"

namespace ZavelEngine
{
void LogMathError(const char* message)
{
    Vantix::Ref<System::String> text = Vantix::Str(message);
    VANTIX_ICALL(void (*)(int32_t, System::String*, System::Object*),
                 "ZavelEngine.DebugLogHandler::Internal_Log(ZavelEngine.LogType,System.String,ZavelEngine.Object)")(0, text.Get(), nullptr);
}
} // namespace ZavelEngine
