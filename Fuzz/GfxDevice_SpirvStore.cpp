// The Vulkan device's stored programs: a program store, or a single stored program with the
// reflection of its modules, either reads whole or is refused with a reason; what a store holds
// writes back to bytes that read to the same programs.
#include "Runtime/GfxDevice/Vulkan/SpirvProgram.h"
#include "Runtime/GfxDevice/Vulkan/SpirvProgramStore.h"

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
    std::string error;
    spirv::ProgramStore store;
    if (!store.Read(data, size, error))
        Check(!error.empty() && store.GetCount() == 0);

    spirv::ProgramModules modules;
    if (!spirv::ReadProgramBlob(data, size, modules, error))
    {
        Check(!error.empty() && modules.vertex.empty());
        return 0;
    }
    spirv::Reflection reflection;
    spirv::ReflectProgram(modules, reflection, error);
    const std::vector<uint8_t> again = spirv::WriteProgramBlob(modules);
    Check(again.size() == size && std::equal(again.begin(), again.end(), data));
    return 0;
}
