// Writes fuzzing seeds into a folder:
//   serialized_file_seeds <folder>          one small serialized file per format variant
//   serialized_file_seeds <folder> scenes   small scenes for the persistent-manager target
// tools/fuzz runs it for those targets when no seed folder is given.
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "Runtime/Core/Memory/MemoryManager.h"
#include "TestSupport/Serialization/FuzzSeeds.h"

int main(int argc, char** argv)
{
    const bool scenes = argc == 3 && strcmp(argv[2], "scenes") == 0;
    if (argc != 2 && !scenes)
    {
        fprintf(stderr, "usage: %s <folder> [scenes]\n", argv[0]);
        return 2;
    }
    std::error_code error;
    std::filesystem::create_directories(argv[1], error);
    if (error)
    {
        fprintf(stderr, "cannot create %s: %s\n", argv[1], error.message().c_str());
        return 1;
    }
    InitializeMemory();
    const int written = scenes ? WriteSceneSeeds(argv[1]) : WriteSerializedFileSeeds(argv[1]);
    printf("%d seeds written to %s\n", written, argv[1]);
    return written > 0 ? 0 : 1;
}
