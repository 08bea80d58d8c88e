// Texts of the shaders the engine asks for by name. Their programs are GLSL ES 3.0 texts holding
// both stages (program type 4 of the OpenGL ES device).
#pragma once

#include <string>

namespace Shaders
{
// "Internal-ErrorShader.shader", "Internal-Clear.shader", "Standard" (lit, with shadow variants
// and a shadow-caster pass), "Hidden/BlitCopy", and the skies "Skybox/6 Sided" (six 2D textures,
// six passes), "Skybox/Cubemap", "Skybox/Procedural", the UI's "UI/Default" and the sprites'
// "Sprites/Default"; empty for any other name.
const std::string& GetBuiltinShaderText(const std::string& name);
// The immediate-mode GUI's: "Internal-GUITextureClip.shader", "Internal-GUITextureClipText.shader",
// "Internal-GUITexture.shader" and "Internal-GUITextureBlit.shader"; empty for any other name.
const std::string& GetBuiltinGUIShaderText(const std::string& name);
} // namespace Shaders
