/*
 * Connects animation curves to the blend-shape weights of a skinned mesh renderer. Parsing reduces
 * a curve's attribute to a hash, binding looks that hash up in the renderer's mesh and keeps the
 * channel index in the target word, and reads and writes then use the index without another
 * lookup. The binding object has no fields of its own; one file-wide pointer holds it between
 * registration and unregistration. Two free functions translate between serialized weight paths
 * and the curve side.
 */
#include "Runtime/Graphics/MeshRendering/BlendShapeBinding.h"

#include <cstdlib>
#include <new>

#include "Runtime/Animation/AnimationBindingCache.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/AnimationModule.h"
#include "Runtime/Core/Hash/Crc32.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Meshes/MeshSkinning.h"
#include "Runtime/Graphics/MeshRendering/SkinnedMeshRenderer.h"

namespace
{
const char kPrefix[] = "blendShape.";
// Leaves out the terminating zero that sizeof counts: 12 bytes give 11 characters.
const size_t kPrefixLength = sizeof(kPrefix) - 1;
const int kBlendShapeBindingKind = 20;

class BlendshapePropertyBinding final : public IAnimationBinding
{
public:
    float GetFloatValue(const CurveTarget& target) const override
    {
        // The target word holds a channel index, not an address. The unchecked cast relies on Bind
        // having accepted only this renderer class.
        return static_cast<SkinnedMeshRenderer*>(target.object)->GetBlendShapeWeight(int(reinterpret_cast<intptr_t>(target.target)));
    }
    void SetFloatValue(const CurveTarget& target, float value) const override
    {
        static_cast<SkinnedMeshRenderer*>(target.object)->SetBlendShapeWeight(int(reinterpret_cast<intptr_t>(target.target)), value);
    }
    void SetObjectReferenceValue(const CurveTarget&, int32_t) const override {}
    int32_t GetObjectReferenceValue(const CurveTarget&) const override { return 0; }
    bool ParseAttribute(const std::string& attribute, bool isObjectReference, GenericBinding& binding) const override
    {
        // An attribute shorter than the prefix compares unequal, so it is rejected here and the
        // subtraction below cannot wrap.
        if (isObjectReference || attribute.compare(0, kPrefixLength, kPrefix) != 0)
            return false;
        binding.attribute = ComputeCRC32(attribute.data() + kPrefixLength, attribute.size() - kPrefixLength);
        return true;
    }
    int32_t Bind(Component& component, const GenericBinding& binding, intptr_t& targetWord) const override
    {
        if (!component.IsDerivedFrom(SkinnedMeshRenderer::kClassID))
            return kBindFailed;
        Mesh* mesh = static_cast<SkinnedMeshRenderer&>(component).GetMesh();
        // A missing mesh and an unknown channel both give -1, which fails the bind and leaves
        // targetWord untouched.
        const int index = mesh != nullptr ? mesh->GetBlendShapes().FindChannelByHash(binding.attribute) : -1;
        if (index < 0)
            return kBindFailed;
        targetWord = index;
        return kBindTypeFloat;
    }
    std::string SerializedPropertyPathToCurveAttribute(Object& target, const std::string& propertyPath) const override
    {
        if (!target.IsDerivedFrom(SkinnedMeshRenderer::kClassID))
            return std::string();
        return BlendShapeSerializedPathToCurveAttribute(static_cast<SkinnedMeshRenderer&>(target), propertyPath);
    }
    std::string CurveAttributeToSerializedPath(const CurveTarget& bound) const override
    {
        return BlendShapeCurveAttributeToSerializedPath(int(reinterpret_cast<intptr_t>(bound.target)));
    }
};

BlendshapePropertyBinding* s_Binding = nullptr;
} // namespace

IAnimationBinding* GetBlendshapePropertyBinding() { return s_Binding; }

void RegisterBlendshapePropertyBinding()
{
    IAnimation* animation = GetIAnimation();
    if (animation == nullptr || s_Binding != nullptr)
        return;
    // Placement new into labelled memory: the release must run the destructor by hand and free
    // with the same label.
    void* memory = MemAlloc(sizeof(BlendshapePropertyBinding), 16, kMemAnimation, 0, __FILE__, __LINE__);
    s_Binding = new (memory) BlendshapePropertyBinding();
    animation->RegisterAnimationBinding(SkinnedMeshRenderer::kClassID, kBlendShapeBindingKind, s_Binding);
}

void UnregisterBlendshapePropertyBinding()
{
    if (s_Binding == nullptr)
        return;
    // Withdrawn, so that the module never calls a freed binding before it goes itself.
    if (IAnimation* animation = GetIAnimation())
        animation->RegisterAnimationBinding(SkinnedMeshRenderer::kClassID, kBlendShapeBindingKind, nullptr);
    s_Binding->~BlendshapePropertyBinding();
    MemFree(s_Binding, kMemAnimation);
    // Null again, so a later registration can make a new binding.
    s_Binding = nullptr;
}

std::string BlendShapeSerializedPathToCurveAttribute(const SkinnedMeshRenderer& renderer, const std::string& path)
{
    static const char kWeights[] = "m_BlendShapeWeights.Array.data[";
    if (path.compare(0, sizeof(kWeights) - 1, kWeights) != 0)
        return std::string();
    const char* digits = path.c_str() + sizeof(kWeights) - 1;
    char* end = nullptr;
    const long index = std::strtol(digits, &end, 10);
    Mesh* mesh = renderer.GetMesh();
    // strtol also takes leading spaces and signs, hence the test of the first character. The
    // bracket must end the path: "3]" passes as index 3, "3].x" does not. An overflowing number
    // becomes the largest long and fails the channel count.
    if (end == digits || *digits < '0' || *digits > '9' || end[0] != ']' || end[1] != '\0' || index < 0 || mesh == nullptr || size_t(index) >= mesh->GetBlendShapes().channels.size())
        return std::string();
    return kPrefix + std::string(mesh->GetBlendShapes().GetChannelName(int(index)));
}

std::string BlendShapeCurveAttributeToSerializedPath(int index)
{
    // Index 3 gives "m_BlendShapeWeights.Array.data[3]"; the index is not checked against a mesh.
    return "m_BlendShapeWeights.Array.data[" + std::to_string(index) + "]";
}
