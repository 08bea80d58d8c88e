/*
 * Keeps the trees behind automatic GUI layout and hands out their rectangles. Begin or BeginWindow
 * picks the tree of an id; during a layout event the layout calls append elements and groups to
 * it, Layout then measures and arranges it, and later events walk the same entries by cursor to
 * read the rectangles back. The shared state is one current cache whose fields point into the
 * selected stored cache. It works only if each later pass repeats the layout pass's calls in the
 * same order and closes each group it opens.
 */
#include "Managed/ZavelEngine/IMGUI/GUILayoutUtility.h"

#include <algorithm>

#include "Managed/ZavelEngine/Diagnostics/Application.h"
#include "Managed/ZavelEngine/Math/Vector.h"
#include "Managed/ZavelEngine/Services/TextEditor.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixInternalCalls.h"
#include "Platform/Vantix/VantixMetadata.h"
#include "Platform/Vantix/VantixRuntime.h"

using namespace Vantix;

namespace ZavelEngine
{
namespace
{
const int32_t kLayout = 8;
const int32_t kUsed = 12;
// Stands in where no arranged rectangle can be given, during layout and used events. Callers must
// not take it for a real position.
const Rect kDummyRect(0, 0, 1, 1);

// Statics: the collector sees them.
Ref<GUILayoutUtility::CacheMap> s_StoredLayouts;
// Separate from the script map, so a window and a script with the same id, say 3, keep different
// trees.
Ref<GUILayoutUtility::CacheMap> s_StoredWindows;
Ref<GUILayoutCache> s_Current;

// Creates the cache on first use, so callers never have to test for null, even after
// ResetForTests.
Ref<GUILayoutCache>& Current()
{
    if (s_Current.Get() == nullptr)
        s_Current = GUILayoutCache::Create();
    return s_Current;
}

// Having no current event counts as layout, so calls made then add entries instead of asking for
// rectangles that were never arranged.
int32_t CurrentEventType()
{
    Ref<Event> e = Event::get_current();
    return e.Get() != nullptr ? e->get_type() : kLayout;
}

// Layout calls belong inside OnGUI.
void CheckOnGUI()
{
    if (VANTIX_ICALL(int32_t (*)(), "ZavelEngine.GUIUtility::Internal_GetGUIDepth()")() <= 0)
        Throw<System::ArgumentException>("You can only call GUI functions from inside OnGUI.");
}

// The result is used as a divisor, so a zero or negative scale becomes 1.
float PixelsPerPoint()
{
    const float ppp = VANTIX_ICALL(float (*)(), "ZavelEngine.GUIUtility::Internal_GetPixelsPerPoint()")();
    return ppp > 0 ? ppp : 1.0f;
}

// Starts an empty tree for a layout pass. The open-group list is emptied in place, since the
// current cache may already share that list object, and the new root must be its first entry.
void ResetTree(Ref<GUILayoutCache> cache, Ref<GUILayoutGroup> root)
{
    cache->topLevel = root;
    cache->layoutGroups->Clear();
    cache->layoutGroups->Add(root);
    cache->windows = GUILayoutGroup::Create();
    Ref<GUILayoutCache>& c = Current();
    c->topLevel = cache->topLevel;
    c->layoutGroups = cache->layoutGroups;
    c->windows = cache->windows;
}

// Copies references, not trees. The open-group list is therefore shared, while moving the current
// topLevel into a nested group leaves the stored cache's topLevel at the root, where the next pass
// has to start.
void PointCurrentAt(Ref<GUILayoutCache> cache)
{
    Ref<GUILayoutCache>& c = Current();
    c->topLevel = cache->topLevel;
    c->layoutGroups = cache->layoutGroups;
    c->windows = cache->windows;
}
} // namespace

// The root is both topLevel and the first open group; EndLayoutGroup relies on the list never
// being empty.
Ref<GUILayoutCache> GUILayoutCache::Create()
{
    Ref<GUILayoutCache> c = New<GUILayoutCache>();
    c->topLevel = GUILayoutGroup::Create();
    c->layoutGroups = New<GroupList>();
    c->layoutGroups->Add(c->topLevel);
    c->windows = GUILayoutGroup::Create();
    return c;
}

Ref<GUILayoutCache> GUILayoutUtility::current() { return Current(); }

void GUILayoutUtility::ResetForTests()
{
    s_StoredLayouts = nullptr;
    s_StoredWindows = nullptr;
    s_Current = nullptr;
}

// An unknown id gets a cache with empty groups, stored at once so that the next event finds the
// same one.
Ref<GUILayoutCache> GUILayoutUtility::SelectIDList(int32_t id, bool isWindow)
{
    Ref<CacheMap>& map = isWindow ? s_StoredWindows : s_StoredLayouts;
    if (map.Get() == nullptr)
        map = New<CacheMap>();
    Ref<GUILayoutCache> cache;
    if (!map->TryGetValue(id, cache))
    {
        cache = GUILayoutCache::Create();
        map->Set(id, cache);
    }
    PointCurrentAt(cache);
    return cache;
}

// Only a layout event throws the old tree away. Other events keep it and rewind the root; nested
// groups are rewound as BeginLayoutGroup reaches them.
void GUILayoutUtility::Begin(int32_t id)
{
    Ref<GUILayoutCache> cache = SelectIDList(id, false);
    if (CurrentEventType() == kLayout)
        ResetTree(cache, GUILayoutGroup::Create());
    else
    {
        cache->topLevel->ResetCursor(); // each pass hands the entries out from the first
        cache->windows->ResetCursor();
    }
}

void GUILayoutUtility::BeginWindow(int32_t windowId, Ref<GUIStyle> style, GUILayoutOptions options)
{
    Ref<GUILayoutCache> cache = SelectIDList(windowId, true);
    if (CurrentEventType() != kLayout)
        return;
    Ref<GUILayoutGroup> root = GUILayoutGroup::Create();
    root->set_style(style);
    // An id other than -1 makes Layout arrange this root by its own limits instead of the
    // screen's.
    root->windowID = windowId;
    if (options.Get() != nullptr)
        root->ApplyOptions(options);
    ResetTree(cache, root);
}

// Expects all nested groups to be closed, because it arranges whatever topLevel is current. Widths
// are settled before heights are measured, since wrapped text has no height until its width is
// known.
void GUILayoutUtility::Layout()
{
    Ref<GUILayoutCache>& c = Current();
    if (c->topLevel->windowID == -1)
    {
        const float ppp = PixelsPerPoint();
        Ref<GUILayoutGroup> top = c->topLevel;
        top->CalcWidth();
        // A 1920 pixel screen at 2 pixels per point offers 960 points: a root with maxWidth 1200
        // gets 960, one with maxWidth 500 gets 500.
        top->SetHorizontal(0, std::min(float(Screen::get_width()) / ppp, top->maxWidth));
        top->CalcHeight();
        top->SetVertical(0, std::min(float(Screen::get_height()) / ppp, top->maxHeight));
    }
    else
        LayoutSingleGroup(c->topLevel);
    LayoutFreeGroup(c->windows);
}

// Unlike Layout, gives the root the full screen size in points, without capping it at the group's
// maximum.
void GUILayoutUtility::LayoutFromEditorWindow()
{
    Ref<GUILayoutCache>& c = Current();
    const float ppp = PixelsPerPoint();
    c->topLevel->CalcWidth();
    c->topLevel->SetHorizontal(0, float(Screen::get_width()) / ppp);
    c->topLevel->CalcHeight();
    c->topLevel->SetVertical(0, float(Screen::get_height()) / ppp);
    LayoutFreeGroup(c->windows);
}

// Every entry must itself be a group. The final rewind lets the next pass take them from the first
// again.
void GUILayoutUtility::LayoutFreeGroup(Ref<GUILayoutGroup> group)
{
    for (int32_t i = 0; i < group->entries->Count(); ++i)
        LayoutSingleGroup(group->entries->Get(i).As<GUILayoutGroup>());
    group->ResetCursor();
}

void GUILayoutUtility::LayoutSingleGroup(Ref<GUILayoutGroup> group)
{
    if (!group->isWindow)
    {
        // Saved before CalcWidth, which replaces the group's limits with measured ones. With
        // limits 100 to 300, a measured maximum of 450 yields 300 and one of 40 yields 100. The
        // inner max keeps the upper bound from falling below the lower, which std::clamp requires.
        const float minW = group->minWidth, maxW = group->maxWidth;
        group->CalcWidth();
        group->SetHorizontal(group->rect.m_XMin, std::clamp(group->maxWidth, minW, std::max(minW, maxW)));
        const float minH = group->minHeight, maxH = group->maxHeight;
        group->CalcHeight();
        group->SetVertical(group->rect.m_YMin, std::clamp(group->maxHeight, minH, std::max(minH, maxH)));
        return;
    }
    // A window's group follows the window's rectangle, and the window its group.
    group->CalcWidth();
    Rect window = Internal_GetWindowRect(group->windowID);
    // Here the measured limits bound the window's present size: a 200 wide window whose content
    // needs 260 to 400 becomes 260. The resulting rectangle is sent back below, so window and
    // group agree.
    group->SetHorizontal(window.m_XMin, std::clamp(window.m_Width, group->minWidth, std::max(group->minWidth, group->maxWidth)));
    group->CalcHeight();
    group->SetVertical(window.m_YMin, std::clamp(window.m_Height, group->minHeight, std::max(group->minHeight, group->maxHeight)));
    Internal_MoveWindow(group->windowID, group->rect);
}

Ref<GUILayoutGroup> GUILayoutUtility::BeginLayoutGroup(Ref<GUIStyle> style, GUILayoutOptions options, RtClass* groupClass)
{
    Ref<GUILayoutCache>& c = Current();
    Ref<GUILayoutGroup> group;
    const int32_t type = CurrentEventType();
    // A used event also builds a new group instead of taking an entry, so it cannot fail on a
    // mismatch and nested calls still have a group to work in.
    if (type == kLayout || type == kUsed)
    {
        if (groupClass == ClassOf<GUIScrollLayoutGroup>())
            group = GUIScrollLayoutGroup::Create();
        else if (groupClass == ClassOf<GUILayoutGroup>())
            group = GUILayoutGroup::Create();
        else
            Throw<System::ArgumentException>("The layout group class must derive from GUILayoutGroup.");
        group->set_style(style);
        if (options.Get() != nullptr)
            group->ApplyOptions(options);
        // Must run before topLevel changes below, so that the new group lands in its parent and
        // not in itself.
        c->topLevel->Add(group);
    }
    else
    {
        // An entry of another kind gives null here, which means this pass's calls differ from the
        // layout pass; running out of entries already throws in GetNext.
        group = c->topLevel->GetNext().TryAs<GUILayoutGroup>();
        if (group.Get() == nullptr)
            ThrowFormat(ClassOf<System::ArgumentException>(),
                        "GUILayout: Mismatched LayoutGroup.%d (the calls of this pass differ from the layout pass)", type);
        group->ResetCursor();
    }
    c->layoutGroups->Add(group);
    c->topLevel = group;
    return group;
}

// With three groups open, the last is removed and the second becomes current again. A surplus call
// at the root changes nothing.
void GUILayoutUtility::EndLayoutGroup()
{
    Ref<GUILayoutCache>& c = Current();
    // The root group stays: popping it would leave no group to add to.
    if (c->layoutGroups->Count() > 1)
        c->layoutGroups->RemoveAt(c->layoutGroups->Count() - 1);
    c->topLevel = c->layoutGroups->Get(c->layoutGroups->Count() - 1);
}

Rect GUILayoutUtility::GetRect(Ref<GUIContent> content, Ref<GUIStyle> style, GUILayoutOptions options)
{
    CheckOnGUI();
    Ref<GUILayoutCache>& c = Current();
    const int32_t type = CurrentEventType();
    if (type == kLayout)
    {
        // Such text cannot be measured yet, so its element keeps the content and works out its
        // height once the width is set.
        if (style->get_isHeightDependantOnWidth())
            c->topLevel->Add(GUIWrappedTextElement::Create(style, content, options));
        else
        {
            Vector2 constraints;
            if (options.Get() != nullptr)
                for (int32_t i = 0; i < options->Length(); ++i)
                {
                    const Ref<GUILayoutOption>& o = (*options)[i];
                    // Only the two maximum options influence the measuring, and the last of a
                    // repeated option wins. The whole option array still goes to the element.
                    if (o->type == GUILayoutOption::kMaxWidth)
                        constraints.x = Unbox<float>(reinterpret_cast<RtObject*>(o->value.Get()));
                    else if (o->type == GUILayoutOption::kMaxHeight)
                        constraints.y = Unbox<float>(reinterpret_cast<RtObject*>(o->value.Get()));
                }
            Vector2 size;
            VANTIX_ICALL(void (*)(void*, RtObject*, Vector2*, Vector2*),
                         "ZavelEngine.GUIStyle::INTERNAL_CALL_Internal_CalcSizeWithConstraints(System.IntPtr,ZavelEngine.GUIContent,"
                         "ZavelEngine.Vector2&,ZavelEngine.Vector2&)")(style->m_Ptr, reinterpret_cast<RtObject*>(content.Get()),
                                                                      &constraints, &size);
            // Minimum and maximum start out equal, so the element keeps its measured size unless
            // the style or options loosen it.
            c->topLevel->Add(GUILayoutElement::Create(size.x, size.x, size.y, size.y, style, options));
        }
        return kDummyRect;
    }
    // Returns without touching the cursor, as a used event needs no position.
    if (type == kUsed)
        return kDummyRect;
    return c->topLevel->GetNext()->rect;
}

Rect GUILayoutUtility::GetRect(float width, float height, Ref<GUIStyle> style, GUILayoutOptions options)
{
    return DoGetRect(width, width, height, height, style, options);
}

// The layout branch adds exactly one entry and the final branch takes exactly one, which keeps
// later calls lined up with their rectangles.
Rect GUILayoutUtility::DoGetRect(float minWidth, float maxWidth, float minHeight, float maxHeight, Ref<GUIStyle> style,
                                 GUILayoutOptions options)
{
    Ref<GUILayoutCache>& c = Current();
    const int32_t type = CurrentEventType();
    if (type == kLayout)
    {
        c->topLevel->Add(GUILayoutElement::Create(minWidth, maxWidth, minHeight, maxHeight, style, options));
        return kDummyRect;
    }
    if (type == kUsed)
        return kDummyRect;
    return c->topLevel->GetNext()->rect;
}

Ref<GUIStyle> GUILayoutUtility::get_spaceStyle()
{
    Ref<GUIStyle> s = GUILayoutSpaceStyle();
    s->set_stretchWidth(false);
    return s;
}

Rect GUILayoutUtility::Internal_GetWindowRect(int32_t windowId)
{
    Rect r;
    VANTIX_ICALL(void (*)(int32_t, Rect*), "ZavelEngine.GUILayoutUtility::INTERNAL_CALL_Internal_GetWindowRect(System.Int32,ZavelEngine.Rect&)")(
        windowId, &r);
    return r;
}

void GUILayoutUtility::Internal_MoveWindow(int32_t windowId, Rect rect)
{
    VANTIX_ICALL(void (*)(int32_t, Rect*), "ZavelEngine.GUILayoutUtility::INTERNAL_CALL_Internal_MoveWindow(System.Int32,ZavelEngine.Rect&)")(
        windowId, &rect);
}

// ---- GUILayout ----------------------------------------------------------------------------------
namespace
{
GUILayoutOptions One(Ref<GUILayoutOption> option)
{
    GUILayoutOptions options = System::Array<Ref<GUILayoutOption>>::New(1);
    (*options)[0] = option;
    return options;
}
} // namespace

// The size goes along the group's direction and the other side stays 0: Space(10) is 0 by 10 in a
// vertical group and 10 by 0 in a horizontal one. The guard comes first because the GetRect
// overload used here has none.
void GUILayout::Space(float pixels)
{
    CheckOnGUI();
    if (GUILayoutUtility::current()->topLevel->isVertical)
        GUILayoutUtility::GetRect(0, pixels, GUILayoutUtility::get_spaceStyle(), One(Height(pixels)));
    else
        GUILayoutUtility::GetRect(pixels, 0, GUILayoutUtility::get_spaceStyle(), One(Width(pixels)));
}

void GUILayout::FlexibleSpace()
{
    CheckOnGUI();
    Ref<GUILayoutOption> option = GUILayoutUtility::current()->topLevel->isVertical ? ExpandHeight(true) : ExpandWidth(true);
    // Replaces the 1 set by the Expand option with a stretch weight of 10000, so the space far
    // outweighs neighbours that stretch with 1. It is boxed as an integer, like the value it
    // replaces.
    option->value = Ref<System::Object>(reinterpret_cast<System::Object*>(Vantix::Box(int32_t(10000))));
    GUILayoutUtility::GetRect(0, 0, GUILayoutUtility::get_spaceStyle(), One(option));
}

} // namespace ZavelEngine

using namespace ZavelEngine;

VANTIX_DEFINE(GUILayoutCache, System::Object, "ZavelEngine.dll", "ZavelEngine", "GUILayoutCache", kTypeSealed) {}
VANTIX_DEFINE(GUILayoutUtility, System::Object, "ZavelEngine.dll", "ZavelEngine", "GUILayoutUtility", kTypePublic) {}
VANTIX_DEFINE(GUILayout, System::Object, "ZavelEngine.dll", "ZavelEngine", "GUILayout", kTypePublic) {}

// Each class defined just above has its matching line here, so the two lists have to change
// together.
void RegisterZavelEngineLayoutUtilityClasses()
{
    RegisterManagedClass<GUILayoutCache>();
    RegisterManagedClass<GUILayoutUtility>();
    RegisterManagedClass<GUILayout>();
}
