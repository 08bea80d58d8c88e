// Texts of the shaders the engine asks for by name. Their programs are GLSL ES 3.0 texts holding
// both stages (program type 4 of the OpenGL ES device).
#pragma once

#include <string>

namespace Shaders
{
// "Internal-ErrorShader.shader", "Internal-Clear.shader", "Standard", "Hidden/BlitCopy";
// empty for any other name.
const std::string& GetBuiltinShaderText(const std::string& name);
} // namespace Shaders
