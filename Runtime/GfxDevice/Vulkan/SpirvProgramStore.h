// The SPIR-V the content builder made for the data's GLSL programs, so that the Vulkan device
// takes a program's modules from the data instead of compiling its GLSL when it is created.
//
// A program is found by its GLSL text as the device is given it: a 64-bit hash of the text and
// its length. The stored form (little endian):
//   "ZSPS", format version, entry count,
//   per entry: hash (64-bit), text length, offset and size of the program's blob,
//   then the blobs (each a stored SPIR-V pair, SpirvProgram.h), inside the file.
// The player hands the file's bytes over at graphics start-up; the store is process-wide (the
// device reads it on its own thread, so it is swapped whole under a lock).
#pragma once

#include "Runtime/GfxDevice/Vulkan/SpirvProgram.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace spirv
{
    // The file the content builder writes beside the data's serialized files.
    extern const char* const kProgramStoreFileName;

    uint64_t HashProgramSource(const char* source, size_t size);

    struct StoredProgramSource
    {
        std::string glsl;
        ProgramModules modules;
    };
    // The store of the programs, in the order given; a text given twice is stored once.
    std::vector<uint8_t> WriteProgramStore(const std::vector<StoredProgramSource>& programs);

    class ProgramStore
    {
    public:
        // False with a reason for anything but a complete, well-formed store: every count,
        // offset and size is checked against the data, and every blob is read.
        bool Read(const uint8_t* data, size_t size, std::string& error);
        // The stored modules of the GLSL text, or null.
        const ProgramModules* Find(const char* source, size_t size) const;
        size_t GetCount() const { return m_Programs.size(); }

    private:
        struct Entry
        {
            uint32_t length;
            ProgramModules modules;
        };
        std::unordered_map<uint64_t, Entry> m_Programs;
    };

    // The process-wide store (null: none was loaded). Set replaces it; null clears it.
    void SetProgramStore(std::shared_ptr<const ProgramStore> store);
    std::shared_ptr<const ProgramStore> GetProgramStore();
    // Reads the bytes and makes them the store. False with the reason printed once; the store
    // is then empty, and every program compiles its GLSL.
    bool LoadProgramStore(const uint8_t* data, size_t size);

    // Programs made at run time (GLSL text the data stores no SPIR-V for) are compiled once per
    // process: the modules are kept by their full text, so a program made again (another
    // material, another device after a switch) takes them without compiling. False with the
    // compiler's report in error. warnings gets what the compiler warned of, from the compile
    // itself only (a text compiled before gives none).
    bool CompileRunTimeProgram(const char* source, size_t size, ProgramModules& out, std::string& error, std::string* warnings = nullptr);
    // How many compiles CompileRunTimeProgram ran (tests).
    size_t GetRunTimeCompileCount();
}
