// The native side of ZavelEngine.MeshRenderer (its additional vertex streams) and of
// ZavelEngine.SkinnedMeshRenderer (its mesh and local bounds). Self maps to the
// native renderer first (null or destroyed: NullReferenceException). Main thread.
#include "Platform/Vantix/VantixApi.h"
#include "Runtime/Graphics/MeshRendering/MeshRenderer.h"
#include "Runtime/Graphics/MeshRendering/SkinnedMeshRenderer.h"
#include "Runtime/Scripting/InternalCallConventions.h"
#include "Runtime/Scripting/ScriptingApi.h"

namespace
{
// Turns the managed wrapper into the native renderer before anything else happens, so the
// accessors below can use the result without a null test of their own.
MeshRenderer* Self(RtObject* self) { return Scripting::ScriptingObjectToNative<MeshRenderer>(self); }

RtObject* Icall_MeshRenderer_get_additionalVertexStreams(RtObject* self)
{
    return Scripting::GetOrCreateScriptingObject(Self(self)->GetAdditionalVertexStreams());
}

// Stores a reference to the mesh, not the wrapper. Self is resolved before the mesh argument is
// looked at, so a bad renderer is reported even when the mesh is null.
void Icall_MeshRenderer_set_additionalVertexStreams(RtObject* self, RtObject* mesh)
{
    MeshRenderer* renderer = Self(self);
    Object* native = mesh != nullptr ? Scripting::GetCachedPtrFromWrapper(mesh) : nullptr;
    // A null wrapper, or a native object that is not a Mesh, arrives as null, and
    // SetAdditionalVertexStreams then stores instance id 0, which clears the reference.
    renderer->SetAdditionalVertexStreams(dynamic_cast<Mesh*>(native));
}

SkinnedMeshRenderer* Skinned(RtObject* self) { return Scripting::ScriptingObjectToNative<SkinnedMeshRenderer>(self); }
RtObject* Icall_SkinnedMeshRenderer_get_sharedMesh(RtObject* self) { return Scripting::GetOrCreateScriptingObject(Skinned(self)->GetMesh()); }
// The box is written through the caller's pointer. GetLocalBounds settles pending changes first,
// so a read can update the renderer.
void Icall_SkinnedMeshRenderer_INTERNAL_get_localBounds(RtObject* self, AABB* out) { *out = Skinned(self)->GetLocalBounds(); }
// Fixes the box: SetLocalBounds also clears the dirty mark that would have it rebuilt from the
// bones.
void Icall_SkinnedMeshRenderer_INTERNAL_set_localBounds(RtObject* self, const AABB* bounds) { Skinned(self)->SetLocalBounds(*bounds); }
} // namespace

// The cast to a plain pointer drops each function's signature, so nothing checks it against the
// managed declaration; change both together, along with the name string.
void RegisterMeshRenderingInternalCalls()
{
    Scripting::RegisterInternalCall("ZavelEngine.MeshRenderer::get_additionalVertexStreams",
                                    reinterpret_cast<const void*>(&Icall_MeshRenderer_get_additionalVertexStreams));
    Scripting::RegisterInternalCall("ZavelEngine.MeshRenderer::set_additionalVertexStreams",
                                    reinterpret_cast<const void*>(&Icall_MeshRenderer_set_additionalVertexStreams));
    Scripting::RegisterInternalCall("ZavelEngine.SkinnedMeshRenderer::get_sharedMesh",
                                    reinterpret_cast<const void*>(&Icall_SkinnedMeshRenderer_get_sharedMesh));
    Scripting::RegisterInternalCall("ZavelEngine.SkinnedMeshRenderer::INTERNAL_get_localBounds",
                                    reinterpret_cast<const void*>(&Icall_SkinnedMeshRenderer_INTERNAL_get_localBounds));
    Scripting::RegisterInternalCall("ZavelEngine.SkinnedMeshRenderer::INTERNAL_set_localBounds",
                                    reinterpret_cast<const void*>(&Icall_SkinnedMeshRenderer_INTERNAL_set_localBounds));
}
