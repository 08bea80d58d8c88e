// Animation curves named "blendShape.<channel>" drive the blend-shape weights of skinned mesh
// renderers: the binding turns the name into the CRC-32 of the channel name and resolves it
// against the renderer's mesh. One binding per process, registered with the animation module.
#pragma once

#include <string>

class SkinnedMeshRenderer;
class IAnimationBinding;

// Registers the binding for class 137 and custom kind 20 when the animation module exists.
void RegisterBlendshapePropertyBinding();
void UnregisterBlendshapePropertyBinding();
// The process's binding (made on first use).
IAnimationBinding& GetBlendshapePropertyBinding();

// Property paths of the renderer's weights and curve attributes, both ways.
std::string BlendShapeSerializedPathToCurveAttribute(const SkinnedMeshRenderer& renderer, const std::string& path);
std::string BlendShapeCurveAttributeToSerializedPath(int index);
