// The clear shader's passes for the render-target clear of the textures module, which sits
// below the shaders and reaches them through the hook installed here.
#include "Runtime/Core/Callbacks/CallbackArray.h"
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

void InstallClearPass() { SetClearPassHook(&ApplyClearPass); }
void MeshRenderingSecondCallback() {}
void RemoveClearPass() { SetClearPassHook(nullptr); }
} // namespace

// Partial render-target clears draw with the clear shader from start-up on.
void RegisterMeshRenderingModule()
{
    SetClearPassHook(&ApplyClearPass);
    GlobalCallbacks& callbacks = GlobalCallbacks::Get();
    callbacks.initialize.Register(&InstallClearPass);
    callbacks.second.Register(&MeshRenderingSecondCallback);
    callbacks.cleanup.Register(&RemoveClearPass);
}
