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
// The terrain's: the splat passes "Nature/Terrain/Diffuse", "Nature/Terrain/Specular",
// "Nature/Terrain/Standard" and their "Hidden/TerrainEngine/Splatmap/...-AddPass" shaders, the base
// maps "Legacy Shaders/Diffuse" and "Hidden/TerrainEngine/Splatmap/Specular-Base", the trees'
// "Nature/Soft Occlusion Bark" and "Nature/Soft Occlusion Leaves", their
// "Hidden/TerrainEngine/BillboardTree" and the "Hidden/TerrainEngine/Details/..." grass and detail
// shaders; empty for any other name.
const std::string& GetBuiltinTerrainShaderText(const std::string& name);
// The game's water: "Game/Water" (a surface drawn simple, reflective or refractive by global
// keyword, its sub-shaders tagged with what they can draw) and "Game/Water Tiles" (the tiled
// water: reflection, shore blend and displaced waves by keyword, three levels of detail); empty
// for any other name.
const std::string& GetBuiltinWaterShaderText(const std::string& name);
} // namespace Shaders
