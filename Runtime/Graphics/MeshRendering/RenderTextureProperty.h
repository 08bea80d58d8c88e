// A render texture as a texture property of a property sheet (a material's, a renderer's or the
// global one). Here rather than beside RenderTexture because the sheets live in the shaders
// module, which sits above the textures. Main thread.
#pragma once

#include "Runtime/Shaders/FastPropertyName.h"

class RenderTexture;
namespace Shaders { class ShaderPropertySheet; }

// Stores the texture's id, dimension and texel size under `name` with scale (1, 1) and offset
// (0, 0); a null texture leaves the property without a texture.
void SetRenderTextureProperty(FastPropertyName name, RenderTexture* texture, Shaders::ShaderPropertySheet& sheet);
