// A renderer's own property sheet over its material's values. The device's property call writes
// every parameter of the bound program from the one sheet it is given, so a renderer's values only
// reach the program when they are merged into that sheet where a render loop applies the pass.
#pragma once

class GfxDevice;
struct ChannelAssignment;
namespace Quarnelle { class RuntimeShader; }
namespace Shaders
{
class Material;
class ShaderPropertySheet;
struct ShaderPassContext;
}

// Writes every value of src over dst as stored (no second colour conversion); buffers are not
// carried (sheets hold none for renderers).
void MergePropertySheet(Shaders::ShaderPropertySheet& dst, const Shaders::ShaderPropertySheet& src);

// Applies pass `pass` with the material's values and keywords and the renderer's sheet (null or
// empty: none) over the values. subShader < 0: the material's own shader and its
// active sub-shader; otherwise that sub-shader of that shader (replacement rendering). With a
// renderer sheet the pass's device states are worked out from the merged values, since a renderer
// may change a state property. Answers the pass's vertex channels (Material::SetPass); null
// without a usable shader.
const ChannelAssignment* ApplyPassWithRendererProperties(Shaders::Material& material, Quarnelle::RuntimeShader* shader, int subShader, int pass,
                                                         const Shaders::ShaderPropertySheet* rendererProperties,
                                                         const Shaders::ShaderPassContext& context, GfxDevice& device);
