// Writes the seeds of the serialized-file fuzz target (one small file per format variant) or,
// built with ZAVEL_SEED_SCENES, of the persistent-manager target (small scenes) into the folder
// given as the only argument. tools/fuzz runs it before those targets.
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "Runtime/Core/Memory/MemoryManager.h"
#include "TestSupport/Serialization/FuzzSeeds.h"

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <seed folder>\n", argv[0]);
        return 2;
    }
    std::error_code error;
    std::filesystem::create_directories(argv[1], error);
    if (error)
    {
        std::fprintf(stderr, "cannot create %s: %s\n", argv[1], error.message().c_str());
        return 1;
    }
    InitializeMemory();
#if ZAVEL_SEED_SCENES
    const int written = WriteSceneSeeds(argv[1]);
#else
    const int written = WriteSerializedFileSeeds(argv[1]);
#endif
    std::printf("%d seeds written to %s\n", written, argv[1]);
    return written > 0 ? 0 : 1;
}
