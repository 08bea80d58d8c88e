// The base of the item views that long scrolling lists make from prefabs (district cards,
// location header rows): one interface through which a list sets items up, culls, resumes and
// refreshes them, asks whether they are done and finds what scrolls the list to them.
#pragma once

#include "Game/UI/Hud/ScrollHelpers.h"
#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine/Math/Color.h"

namespace Game
{
using Vantix::Ref;
using Vantix::StringRef;

struct ListItem : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(ListItem);
    VANTIX_FIELD(Ref<ZavelEngine::RectTransform>, cachedRectTransform, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(StringRef, id);

    StringRef get_Id() const { return id; }
    void set_Id(StringRef v) { id = v; }
    // The item's own rect transform, looked up once (and again after it was destroyed); another
    // kind of transform raises InvalidCastException.
    Ref<ZavelEngine::RectTransform> GetRectTransform();

    VANTIX_ABSTRACT(void, Setup, (StringRef itemId, StringRef parentId, ZavelEngine::Color tint));
    VANTIX_ABSTRACT(void, SetVisible, (bool visible, bool force));
    VANTIX_ABSTRACT(void, Resume, ());
    VANTIX_ABSTRACT(void, Refresh, ());
    VANTIX_ABSTRACT(bool, IsComplete, ());
    // What scrolls the list to this item.
    VANTIX_ABSTRACT(Ref<ScrollToItem>, GetScrollTarget, ());
};
} // namespace Game
