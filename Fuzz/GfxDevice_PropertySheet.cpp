// Property sheets read back from the bytes a threaded device command carries: any input either
// reads whole or is refused leaving the sheet empty, and what reads writes back to bytes that read
// to the same sheet.
#include "Runtime/GfxDevice/GpuProgram.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace
{
void Check(bool condition)
{
    if (!condition)
        abort();
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ShaderPropertySheet sheet;
    sheet.SetFloat(1, 2.0f); // a refused input must not leave this behind
    float values[16];
    if (!sheet.Deserialize(data, size))
    {
        Check(sheet.GetFloats(1, values) == 0);
        return 0;
    }
    std::vector<uint8_t> once, twice;
    sheet.Serialize(once);
    Check(once.size() <= size); // duplicates collapse, nothing is added
    ShaderPropertySheet again;
    Check(again.Deserialize(once.data(), once.size()));
    again.Serialize(twice);
    Check(once == twice);
    return 0;
}
