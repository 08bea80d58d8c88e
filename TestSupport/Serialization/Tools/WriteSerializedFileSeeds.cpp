// Writes the serialized-file fuzzing seeds (one small file per format variant) into a folder:
//   serialized_file_seeds <folder>
// tools/fuzz runs it for the serialized-file target when no seed folder is given.
#include <cstdio>
#include <filesystem>

#include "Runtime/Core/Memory/MemoryManager.h"
#include "TestSupport/Serialization/FuzzSeeds.h"

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        fprintf(stderr, "usage: %s <folder>\n", argv[0]);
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
    const int written = WriteSerializedFileSeeds(argv[1]);
    printf("%d seeds written to %s\n", written, argv[1]);
    return written > 0 ? 0 : 1;
}
