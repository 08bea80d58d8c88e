// The small textures the engine makes in code once graphics exist: plain colours, the normal
// map, lighting lookups (attenuation, halo, specular), random rotations and LOD dither masks,
// the default texture per dimension, and the device's table of built-in texture names. Only
// instance ids are kept; getters resolve them on each call. Main thread only.
#pragma once

#include "Runtime/Objects/BaseObject.h"

class Texture2D;
class Cubemap;

namespace BuiltinTextures
{
// A default texture record per texture dimension kind 0..5: texture id and dimension.
struct TexEnvRecord
{
    int textureID = 0;
    int dimension = 0;
};

// Creates every built-in texture once (later calls return at once). The textures module
// installs it at the end of graphics start-up.
void CreateBuiltinTextures();
// Destroys the textures and forgets them, so a later call creates them again (tests).
void ReleaseBuiltinTextures();
// Forgets the textures without touching them (engine shutdown, which frees every object
// itself), so an engine started again in the same process creates them again.
void ForgetBuiltinTextures();

Texture2D* GetWhiteTexture();
Texture2D* GetBlackTexture();
Texture2D* GetAttenuationTexture();
Texture2D* GetHaloTexture();
Cubemap* GetBlackCubeTexture();
int GetBlackTextureID();
int GetBlackCubeTextureID();
int GetDefaultTextureID(int dimension);
TexEnvRecord GetDefaultTexEnv(int dimension);
// Any built-in texture by its name ("ZavelWhite", ...); null when absent.
Object* FindBuiltinTexture(const char* name);
} // namespace BuiltinTextures
