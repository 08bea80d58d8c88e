// The native side of ZavelEngine.MeshRenderer: its additional vertex streams. Self maps to the
// native renderer first (null or destroyed: NullReferenceException). Main thread.
#include "Platform/Vantix/VantixApi.h"
#include "Runtime/Graphics/MeshRendering/MeshRenderer.h"
#include "Runtime/Scripting/InternalCallConventions.h"
#include "Runtime/Scripting/ScriptingApi.h"

namespace
{
MeshRenderer* Self(RtObject* self) { return Scripting::ScriptingObjectToNative<MeshRenderer>(self); }

RtObject* Icall_MeshRenderer_get_additionalVertexStreams(RtObject* self)
{
    return Scripting::GetOrCreateScriptingObject(Self(self)->GetAdditionalVertexStreams());
}

void Icall_MeshRenderer_set_additionalVertexStreams(RtObject* self, RtObject* mesh)
{
    MeshRenderer* renderer = Self(self);
    Object* native = mesh != nullptr ? Scripting::GetCachedPtrFromWrapper(mesh) : nullptr;
    renderer->SetAdditionalVertexStreams(dynamic_cast<Mesh*>(native));
}
} // namespace

void RegisterMeshRenderingInternalCalls()
{
    Scripting::RegisterInternalCall("ZavelEngine.MeshRenderer::get_additionalVertexStreams",
                                    reinterpret_cast<const void*>(&Icall_MeshRenderer_get_additionalVertexStreams));
    Scripting::RegisterInternalCall("ZavelEngine.MeshRenderer::set_additionalVertexStreams",
                                    reinterpret_cast<const void*>(&Icall_MeshRenderer_set_additionalVertexStreams));
}
