// The managed API's JSON reader on untrusted text (web and analytics answers): every input either
// reads or is refused with false, never raises or crashes; what reads writes out and reads back
// to the same text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Managed/ZavelEngine/Networking/EngineJson.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixRuntime.h"

using namespace Vantix;
using ZavelEngine::EngineJson;

namespace
{
bool Setup()
{
    InitializeCore();
    AttachCurrentThread();
    RegisterZavelEngineJsonClasses();
    return true;
}

void Check(bool condition, const char* what)
{
    if (!condition)
    {
        std::fprintf(stderr, "JSON round trip lost data: %s\n", what);
        abort();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = Setup();
    (void)ready;
    try
    {
        Ref<System::Object> value;
        if (!EngineJson::TryDeserializeObject(String::FromUTF8(reinterpret_cast<const char*>(data), size), value))
            return 0;
        StringRef written = EngineJson::SerializeObject(value);
        Check(written.Get() != nullptr, "a value that reads cannot be written");
        Ref<System::Object> back;
        Check(EngineJson::TryDeserializeObject(written, back), "the written text does not read");
        StringRef again = EngineJson::SerializeObject(back);
        Check(again.Get() != nullptr && again->ToUTF8() == written->ToUTF8(), "the written text reads as another value");
    }
    catch (const ManagedException&)
    {
        Check(false, "the reader raised");
    }
    return 0;
}
