/*
 * Keeps one installed query function and forwards each bounds request to it, turning a missing or
 * failed answer into false and a zero box.
 */
#include "Runtime/Objects/RendererBoundsQuery.h"

namespace
{
RendererLocalBoundsQuery s_Query = nullptr;
}

void SetRendererLocalBoundsQuery(RendererLocalBoundsQuery query) { s_Query = query; }
RendererLocalBoundsQuery GetRendererLocalBoundsQuery() { return s_Query; }

bool GetRendererLocalBoundsInOwnerSpace(GameObject& owner, Vector3f& centre, Vector3f& extents)
{
    if (s_Query != nullptr && s_Query(owner, centre, extents))
        return true;
    // Overwrites whatever a failed query may have left in the outputs.
    centre = extents = Vector3f(0, 0, 0);
    return false;
}
