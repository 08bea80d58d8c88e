// The link between a mesh and the per-frame renderers that draw it, apart from Mesh.h so the
// renderers' header stays light.
#pragma once

// A per-frame renderer that draws a mesh: told when the mesh changes and when it goes, no
// messages. The graphics module's intermediate renderers implement it.
class MeshIntermediateUser
{
public:
    virtual ~MeshIntermediateUser() {}
    // The mesh is being deleted: forget it and draw nothing for the rest of the frame.
    virtual void OnMeshDestroyed() {}
    // The mesh's bounds or geometry changed.
    virtual void OnMeshChanged() {}
};
// A link of a mesh's intermediate-renderer list, embedded in the renderer. The list's sentinel
// lives in the mesh and is self-linked when empty; an unlinked node has null links.
struct MeshIntermediateNode
{
    MeshIntermediateNode* prev = nullptr;
    MeshIntermediateNode* next = nullptr;
    MeshIntermediateUser* user = nullptr;
    bool IsLinked() const { return next != nullptr; }
    void Unlink();
};
