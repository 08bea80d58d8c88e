// Apart from the rest of the support: a program that only loads the images links nothing else.
#include "Benchmarks/Support/BenchScripting.h"

#include <stdlib.h>

#include <filesystem>

#include "Platform/Vantix/VantixApi.h"
#include "Runtime/Scripting/ScriptingManager.h"

void LoadBenchScriptImages()
{
    char pattern[] = "/tmp/zavel-bench-XXXXXX";
    const char* dir = mkdtemp(pattern);
    const char* images[] = {"ZavelEngine.dll", "Assembly-CSharp.dll"};
    rt_write_managed_manifest(dir, images, 2);
    InitializeScriptingRuntime(dir, dir, 0, nullptr);
    std::filesystem::remove_all(dir);
}
