// The bounds of a game object's renderer in the game object's local space, for components that
// size themselves to it when they are added (colliders, navigation agents and obstacles). The
// renderers live in a module above those components, so the renderer class installs the answer
// when it is registered; until then no game object has a renderer. Main thread only.
#pragma once

#include "Runtime/Math/Vector3.h"

namespace Zavel { class GameObject; }
using Zavel::GameObject;

// Centre and extents (half sizes); false when the object has no renderer or its bounds have zero
// extents.
using RendererLocalBoundsQuery = bool (*)(GameObject& owner, Vector3f& centre, Vector3f& extents);

// Null uninstalls.
void SetRendererLocalBoundsQuery(RendererLocalBoundsQuery query);
RendererLocalBoundsQuery GetRendererLocalBoundsQuery();

// The installed answer; false and a zero box without one or when it has none.
bool GetRendererLocalBoundsInOwnerSpace(GameObject& owner, Vector3f& centre, Vector3f& extents);
