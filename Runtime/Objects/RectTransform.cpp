#include "Runtime/Objects/Transform.h"

#include <algorithm>
#include <cmath>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/GameManager.h"
#include "Runtime/Objects/MessageHandler.h"
#include "Runtime/Objects/TransferEntryPoints.h"

ZAVEL_IMPLEMENT_CLASS(RectTransform)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(RectTransform)

namespace
{
RectTransformHooks s_RectHooks;

// Relative for large values, absolute near zero: a layout that settles on 100000 does not churn
// on rounding, while a move of 0.0625 there is still a move.
bool ApproximatelyEqual(float a, float b)
{
    const float tolerance = std::max(0.000001f * std::max(std::fabs(a), std::fabs(b)), 0.00008f);
    return std::fabs(b - a) < tolerance;
}

bool ApproximatelyEqual(const Vector2f& a, const Vector2f& b) { return ApproximatelyEqual(a.x, b.x) && ApproximatelyEqual(a.y, b.y); }

bool IsFinite(const Vector2f& v) { return std::isfinite(v.x) && std::isfinite(v.y); }

void HandleTransformChanged(void* receiver, int, MessageData& data)
{
    static_cast<RectTransform*>(receiver)->OnTransformChanged(data.intValue);
}
}

void SetRectTransformHooks(const RectTransformHooks& hooks) { s_RectHooks = hooks; }
const RectTransformHooks& GetRectTransformHooks() { return s_RectHooks; }

RectTransform::RectTransform(MemLabelId label) : Transform(label), m_PositionFromRectPending(0), m_ReportedNonFinite(0)
{
    SetDefaultRectValues();
    m_HasChangeListener = 1;
}

// A child's handling of a move depends on this rectangle: the children wake when it changes.
void RectTransform::WakeChildren()
{
    for (Transform* c : m_Children)
        if (c != nullptr)
            c->WakeForAncestorChanges();
}

void RectTransform::SetDefaultRectValues()
{
    WakeForAncestorChanges();
    WakeChildren();
    m_Rect = RectF();
    m_AnchorMin = Vector2f(0.5f, 0.5f);
    m_AnchorMax = Vector2f(0.5f, 0.5f);
    m_AnchoredPosition = Vector2f(0, 0);
    m_SizeDelta = Vector2f(100, 100);
    m_Pivot = Vector2f(0.5f, 0.5f);
}

// Registers the "OnTransformChanged" handler; the converting reader's rename of "m_Position" to
// "m_AnchoredPosition" is registered by the serialization module.
void RectTransform::InitializeClass()
{
    RegisterMessageHandler(kClassID, kOnTransformChanged, &HandleTransformChanged, kMessageInt);
}

void RectTransform::SetDefaultValues()
{
    Super::SetDefaultValues();
    SetDefaultRectValues();
}

void RectTransform::SupportedMessagesChanged(uint32_t) { m_HasChangeListener = 1; }

RectTransform* RectTransform::AsRectTransform(Object* object)
{
    return (object && object->IsDerivedFrom(kClassID)) ? static_cast<RectTransform*>(object) : nullptr;
}

const RectF& RectTransform::GetRect()
{
    if (m_Rect.x == 0 && m_Rect.y == 0 && m_Rect.width == 0 && m_Rect.height == 0)
        UpdateRect();
    return m_Rect;
}

RectF RectTransform::GetRectInParentSpace()
{
    RectF p;
    if (RectTransform* parent = AsRectTransform(m_Father))
        p = parent->GetRect();
    return RectInParentSpace(p);
}

RectF RectTransform::RectInParentSpace(const RectF& p) const
{
    float minX = p.x + p.width * m_AnchorMin.x, minY = p.y + p.height * m_AnchorMin.y;
    float maxX = p.x + p.width * m_AnchorMax.x, maxY = p.y + p.height * m_AnchorMax.y;
    RectF r;
    r.width = maxX - minX + m_SizeDelta.x;
    r.height = maxY - minY + m_SizeDelta.y;
    r.x = minX + m_AnchoredPosition.x - m_SizeDelta.x * m_Pivot.x;
    r.y = minY + m_AnchoredPosition.y - m_SizeDelta.y * m_Pivot.y;
    return r;
}

Vector3f RectTransform::GetPivotPosition()
{
    RectF r = GetRectInParentSpace();
    return Vector3f(r.x + r.width * m_Pivot.x, r.y + r.height * m_Pivot.y, m_LocalPosition.z);
}

int RectTransform::UpdateRect()
{
    int result = 0;
    RectF r = GetRectInParentSpace();
    Vector3f p(r.x + r.width * m_Pivot.x, r.y + r.height * m_Pivot.y, m_LocalPosition.z);
    if (m_LocalPosition != p)
    {
        m_LocalPosition = p;
        m_PendingChanges |= kPositionChanged;
        NotifyTransformChanged(kChangedByEngineRefresh | kPositionChanged);
        result |= 1;
    }
    RectF own;
    own.x = r.x - p.x;
    own.y = r.y - p.y;
    own.width = r.width;
    own.height = r.height;
    if (own != m_Rect)
    {
        m_Rect = own;
        WakeChildren();
        result |= 2;
    }
    return result;
}

// Deepest changed rectangles hear "OnRectTransformDimensionsChange" first. The walk keeps its own
// stack: a child is visited (updated) in sibling order, its children before its message.
void RectTransform::UpdateRectAndChildren()
{
    if ((UpdateRect() & 2) == 0)
        return;
    struct Frame
    {
        RectTransform* rt;
        int nextChild;
    };
    dynamic_array<Frame> stack(kMemTempAlloc);
    stack.push_back(Frame{this, 0});
    while (!stack.empty())
    {
        Frame& f = stack.back();
        if (f.nextChild < (int)f.rt->m_Children.size())
        {
            RectTransform* child = AsRectTransform(f.rt->m_Children[(size_t)f.nextChild++]);
            if (child && (child->UpdateRect() & 2))
                stack.push_back(Frame{child, 0});
            continue;
        }
        RectTransform* done = f.rt;
        stack.pop_back();
        done->DispatchMessage(kOnRectTransformDimensionsChange);
    }
}

// A NaN or an infinity would spread to every descendant's rect: it is refused, once reported.
bool RectTransform::RefuseNonFinite(const Vector2f& v, const char* what, const char* instead)
{
    if (IsFinite(v))
        return false;
    if (!m_ReportedNonFinite)
    {
        m_ReportedNonFinite = 1;
        const std::string message = FormatLogString("RectTransform: refused a %s that is not a finite number (%f, %f); %s", what, double(v.x),
                                                    double(v.y), instead);
        ReportLogMessage(message.c_str(), 0, __FILE__, __LINE__, kLogModeError, GetInstanceID());
    }
    return true;
}

bool RectTransform::SetVectorAndUpdate(Vector2f& field, const Vector2f& v, const char* what)
{
    if (RefuseNonFinite(v, what, "the old value is kept") || ApproximatelyEqual(field, v))
        return false;
    field = v;
    WakeForAncestorChanges();
    UpdateRectAndChildren();
    return true;
}

void RectTransform::SetAnchorMin(const Vector2f& v) { SetVectorAndUpdate(m_AnchorMin, v, "anchor min"); }
void RectTransform::SetAnchorMax(const Vector2f& v) { SetVectorAndUpdate(m_AnchorMax, v, "anchor max"); }
void RectTransform::SetAnchoredPosition(const Vector2f& v) { SetVectorAndUpdate(m_AnchoredPosition, v, "anchored position"); }
void RectTransform::SetSizeDelta(const Vector2f& v) { SetVectorAndUpdate(m_SizeDelta, v, "size delta"); }
void RectTransform::SetPivot(const Vector2f& v) { SetVectorAndUpdate(m_Pivot, v, "pivot"); }

void RectTransform::OnTransformChanged(int mask)
{
    if (mask & kParentingChanged)
    {
        UpdateRectAndChildren();
        return;
    }
    if ((mask & kPositionChanged) == 0 || (mask & (kChangedByEngineRefresh | kSiblingOrderChanged)) != 0)
        return;
    if (m_PositionFromRectPending)
    {
        Vector3f p = GetPivotPosition();
        m_LocalPosition.x = p.x;
        m_LocalPosition.y = p.y;
        m_PendingChanges |= kPositionChanged;
        m_PositionFromRectPending = 0;
    }
    RectF parentRect;
    if (RectTransform* parent = AsRectTransform(m_Father))
        parentRect = parent->GetRect();
    SetAnchoredPosition(AnchoredPositionFromLocal(parentRect));
}

// The anchored position that places the pivot at the local position.
Vector2f RectTransform::AnchoredPositionFromLocal(const RectF& parentRect) const
{
    const RectF r = RectInParentSpace(parentRect);
    const Vector2f pivot(r.x + r.width * m_Pivot.x, r.y + r.height * m_Pivot.y);
    return Vector2f(m_LocalPosition.x + m_AnchoredPosition.x - pivot.x, m_LocalPosition.y + m_AnchoredPosition.y - pivot.y);
}

// What OnTransformChanged does for an ancestor's move: nothing when no position from the rect is
// pending, the parent's rectangle is known (reading an unknown one computes it) and the local
// position already sits where the anchors put the pivot.
bool RectTransform::IgnoresAncestorMoves() const
{
    if (m_PositionFromRectPending)
        return false;
    RectF parentRect;
    if (m_Father != nullptr && m_Father->IsDerivedFrom(kClassID))
    {
        parentRect = static_cast<const RectTransform*>(m_Father)->m_Rect;
        if (parentRect == RectF())
            return false;
    }
    return ApproximatelyEqual(m_AnchoredPosition, AnchoredPositionFromLocal(parentRect));
}

void RectTransform::BeforeParentChange()
{
    m_RememberedRect = GetRect();
    m_RememberedWorldPosition = GetPosition();
}

void RectTransform::AfterParentChangeKeepWorld()
{
    UpdateRect();
    m_SizeDelta.x += m_RememberedRect.width - m_Rect.width;
    m_SizeDelta.y += m_RememberedRect.height - m_Rect.height;
    UpdateRect();
    Vector3f d = m_RememberedWorldPosition - GetPosition();
    Matrix4x4f w = m_Father ? m_Father->GetWorldToLocalMatrix() : GetWorldToLocalMatrix();
    m_AnchoredPosition.x += w.Get(0, 0) * d.x + w.Get(0, 1) * d.y + w.Get(0, 2) * d.z;
    m_AnchoredPosition.y += w.Get(1, 0) * d.x + w.Get(1, 1) * d.y + w.Get(1, 2) * d.z;
    UpdateRectAndChildren();
}

void RectTransform::PostLoadActivate(int mode)
{
    Super::PostLoadActivate(mode);
    // A loaded file may hold NaN or infinity: such a vector goes back to its default.
    struct Field
    {
        Vector2f* value;
        Vector2f fallback;
        const char* what;
    };
    const Field fields[] = {{&m_AnchorMin, Vector2f(0.5f, 0.5f), "anchor min"},
                            {&m_AnchorMax, Vector2f(0.5f, 0.5f), "anchor max"},
                            {&m_AnchoredPosition, Vector2f(0, 0), "anchored position"},
                            {&m_SizeDelta, Vector2f(100, 100), "size delta"},
                            {&m_Pivot, Vector2f(0.5f, 0.5f), "pivot"}};
    for (const Field& f : fields)
        if (RefuseNonFinite(*f.value, f.what, "the default is used"))
            *f.value = f.fallback;
    UpdateRectAndChildren();
    m_PositionFromRectPending = 0;
    SendReapplyDrivenProperties();
}

void RectTransform::ResetWithOwner()
{
    GameObject* go = GetGameObjectPtr();
    Component* renderer = go ? go->GetComponentByExactClassID(212) : nullptr;
    if (renderer == nullptr)
        return;
    float rw = 0, rh = 0, ppu = 0, minX = 0, minY = 0;
    if (s_RectHooks.getSpriteRendererSprite == nullptr || !s_RectHooks.getSpriteRendererSprite(renderer, rw, rh, ppu, minX, minY) || ppu == 0)
    {
        SetSizeDelta(Vector2f(1, 1));
        return;
    }
    float w = rw / ppu, h = rh / ppu;
    SetSizeDelta(Vector2f(w, h));
    if (w != 0 && h != 0)
        SetPivot(Vector2f(-minX / w, -minY / h));
}

void RectTransform::Deactivate(int operation)
{
    if (operation == kDeprecatedDeactivate)
    {
        MessageData data;
        BroadcastMessageToHierarchy(kOnRectTransformRemoved, data);
    }
    SendReapplyDrivenProperties();
}

void RectTransform::SendReapplyDrivenProperties()
{
    if (s_RectHooks.sendReapplyDrivenProperties && GetManagerRegistry().Has(kCodeManagerSlot))
        s_RectHooks.sendReapplyDrivenProperties(this);
}
