// Start-up of the mesh renderers: the clear shader's passes for the render-target clear of the
// textures module (which sits below the shaders and reaches them through the hook installed
// here), the frame's skinning step, the cloth's access to the skinned renderer beside it, and
// the blend-shape animation binding.
#include "Runtime/Core/Callbacks/CallbackArray.h"
#include "Runtime/Graphics/MeshRendering/BlendShapeBinding.h"
#include "Runtime/Graphics/MeshRendering/SkinnedMeshRenderer.h"
#include "Runtime/Physics/Cloth.h"
#include "Runtime/EngineServices/PlayerLoopServices.h"
#include "Runtime/Shaders/Quarnelle/RuntimeShader.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Textures/RenderTargetClear.h"

namespace
{
bool ApplyClearPass(int pass, GfxDevice& device)
{
    Shader* shader = Shader::GetClearShader();
    Quarnelle::RuntimeShader* runtime = shader != nullptr ? shader->GetRuntime() : nullptr;
    // One pass per combination of the colour, depth and stencil flags.
    if (runtime == nullptr || runtime->GetPassCount() != 8)
        return false;
    return Quarnelle::ApplyPass(runtime, nullptr, pass, runtime->GetDefaultProperties(), ShaderKeywordSet(), Shaders::GetDefaultPassContext(),
                                device);
}

// Once a frame, before the cameras draw.
void SkinVisibleMeshes() { SkinnedMeshRenderer::SkinVisibleRenderers(); }

// The cloth reads the skinned mesh renderer beside it through these.
InstanceID ClothMesh(Component& renderer)
{
    Mesh* mesh = static_cast<SkinnedMeshRenderer&>(renderer).GetMesh();
    return mesh != nullptr ? mesh->GetInstanceID() : 0;
}
Transform* ClothRoot(Component& renderer) { return static_cast<SkinnedMeshRenderer&>(renderer).GetRootBone(); }
void ClothSet(Component& renderer, Cloth* cloth) { static_cast<SkinnedMeshRenderer&>(renderer).SetCloth(cloth); }

void MeshRenderingInitialize()
{
    SetClearPassHook(&ApplyClearPass);
    GetPlayerLoopServices().skinning = &SkinVisibleMeshes;
    ClothRendererAccess access;
    access.getMesh = &ClothMesh;
    access.getRoot = &ClothRoot;
    access.setCloth = &ClothSet;
    SetClothRendererAccess(access);
    // The animation module may start after the class initialisation ran.
    RegisterBlendshapePropertyBinding();
}
void MeshRenderingSecondCallback() {}
void MeshRenderingCleanup()
{
    SetClearPassHook(nullptr);
    PlayerLoopServices& services = GetPlayerLoopServices();
    if (services.skinning == &SkinVisibleMeshes)
        services.skinning = nullptr;
    SkinnedMeshRendererList::Get().Clear();
    SetClothRendererAccess(ClothRendererAccess());
}
} // namespace

// Partial render-target clears draw with the clear shader from start-up on.
void RegisterMeshRenderingModule()
{
    SetClearPassHook(&ApplyClearPass);
    GlobalCallbacks& callbacks = GlobalCallbacks::Get();
    callbacks.initialize.Register(&MeshRenderingInitialize);
    callbacks.second.Register(&MeshRenderingSecondCallback);
    callbacks.cleanup.Register(&MeshRenderingCleanup);
}
