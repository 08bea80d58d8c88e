// Stands in for the renderer module in the tests of the modules below it: while alive, one game
// object has a renderer with the given box (in its local space) and every other has none.
#pragma once

#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/RendererBoundsQuery.h"

struct RendererBoxStandIn
{
    RendererBoxStandIn(GameObject* go, const Vector3f& c, const Vector3f& e)
    {
        owner = go->GetInstanceID();
        centre = c;
        extents = e;
        SetRendererLocalBoundsQuery(&Answer);
    }
    ~RendererBoxStandIn() { SetRendererLocalBoundsQuery(nullptr); }
    RendererBoxStandIn(const RendererBoxStandIn&) = delete;
    RendererBoxStandIn& operator=(const RendererBoxStandIn&) = delete;

    static bool Answer(GameObject& go, Vector3f& c, Vector3f& e)
    {
        if (go.GetInstanceID() != owner)
            return false;
        c = centre;
        e = extents;
        return true;
    }
    static inline InstanceID owner = 0;
    static inline Vector3f centre, extents;
};
