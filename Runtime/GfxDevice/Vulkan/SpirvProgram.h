// The engine's GLSL programs as SPIR-V: the compiler that turns one GLSL program text (every
// stage in one text, selected with VERTEX and FRAGMENT, as the OpenGL ES device takes it) into a
// vertex and a fragment module for the Vulkan device, the stored form of such a pair (program
// type kSpirvProgramType), and the reflection of a pair's bindings.
//
// Bindings are fixed by the compiler so that a pipeline layout follows from the modules alone:
// set 0; binding 1 the default uniform block (every loose uniform of both stages, one layout);
// bindings 2..15 the program's own uniform blocks; bindings 16..31 the samplers (texture unit
// = binding - 16); 32..47 storage blocks (the text's binding + 32); 48..63 images (image unit +
// 48); 64..71 the atomic counters, a storage buffer of uints per counter binding (as kernels
// have them). Vertex inputs with the engine's attribute names get the locations of the
// OpenGL ES device's attribute table; outputs of the vertex stage and inputs of the fragment
// stage are matched by name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Program type of a stored SPIR-V pair (the GL source types are 2..8, Metal 23 and 24).
const int kSpirvProgramType = 25;

namespace spirv
{
    const int kFirstBlockBinding = 1;
    const int kDefaultBlockBinding = kFirstBlockBinding;
    const int kFirstSamplerBinding = 16;
    const int kMaxSamplers = 16;
    const int kFirstStorageBinding = 32;
    const int kFirstImageBinding = 48;
    const int kMaxStorageBindings = 16; // storage blocks and images each
    const int kFirstCounterBinding = 64;

    struct ProgramModules
    {
        std::vector<uint32_t> vertex;
        std::vector<uint32_t> fragment;
    };

    // Compiles the GLSL program. False with the compiler's report (stage named, source lines
    // numbered) in error. A program that compiles with warnings succeeds with the compiler's
    // warnings in warnings (when given; empty without any).
    bool CompileGlslProgram(const std::string& source, ProgramModules& out, std::string& error, std::string* warnings = nullptr);

    // The source of one stage as the compiler sees it after the engine's adjustments (version
    // raised to what SPIR-V needs, interface locations written out). Exposed for tests.
    bool PrepareStageSources(const std::string& source, std::string& vertex, std::string& fragment, std::string& error);

    // Stored form (little endian): "ZSPV", format version 1, vertex word count, fragment word
    // count, then the words of each module.
    std::vector<uint8_t> WriteProgramBlob(const ProgramModules& modules);
    // False with a reason for anything but a complete, well-formed blob (both modules start with
    // the SPIR-V magic number).
    bool ReadProgramBlob(const uint8_t* data, size_t size, ProgramModules& out, std::string& error);

    // What a pair binds, read from the modules' decorations.
    struct BlockMember
    {
        std::string name;
        uint32_t offset = 0;
        int baseType = 0;      // kFloat, kInt, kUInt, kBool
        int components = 1;    // vector size, or rows of a matrix column
        int columns = 1;       // 1 for vectors
        uint32_t matrixStride = 16;
        int arraySize = 1;
        uint32_t arrayStride = 0;
    };
    enum { kFloat = 0, kInt = 1, kUInt = 2, kBool = 3 };
    struct Block
    {
        std::string name;      // the block's type name ("gl_DefaultUniformBlock" for loose uniforms)
        int binding = 0;
        uint32_t size = 0;     // bytes up to the end of the last member
        std::vector<BlockMember> members;
    };
    struct Sampler
    {
        std::string name;
        int binding = 0;
        int dimension = 2;     // kTexDim2D, kTexDim3D, kTexDimCUBE
        bool shadow = false;
    };
    // A storage block, or an image, of either stage: its binding as the text numbers it.
    struct StorageBinding
    {
        std::string name;
        int binding = 0;       // the storage binding or image unit
        int dimension = 2;     // images: kTexDim2D, kTexDim3D, kTexDimCUBE
        uint32_t format = 0;   // images: the SPIR-V image format they declare
        bool writes = true;    // storage blocks not declared readonly
    };
    struct VertexInput
    {
        std::string name;
        int location = 0;
        int locations = 1;     // matrices take one per column
    };
    struct Reflection
    {
        std::vector<Block> blocks;
        std::vector<Sampler> samplers;
        std::vector<VertexInput> inputs; // of the vertex module
        std::vector<StorageBinding> storage, images;
        std::vector<int> counterBindings; // the counter bindings either stage uses, ascending
    };
    // Reads the bindings of both modules (a block or sampler both stages use appears once).
    // False with a reason for a module that is cut short or malformed.
    bool ReflectProgram(const ProgramModules& modules, Reflection& out, std::string& error);

    // [compute] A GLSL ES compute kernel as one module. Its bindings keep the numbers the text
    // gives them, moved into one set by kind: storage buffers at 0.., uniform blocks at 16..
    // (the loose uniforms' block at 31), samplers at 32.. and images at 48..; atomic counters
    // become a storage buffer of uints per counter binding, at 64..
    const int kComputeFirstBufferBinding = 0;
    const int kComputeFirstBlockBinding = 16;
    const int kComputeDefaultBlockBinding = 31;
    const int kComputeFirstSamplerBinding = 32;
    const int kComputeFirstImageBinding = 48;
    const int kComputeBindingsPerKind = 16;
    const int kComputeFirstCounterBinding = 64;
    const int kComputeCounterBindings = 8;
    const int kComputeCounterBufferSize = 1024; // bytes of counters per binding, as GL's

    struct ComputeUniform
    {
        std::string name;
        int glType = 0;       // the GL type enum, as GL's reflection names it
        int arraySize = 1;
        int offset = 0;       // in its block
        int arrayStride = 0;
        int block = -1;       // index into the kernel's blocks
    };
    struct ComputeBlock
    {
        std::string name;     // "" for the loose uniforms' block
        int binding = 0;      // as the text numbers it (the loose uniforms' block: -1)
        uint32_t size = 0;
    };
    struct ComputeResource
    {
        std::string name;
        int binding = 0;      // as the text numbers it (a texture unit, an image unit)
        int dimension = 2;    // samplers and images: kTexDim2D, kTexDim3D, kTexDimCUBE
        bool writes = true;   // storage buffers not declared readonly
    };
    // An atomic_uint of the text: its counter binding and byte offset there.
    struct ComputeCounter
    {
        std::string name;
        int binding = 0;
        int offset = 0;
    };
    struct ComputeKernel
    {
        std::vector<uint32_t> module;
        std::vector<ComputeBlock> blocks;
        std::vector<ComputeUniform> uniforms;
        std::vector<ComputeResource> buffers, samplers, images;
        std::vector<ComputeCounter> counters;
        std::vector<int> counterBindings; // the counter bindings the kernel uses, ascending
    };
    // SPIR-V for Vulkan has no atomic counters: each "layout(binding = B, offset = O) uniform
    // atomic_uint c;" becomes the uint at O in a storage buffer of binding B's counters (declared
    // at binding firstBinding + B of the text), and atomicCounterIncrement,
    // atomicCounterDecrement and atomicCounter of it atomic operations on that uint. False with
    // the reason for a use this does not cover (arrays of counters, counters passed to
    // functions). Exposed for tests.
    bool RewriteAtomicCounters(std::string& text, std::vector<ComputeCounter>& counters, std::string& error,
                               int firstBinding = kComputeFirstCounterBinding);
    // The atomic counters of a GLSL program's stages (a counter both declare appears once), as
    // the compiler rewrites them. False with the reason where the rewrite refuses them.
    bool FindProgramCounters(const std::string& source, std::vector<ComputeCounter>& counters, std::string& error);
    // False with the compiler's report (source lines numbered) in error; a kernel that parses
    // but does not link (no work-group size) says "Unable to link compute shader".
    bool CompileGlslCompute(const std::string& source, ComputeKernel& out, std::string& error);
}
