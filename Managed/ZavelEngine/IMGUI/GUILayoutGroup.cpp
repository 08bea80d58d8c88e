/*
 * Computes the size and position of nested layout groups, one axis at a time. The Calc methods
 * work upwards, collecting minimum, maximum and stretch from the children through Measure; the Set
 * methods then work downwards, and Distribute shares out the space granted. Measure leaves its
 * totals in the group's fields and Distribute reads them, so measuring must precede arranging, and
 * widths must be settled before heights because a horizontal scrollbar adds height. The scroll
 * group wraps the same steps so that its content can be larger than its view. Afterwards GetNext
 * hands out the arranged entries in the order they were added.
 */
#include "Managed/ZavelEngine/IMGUI/GUILayoutGroup.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "Managed/ZavelEngine/Services/TextEditor.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixFormat.h"
#include "Platform/Vantix/VantixMetadata.h"
#include "Platform/Vantix/VantixRuntime.h"

using namespace Vantix;

namespace ZavelEngine
{
namespace
{
Ref<GUIStyle> s_SpaceStyle; // a static: the collector sees it

// Spaces are recognised by the identity of the one shared style object, not by its settings, so no
// ordinary element may be given that style.
bool IsSpacer(GUILayoutElement* e) { return e->m_Style.Get() == GUILayoutSpaceStyle().Get(); }

float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The bar style's extent along one axis plus its leading margin; 0 without a style.
float BarWidth(const Ref<GUIStyle>& bar) { return bar.Get() != nullptr ? bar->get_fixedWidth() + float(bar->get_margin().left) : 0.0f; }
float BarHeight(const Ref<GUIStyle>& bar) { return bar.Get() != nullptr ? bar->get_fixedHeight() + float(bar->get_margin().top) : 0.0f; }

// One axis of a group, so that widths and heights share the measuring and arranging code.
struct Axis
{
    bool horizontal;
    // The accessors return references, so the shared code can write results into the group as well
    // as read its children.
    float& Min(GUILayoutElement* e) const { return horizontal ? e->minWidth : e->minHeight; }
    float& Max(GUILayoutElement* e) const { return horizontal ? e->maxWidth : e->maxHeight; }
    int32_t& Stretch(GUILayoutElement* e) const { return horizontal ? e->stretchWidth : e->stretchHeight; }
    int32_t Lead(const StyleOffset& o) const { return horizontal ? o.left : o.top; }
    int32_t Trail(const StyleOffset& o) const { return horizontal ? o.right : o.bottom; }
    float& Pos(GUILayoutElement* e) const { return horizontal ? e->rect.m_XMin : e->rect.m_YMin; }
    float& Size(GUILayoutElement* e) const { return horizontal ? e->rect.m_Width : e->rect.m_Height; }
    // Goes through the element's own setter instead of writing the rectangle, so that a child
    // group arranges its children in turn.
    void Arrange(GUILayoutElement* e, float p, float s) const
    {
        if (horizontal)
            e->SetHorizontal(p, s);
        else
            e->SetVertical(p, s);
    }
};
} // namespace

// 2.5 becomes 2 and 3.5 becomes 4.
float GUILayoutRound(float value) { return std::nearbyint(value); } // the default mode rounds half to even

// Created on first use and returned unchanged from then on; IsSpacer relies on getting the same
// object each time.
Ref<GUIStyle> GUILayoutSpaceStyle()
{
    if (s_SpaceStyle.Get() == nullptr)
    {
        s_SpaceStyle = GUIStyle::Create();
        s_SpaceStyle->set_stretchWidth(false);
    }
    return s_SpaceStyle;
}

// ---- GUILayoutGroup ---------------------------------------------------------------------------
void GUILayoutGroup::InitGroup()
{
    // Both Create functions go through this setup. A group made with New alone has no entry list,
    // and nearly every method here reads that list without checking it.
    entries = New<EntryList>();
    Init(0, 0, 0, 0);
    ApplyStyleSettings(GUIStyle::none());
}

Ref<GUILayoutGroup> GUILayoutGroup::Create()
{
    Ref<GUILayoutGroup> g = New<GUILayoutGroup>();
    g->InitGroup();
    return g;
}

// Each call moves the cursor on by one, so controls must ask in the order in which the layout pass
// added them.
Ref<GUILayoutElement> GUILayoutGroup::GetNext()
{
    if (m_Cursor < entries->Count())
        return entries->Get(m_Cursor++);
    // Reached when more controls ask for a position than were recorded in the layout pass. The
    // event type goes into the message to show which pass differed; -1 stands for no current
    // event.
    Ref<Event> current = Event::get_current();
    const int32_t rawType = current.Get() != nullptr ? current->get_rawType() : -1;
    ThrowFormat(ClassOf<System::ArgumentException>(),
                "Getting control %d's position in a group with only %d controls when doing event type %d\nAborting", m_Cursor,
                entries->Count(), rawType);
}

StringRef GUILayoutGroup::ToString()
{
    int32_t& indent = DebugIndent();
    // Taken before the indent grows, so the closing brace lines up with the group's own line and
    // not with its children.
    const std::string pad(size_t(std::max(0, indent)), ' ');
    char label[64];
    std::snprintf(label, sizeof label, " | child min height: %g {\n", m_ChildMinHeight);
    // the element's text carries the indentation already
    std::string text = DebugText() + label;
    // The counter is shared with the children's ToString, which is how nested groups end up four
    // columns further in.
    indent += 4;
    try
    {
        for (int32_t i = 0; i < entries->Count(); ++i)
            text += ObjectToString(reinterpret_cast<RtObject*>(entries->Get(i).Get())) + "\n";
    }
    catch (...)
    {
        // The shared counter must be restored on failure too, otherwise every later dump would be
        // shifted to the right.
        indent -= 4;
        throw;
    }
    indent -= 4;
    return Str((text + pad + "}").c_str());
}

// Answers from the group's fields, not from its style, because measuring a group without a style
// replaces them with margins taken from its children.
StyleOffset GUILayoutGroup::GetMarginImpl()
{
    StyleOffset o;
    o.left = m_MarginLeft;
    o.right = m_MarginRight;
    o.top = m_MarginTop;
    o.bottom = m_MarginBottom;
    return o;
}

// The style is dereferenced, so it must not be null; GUIStyle::none() stands for no style.
void GUILayoutGroup::ApplyStyleSettingsImpl(Ref<GUIStyle> style)
{
    GUILayoutElement::ApplyStyleSettingsImpl(style);
    const StyleOffset m = style->get_margin();
    m_MarginLeft = m.left;
    m_MarginRight = m.right;
    m_MarginTop = m.top;
    m_MarginBottom = m.bottom;
}

void GUILayoutGroup::ApplyOptionsImpl(GUILayoutOptions options)
{
    // Null means no options and leaves the group as it is.
    if (options.Get() == nullptr)
        return;
    GUILayoutElement::ApplyOptionsImpl(options);
    for (int32_t i = 0; i < options->Length(); ++i)
    {
        const Ref<GUILayoutOption>& o = (*options)[i];
        switch (o->type)
        {
            case GUILayoutOption::kFixedWidth:
            case GUILayoutOption::kMinWidth:
            case GUILayoutOption::kMaxWidth:
                // The width flag is read when heights are measured, and the height flag when
                // widths are: a size option on one axis affects how margins are treated on the
                // other.
                m_UserSpecifiedWidth = true;
                break;
            case GUILayoutOption::kFixedHeight:
            case GUILayoutOption::kMinHeight:
            case GUILayoutOption::kMaxHeight:
                m_UserSpecifiedHeight = true;
                break;
            case GUILayoutOption::kSpacing:
                // The option carries its value as a boxed 32-bit integer, so it has to be unboxed
                // as exactly that type before the conversion.
                spacing = float(Unbox<int32_t>(reinterpret_cast<RtObject*>(o->value.Get())));
                break;
            default:
                break;
        }
    }
}

namespace
{
// Measures one axis of a group (widths: horizontal = true). `summing` is the stacking axis.
void Measure(GUILayoutGroup* g, const Axis& a, bool summing, float& childMin, float& childMax, int32_t& count,
             bool optionOfOtherAxis, int32_t& ownLead, int32_t& ownTrail, bool subtractMaxMargins)
{
    const StyleOffset pad = g->m_Style->get_padding();
    const int32_t n = g->entries->Count();
    // An empty group is as large as its padding. The early return also keeps the code below from
    // reading entry 0.
    if (n == 0)
    {
        a.Min(g) = a.Max(g) = float(a.Lead(pad) + a.Trail(pad));
        return;
    }
    childMin = childMax = 0;
    count = 0;
    int32_t lead = 0, trail = 0;
    // Across the stacking direction the largest child decides the size, and the smallest margin on
    // each side becomes the group's candidate margin.
    if (!summing)
    {
        bool first = true;
        for (int32_t i = 0; i < n; ++i)
        {
            GUILayoutElement* c = g->entries->Get(i).Get();
            if (a.horizontal)
                c->CalcWidth();
            else
                c->CalcHeight();
            const StyleOffset m = c->GetMargin();
            if (!IsSpacer(c))
            {
                // The first child supplies the starting values. Starting the minimum from 0 would
                // always yield 0.
                if (first)
                {
                    lead = a.Lead(m);
                    trail = a.Trail(m);
                    first = false;
                }
                else
                {
                    lead = std::min(lead, a.Lead(m));
                    trail = std::min(trail, a.Trail(m));
                }
                // Children of 100 with margins 4 + 4 and of 90 with margins 10 + 10 need 108 and
                // 110. The common margins 4 + 4 are taken off after the loop, which leaves 102 for
                // the group itself.
                const float margins = subtractMaxMargins ? float(a.Lead(m) + a.Trail(m)) : 0.0f;
                childMin = std::max(childMin, a.Min(c) + margins);
                childMax = std::max(childMax, a.Max(c) + margins);
            }
            // Spaces add to the stretch count although they have no say in size or margins on this
            // axis.
            count += a.Stretch(c);
        }
        if (subtractMaxMargins)
        {
            childMin -= float(lead + trail);
            childMax -= float(lead + trail);
        }
    }
    else
    {
        int32_t lastMargin = 0;
        bool first = true;
        for (int32_t i = 0; i < n; ++i)
        {
            GUILayoutElement* c = g->entries->Get(i).Get();
            if (a.horizontal)
                c->CalcWidth();
            else
                c->CalcHeight();
            const StyleOffset m = c->GetMargin();
            if (!IsSpacer(c))
            {
                // Adjacent margins overlap: a trailing 4 followed by a leading 6 gives a gap of 6.
                // The first child gets no gap here, since its leading margin is handled as the
                // group's edge below.
                const int32_t gap = first ? 0 : std::max(lastMargin, a.Lead(m));
                first = false;
                childMin += float(gap) + a.Min(c) + g->spacing;
                childMax += float(gap) + a.Max(c) + g->spacing;
                lastMargin = a.Trail(m);
            }
            else
            {
                childMin += a.Min(c);
                childMax += a.Max(c);
            }
            count += a.Stretch(c);
        }
        // The loop added spacing after each child that is not a space, so the one after the last
        // is taken back: three children with spacing 5 give 15 - 5 = 10.
        childMin -= g->spacing;
        childMax -= g->spacing;
        lead = a.Lead(g->entries->Get(0)->GetMargin());
        trail = lastMargin;
    }

    float leadPad, trailPad;
    // In this branch the margins stay inside the group and overlap with its padding: padding 5 and
    // margin 8 reserve 8, not 13.
    if (g->m_Style.Get() != GUIStyle::none().Get() || optionOfOtherAxis)
    {
        leadPad = float(std::max(a.Lead(pad), lead));
        trailPad = float(std::max(a.Trail(pad), trail));
    }
    else
    {
        // A style-less group passes its children's outer margins on as its own.
        ownLead = lead;
        ownTrail = trail;
        leadPad = trailPad = 0;
    }
    // A minimum set earlier, by an option for instance, is kept unless the children need more.
    a.Min(g) = std::max(a.Min(g), childMin + leadPad + trailPad);
    // A maximum of 0 means that none was set, so the group can grow as its children do. A maximum
    // that was set turns stretching off.
    if (a.Max(g) == 0)
    {
        const bool styleStretches = a.horizontal ? g->m_Style->get_stretchWidth() : g->m_Style->get_stretchHeight();
        // Added to the existing value, so a stretch requested beforehand still counts.
        a.Stretch(g) += count + (styleStretches ? 1 : 0);
        a.Max(g) = childMax + leadPad + trailPad;
    }
    else
        a.Stretch(g) = 0;
    // Keeps the minimum from exceeding the maximum, which the interpolation in Distribute depends
    // on.
    a.Max(g) = std::max(a.Max(g), a.Min(g));
    const float fixed = a.horizontal ? g->m_Style->get_fixedWidth() : g->m_Style->get_fixedHeight();
    // A fixed size in the style overrides children and options alike; 0 means there is none.
    if (fixed != 0)
    {
        a.Min(g) = a.Max(g) = fixed;
        a.Stretch(g) = 0;
    }
}

// Arranges one axis of a group at position p with size `size`.
void Distribute(GUILayoutGroup* g, const Axis& a, bool along, float p, float size, float childMin, float childMax, int32_t count,
                int32_t ownLead, int32_t ownTrail)
{
    const int32_t n = g->entries->Count();
    const bool styled = g->m_Style.Get() != GUIStyle::none().Get();
    const StyleOffset pad = g->m_Style->get_padding();
    if (!along)
    {
        if (!styled)
        {
            // Measure passed the children's margins out as the group's own, so the range is
            // widened by them before each child takes off its own. At position 10 with size 100
            // and group margins 4 + 4, a child with margins 6 + 6 lands at 12 with size 108 - 12 =
            // 96.
            p -= float(ownLead);
            const float available = size + float(ownLead + ownTrail);
            for (int32_t i = 0; i < n; ++i)
            {
                GUILayoutElement* c = g->entries->Get(i).Get();
                const StyleOffset m = c->GetMargin();
                float s = available - float(a.Lead(m) + a.Trail(m));
                // A child that does not stretch stays between its minimum and maximum; one that
                // does takes the whole extent.
                if (a.Stretch(c) == 0)
                    s = Clamp(s, a.Min(c), a.Max(c));
                a.Arrange(c, p + float(a.Lead(m)), s);
            }
        }
        else
        {
            for (int32_t i = 0; i < n; ++i)
            {
                GUILayoutElement* c = g->entries->Get(i).Get();
                const StyleOffset m = c->GetMargin();
                // Same overlap of margin and padding as in Measure, here worked out for each
                // child.
                const float lead = float(std::max(a.Lead(m), a.Lead(pad)));
                const float trail = float(std::max(a.Trail(m), a.Trail(pad)));
                float s = size - trail - lead;
                if (a.Stretch(c) == 0)
                    s = Clamp(s, a.Min(c), a.Max(c));
                a.Arrange(c, p + lead, s);
            }
        }
        return;
    }

    if (styled)
    {
        float leadPad = float(a.Lead(pad)), trailPad = float(a.Trail(pad));
        // The outer margins come from the first and last entries, which an empty group does not
        // have.
        if (n > 0)
        {
            leadPad = std::max(leadPad, float(a.Lead(g->entries->Get(0)->GetMargin())));
            trailPad = std::max(trailPad, float(a.Trail(g->entries->Get(n - 1)->GetMargin())));
        }
        size -= leadPad + trailPad;
        p += leadPad;
    }
    size -= g->spacing * float(n - 1);
    // The fraction of the way from minimum to maximum that fits. With a total minimum of 100, a
    // maximum of 300 and 200 available, t is 0.5 and each child gets halfway between its own
    // limits. Equal totals would divide by zero, so they give 0.
    const float t = childMin == childMax ? 0.0f : Clamp((size - childMin) / (childMax - childMin), 0.0f, 1.0f);
    // Room beyond all maximums is shared by stretch units: 400 available, a maximum of 300 and 2
    // units give 50 each. With no units the rest stays empty at the end.
    const float extra = size > childMax && count > 0 ? (size - childMax) / float(count) : 0.0f;
    int32_t lastMargin = 0;
    bool first = true;
    for (int32_t i = 0; i < n; ++i)
    {
        GUILayoutElement* c = g->entries->Get(i).Get();
        float s = a.Min(c) + t * (a.Max(c) - a.Min(c));
        // A space neither adds a margin gap nor resets lastMargin, so the margin before it still
        // counts for the child after it.
        if (!IsSpacer(c))
        {
            const StyleOffset m = c->GetMargin();
            const int32_t gap = std::max(lastMargin, first ? 0 : a.Lead(m));
            first = false;
            lastMargin = a.Trail(m);
            p += float(gap);
        }
        s += extra * float(a.Stretch(c));
        a.Arrange(c, GUILayoutRound(p), GUILayoutRound(s));
        // The position advances by the unrounded size so that rounding errors do not pile up.
        // Three children of 33.33 without gaps start at 0, 33 and 67.
        p += s + g->spacing;
    }
}
} // namespace

// A horizontal group adds widths up, a vertical one takes the widest. The margin fields are passed
// by reference because a group without a style has them replaced.
void GUILayoutGroup::GroupCalcWidth()
{
    Measure(this, Axis{true}, !isVertical, m_ChildMinWidth, m_ChildMaxWidth, m_StretchableCountX, m_UserSpecifiedHeight,
            m_MarginLeft, m_MarginRight, true);
}

void GUILayoutGroup::GroupCalcHeight()
{
    // Across a horizontal group the children's heights are taken without their margins.
    Measure(this, Axis{false}, isVertical, m_ChildMinHeight, m_ChildMaxHeight, m_StretchableCountY, m_UserSpecifiedWidth,
            m_MarginTop, m_MarginBottom, false);
}

void GUILayoutGroup::GroupSetHorizontal(float x, float width)
{
    GUILayoutElement::SetHorizontalImpl(x, width);
    // With resetCoords the children's positions count from the group's own corner, although the
    // group itself is still placed at x.
    Distribute(this, Axis{true}, !isVertical, resetCoords ? 0.0f : x, width, m_ChildMinWidth, m_ChildMaxWidth,
               m_StretchableCountX, m_MarginLeft, m_MarginRight);
}

void GUILayoutGroup::GroupSetVertical(float y, float height)
{
    GUILayoutElement::SetVerticalImpl(y, height);
    if (entries->Count() == 0)
        return;
    Distribute(this, Axis{false}, isVertical, resetCoords ? 0.0f : y, height, m_ChildMinHeight, m_ChildMaxHeight,
               m_StretchableCountY, m_MarginTop, m_MarginBottom);
}

// The virtual entry points only forward. The Group functions exist separately so that the scroll
// group can run the plain algorithm inside its own overrides without calling itself.
void GUILayoutGroup::CalcWidthImpl() { GroupCalcWidth(); }
void GUILayoutGroup::CalcHeightImpl() { GroupCalcHeight(); }
void GUILayoutGroup::SetHorizontalImpl(float x, float width) { GroupSetHorizontal(x, width); }
void GUILayoutGroup::SetVerticalImpl(float y, float height) { GroupSetVertical(y, height); }

// ---- GUIScrollLayoutGroup ---------------------------------------------------------------------------
Ref<GUIScrollLayoutGroup> GUIScrollLayoutGroup::Create()
{
    Ref<GUIScrollLayoutGroup> g = New<GUIScrollLayoutGroup>();
    // Both axes may scroll by default. An axis with its flag off is measured and limited like that
    // of an ordinary group.
    g->allowHorizontalScroll = true;
    g->allowVerticalScroll = true;
    g->InitGroup();
    return g;
}

namespace
{
// Scrolling lets the group be smaller than its content: its minimum is the option's, else at
// most 32 points; a maximum option wins and stops stretching.
void LimitScrolledAxis(float& minimum, float& maximum, int32_t& stretch, float keptMin, float keptMax)
{
    // Zero means that no option was set. A content minimum of 500 is reported as 32, one of 20
    // stays 20, and an option of 100 gives 100.
    if (keptMin != 0)
        minimum = keptMin;
    else if (minimum > 32)
        minimum = 32;
    if (keptMax != 0)
    {
        maximum = keptMax;
        stretch = 0;
    }
}
} // namespace

void GUIScrollLayoutGroup::CalcWidthImpl()
{
    // The option limits are set aside and cleared so that Measure sees only the content; they come
    // back in when the reported limits are computed.
    const float keptMin = minWidth, keptMax = maxWidth;
    if (allowHorizontalScroll)
        minWidth = maxWidth = 0;
    GroupCalcWidth();
    // The content's true size has to be stored before the limits are lowered, since the Set
    // methods compare it with the view to decide whether to scroll.
    calcMinWidth = minWidth;
    calcMaxWidth = maxWidth;
    if (allowHorizontalScroll)
        LimitScrolledAxis(minWidth, maxWidth, stretchWidth, keptMin, keptMax);
}

void GUIScrollLayoutGroup::SetHorizontalImpl(float x, float width)
{
    float client = width;
    if (needsVerticalScrollbar)
        client -= BarWidth(verticalScrollbar);
    // Content too wide: children are arranged at their minimum width instead of being squeezed. A
    // view of 300 less a bar of 16 leaves 284; content needing 400 is laid out at 400 and the
    // horizontal bar is switched on.
    if (allowHorizontalScroll && client < calcMinWidth)
    {
        needsHorizontalScrollbar = true;
        minWidth = calcMinWidth;
        maxWidth = calcMaxWidth;
        GroupSetHorizontal(x, calcMinWidth);
        // The group was just arranged at the content width, but its rectangle must describe the
        // visible part; clientWidth keeps the content width.
        rect.m_Width = width;
        clientWidth = calcMinWidth;
        return;
    }
    needsHorizontalScrollbar = false;
    if (allowHorizontalScroll)
    {
        minWidth = calcMinWidth;
        maxWidth = calcMaxWidth;
    }
    GroupSetHorizontal(x, client);
    rect.m_Width = width;
    clientWidth = client;
}

void GUIScrollLayoutGroup::CalcHeightImpl()
{
    const float keptMin = minHeight, keptMax = maxHeight;
    if (allowVerticalScroll)
        minHeight = maxHeight = 0;
    GroupCalcHeight();
    calcMinHeight = minHeight;
    calcMaxHeight = maxHeight;
    // Relies on SetHorizontalImpl having decided about the bar already. The bar is added after the
    // content height was stored, so calcMinHeight does not include it.
    if (needsHorizontalScrollbar)
    {
        const float bar = BarHeight(horizontalScrollbar);
        minHeight += bar;
        maxHeight += bar;
    }
    if (allowVerticalScroll)
        LimitScrolledAxis(minHeight, maxHeight, stretchHeight, keptMin, keptMax);
}

void GUIScrollLayoutGroup::SetVerticalImpl(float y, float height)
{
    float available = height;
    if (needsHorizontalScrollbar)
        available -= BarHeight(horizontalScrollbar);
    if (allowVerticalScroll && available < calcMinHeight)
    {
        // No bar was accounted for when the widths were arranged. If the vertical bar was already
        // expected, its width has been held back and the pass is not repeated.
        if (!needsHorizontalScrollbar && !needsVerticalScrollbar)
        {
            // The vertical bar takes width: arrange and measure again with what is left.
            clientWidth = std::max(rect.m_Width - BarWidth(verticalScrollbar), calcMinWidth);
            // Arranging again narrows the rectangle to the content, so the outer width is saved
            // and put back.
            const float keptWidth = rect.m_Width;
            SetHorizontalImpl(rect.m_XMin, clientWidth);
            // Heights can depend on width, as with wrapped text, so calcMinHeight must be
            // refreshed before it is used below.
            CalcHeightImpl();
            rect.m_Width = keptWidth;
        }
        // The content limits apply only while the children are arranged; afterwards the group
        // shows its reported limits again.
        const float keptMin = minHeight, keptMax = maxHeight;
        minHeight = calcMinHeight;
        maxHeight = calcMaxHeight;
        GroupSetVertical(y, calcMinHeight);
        minHeight = keptMin;
        maxHeight = keptMax;
        rect.m_Height = height;
        clientHeight = calcMinHeight;
        return;
    }
    if (allowVerticalScroll)
    {
        minHeight = calcMinHeight;
        maxHeight = calcMaxHeight;
    }
    // The content fits, so the children share all the height left beside a possible horizontal
    // bar, and the client height equals it.
    GroupSetVertical(y, available);
    rect.m_Height = height;
    clientHeight = available;
}
} // namespace ZavelEngine

using namespace ZavelEngine;

VANTIX_DEFINE(GUILayoutGroup, GUILayoutElement, "ZavelEngine.dll", "ZavelEngine", "GUILayoutGroup", 0)
{
    // Makes the group's own ToString known to the runtime's type description.
    VANTIX_METHOD(ToString);
}
VANTIX_DEFINE(GUIScrollLayoutGroup, GUILayoutGroup, "ZavelEngine.dll", "ZavelEngine", "GUIScrollLayoutGroup", 0) {}

void RegisterZavelEngineLayoutUtilityClasses();
void RegisterZavelEngineGUIClasses();

// The classes this file builds on are registered first, and GUILayoutGroup comes before
// GUIScrollLayoutGroup, which names it as its base.
void RegisterZavelEngineLayoutGroupClasses()
{
    RegisterZavelEngineLayoutUtilityClasses();
    RegisterZavelEngineGUIClasses();
    RegisterManagedClass<GUILayoutGroup>();
    RegisterManagedClass<GUIScrollLayoutGroup>();
}
