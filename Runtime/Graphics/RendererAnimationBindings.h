// How animation curves reach renderer properties: material-slot reference curves
// ("m_Materials.Array.data[N]") and float components of shader properties ("material.NAME" or
// "material.NAME.c"). Animated shader values go into the renderer's animated block, drawn over
// its own property sheet, never into shared materials. Main thread (the animation module applies curves there).
#pragma once

#include <cstdint>
#include <string>

#include "Runtime/Animation/AnimationBindingCache.h"

class Renderer;

enum
{
    kRendererMaterialSlotBinding = 21,
    kRendererMaterialPropertyBinding = 22,
    kMaterialClassIDForBinding = 21,
};

class RendererAnimationBinding final : public IAnimationBinding
{
public:
    float GetFloatValue(const CurveTarget&) const override { return 0.0f; }
    void SetFloatValue(const CurveTarget&, float) const override {}
    void SetObjectReferenceValue(const CurveTarget& target, int32_t instanceID) const override;
    int32_t GetObjectReferenceValue(const CurveTarget& target) const override;
    bool ParseAttribute(const std::string& attribute, bool isObjectReference, GenericBinding& binding) const override;
    int32_t Bind(Component& component, const GenericBinding& binding, intptr_t& targetWord) const override;
};

class RendererMaterialAnimationBinding final : public IAnimationBinding
{
public:
    float GetFloatValue(const CurveTarget& target) const override;
    void SetFloatValue(const CurveTarget& target, float value) const override;
    void SetObjectReferenceValue(const CurveTarget&, int32_t) const override {}
    int32_t GetObjectReferenceValue(const CurveTarget&) const override { return 0; }
    bool ParseAttribute(const std::string& attribute, bool isObjectReference, GenericBinding& binding) const override;
    int32_t Bind(Component& component, const GenericBinding& binding, intptr_t& targetWord) const override;
};

// Parses a path into the bound attribute; false when the path does not bind.
bool ParseRendererMaterialSlotPath(const std::string& path, bool isReference, uint32_t& attribute);
bool ParseRendererMaterialPropertyPath(const std::string& path, bool isReference, uint32_t& attribute);
// The bound attribute with the name hash replaced by the shader property id.
uint32_t ResolveMaterialPropertyAttribute(uint32_t attribute);
float GetRendererMaterialFloat(Renderer& renderer, uint32_t resolvedAttribute);
void SetRendererMaterialFloat(Renderer& renderer, uint32_t resolvedAttribute, float value);

// The real-time GI manager's emission-colour update (installed by the GI module).
typedef void (*RendererEmissionHook)(Renderer& renderer, float r, float g, float b, float a);
void SetRendererEmissionHook(RendererEmissionHook hook);

// Registers both bindings with the animation module when there is one; cleanup frees them.
void RegisterRendererAnimationBindings();
void CleanupRendererAnimationBindings();
