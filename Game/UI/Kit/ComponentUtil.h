// Copies of scene components made at run time.
#pragma once

#include "Managed/ZavelEngine/Core/Component.h"

namespace Game
{
struct ComponentUtil
{
    // Adds a component of the source's type to `target` and copies the source's settings onto it:
    // every serialized field (public, or marked SerializeField; not static or NotSerialized) the
    // source's script classes declare. Runtime state (caches, callbacks) is not copied, so the
    // copy keeps its own. A copied graphic is redrawn. A null source or target raises
    // NullReferenceException; a type the object cannot take returns null, as AddComponent does.
    static Vantix::Ref<ZavelEngine::Component> AddCopy(Vantix::Ref<ZavelEngine::GameObject> target, Vantix::Ref<ZavelEngine::Component> source);
};
} // namespace Game
