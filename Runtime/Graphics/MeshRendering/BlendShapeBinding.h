// Animation curves named "blendShape.<channel>" drive the blend-shape weights of skinned mesh
// renderers: the binding turns the name into the CRC-32 of the channel name and resolves it
// against the renderer's mesh. One binding per process, registered with the animation module.
#pragma once

#include <string>

class SkinnedMeshRenderer;
class IAnimationBinding;

// With the animation module: makes the binding (label Animation) and registers it for class 137
// and custom kind 20; without it nothing is made. Once only.
void RegisterBlendshapePropertyBinding();
// Withdraws the binding from the module (still there when the class clean-up runs) and frees it;
// nothing to free does nothing.
void UnregisterBlendshapePropertyBinding();
// The registered binding, or null before the registration and after the clean-up.
IAnimationBinding* GetBlendshapePropertyBinding();

// Property paths of the renderer's weights and curve attributes, both ways.
std::string BlendShapeSerializedPathToCurveAttribute(const SkinnedMeshRenderer& renderer, const std::string& path);
std::string BlendShapeCurveAttributeToSerializedPath(int index);
