// The builder's SPIR-V step: every GLSL program of the shaders' texts, compiled as the Vulkan
// device would compile it, in the program store the player hands that device (beside the
// serialized files, under spirv::kProgramStoreFileName).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ShaderProgramStoreReport
{
    std::vector<uint8_t> store;
    int programs = 0;                  // GLSL programs found (each stored once)
    std::vector<std::string> warnings; // programs left to compile at run time, and why
};

// `shaders` are shader texts; a text that does not parse adds a warning (the player reports it
// as it loads the shader). Programs are found as the player's parse finds them.
ShaderProgramStoreReport BuildShaderProgramStore(const std::vector<std::string>& shaders);
