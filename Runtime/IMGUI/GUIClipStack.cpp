/*
 * Keeps nested clip regions and the GUI matrix, and after each change rewrites the event's mouse
 * position and delta into the top region's local coordinates. BeginFrame saves the absolute mouse
 * and pushes a root region; Push, Pop and SetMatrix change the state and then run Apply; EndFrame
 * gives the event its absolute values back. On repaint, Apply also loads the viewport, the
 * projection and the clip matrix into the device.
 */
#include "Runtime/IMGUI/GUIClipStack.h"

#include <cmath>
#include <limits>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/IMGUI/GUIDrawing.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/EngineServices/Input/GUIEventManager.h"

namespace
{
const int kEventScrollWheel = 6;
const int kEventRepaint = 7;
const int kEventIgnore = 11;
const int kEventUsed = 12;

// The scroll offset cancels the rectangle's origin, so root coordinates equal absolute ones: a
// mouse x of 50 becomes 50 + 10000 - 10000 = 50.
ClipRegion RootRegion()
{
    ClipRegion root;
    root.physicalRect = GUIRectf(-10000.0f, -10000.0f, 40000.0f, 40000.0f);
    root.rect = root.physicalRect;
    root.scrollOffset = Vector2f(10000.0f, 10000.0f);
    return root;
}
} // namespace

Vector2f GUIMultiplyPoint(const Matrix4x4f& m, Vector2f p)
{
    const float w = m.Get(3, 0) * p.x + m.Get(3, 1) * p.y + m.Get(3, 3);
    // Written as a negated test so that a NaN w is caught as well as one near zero.
    if (!(std::fabs(w) > 1e-7f))
        return Vector2f();
    return Vector2f((m.Get(0, 0) * p.x + m.Get(0, 1) * p.y + m.Get(0, 3)) / w,
                    (m.Get(1, 0) * p.x + m.Get(1, 1) * p.y + m.Get(1, 3)) / w);
}

GUIClipStack::GUIClipStack() : m_Regions(kMemEditorGui) {}

Vector2f GUIClipStack::ToLocal(Vector2f absolute) const
{
    const ClipRegion* top = GetTop();
    if (top == nullptr)
        return Vector2f();
    // Undoes the GUI matrix first, because physicalRect is kept in coordinates from before that
    // matrix. With physicalRect.x 100 and scrollOffset.x -20, a point at 130 becomes 130 - 100 +
    // 20 = 50.
    const Vector2f q = GUIMultiplyPoint(m_InverseMatrix, absolute);
    return Vector2f(q.x - top->physicalRect.x - top->scrollOffset.x, q.y - top->physicalRect.y - top->scrollOffset.y);
}

void GUIClipStack::UpdateMouse(GuiInputEvent& ev)
{
    const ClipRegion* top = GetTop();
    if (top == nullptr)
        return;
    // Starts from the saved absolute mouse, not from ev.position, which an earlier Push or Pop has
    // already made local. Starting from the event would add up the offsets of each region passed
    // through.
    ev.position = ToLocal(m_AbsoluteMouse);
    m_MouseInsideClip = top->physicalRect.Contains(GUIMultiplyPoint(m_InverseMatrix, m_AbsoluteMouse)) ? 1 : 0;
    // A wheel event's delta is the wheel's turn, not a movement.
    if (ev.type != kEventScrollWheel)
        ev.delta = ev.position - ToLocal(m_AbsolutePreviousMouse);
}

void GUIClipStack::Apply(GuiInputEvent& ev)
{
    UpdateMouse(ev);
    const ClipRegion& top = m_Regions[m_Regions.size() - 1];
    // The region's own rectangle in local coordinates: ToLocal turns its top-left corner into
    // minus the scroll offset.
    m_VisibleRect = GUIRectf(-top.scrollOffset.x, -top.scrollOffset.y, top.physicalRect.width, top.physicalRect.height);
    if (ev.type != kEventRepaint || !IsGfxDevice())
        return;

    GfxDevice& device = GetGfxDevice();
    // The floor of 1 keeps the divisions below defined for a target without size.
    const float targetW = float(std::max(device.GetCurrentTargetWidth(), 1));
    const float targetH = float(std::max(device.GetCurrentTargetHeight(), 1));
    const float width = top.physicalRect.width, height = top.physicalRect.height;
    const Vector3f scale(std::max(width, 0.0f) / targetW, std::max(height, 0.0f) / targetH, 1.0f);
    // Both this point and s below include the GUI matrix's translation. The model part adds t and
    // the projection's left and top edges subtract s, so the translation ends up applied once.
    const Vector2f t = GUIMultiplyPoint(m_Matrix, Vector2f(top.physicalRect.x - top.renderOffset.x, top.physicalRect.y - top.renderOffset.y));
    Matrix4x4f trs;
    trs.SetTRS(Vector3f(scale.x * t.x, scale.y * t.y, 0.0f), Quaternionf::identity(), scale);
    const Matrix4x4f placed = trs * m_Matrix;

    RectInt viewport;
    viewport.x = 0;
    viewport.y = 0;
    viewport.width = int(targetW);
    viewport.height = int(targetH);
    // The viewport is the whole target, not the region, so the region size has to cancel out
    // between scale and ortho. For a target 800 wide, a region 200 wide and 2 pixels per point,
    // scale is 0.25 and the ortho range is 100: a 10-point edge becomes 2.5 units, which is 20
    // pixels.
    device.SetViewport(viewport);

    const Vector2f s = GUIMultiplyPoint(m_Matrix, -top.scrollOffset);
    const Vector2f o(scale.x * s.x, scale.y * s.y);
    const float ppp = pixelsPerPoint > 0.0f ? pixelsPerPoint : 1.0f;
    Matrix4x4f ortho;
    // Bottom is given the larger y, so y grows downwards as in GUI coordinates.
    ortho.SetOrtho(o.x, o.x + width / ppp, o.y + height / ppp, o.y, -1.0f, 100.0f);
    Matrix4x4f projection = ortho * placed;
    GfxDevice::CalculateDeviceProjectionMatrix(projection, true, device.GetInvertProjectionMatrix());
    device.SetProjectionMatrix(projection);
    device.SetViewMatrix(Matrix4x4f());
    SetGUIClipRect(m_VisibleRect);
}

void GUIClipStack::BeginFrame(GuiInputEvent& ev)
{
    m_AbsoluteMouse = ev.position;
    // Must be worked out before Apply, which overwrites both position and delta in the event.
    m_AbsolutePreviousMouse = ev.position - ev.delta;
    m_Matrix.SetIdentity();
    m_InverseMatrix.SetIdentity();
    // Drops regions left over from a frame whose pushes and pops did not match.
    m_Regions.clear();
    m_Regions.push_back(RootRegion());
    Apply(ev);
}

void GUIClipStack::Push(GuiInputEvent& ev, const GUIRectf& rect, Vector2f scrollOffset, Vector2f renderOffset)
{
    if (m_Regions.empty())
    {
        ErrorString("GUIClip pushing empty stack not allowed.");
        return;
    }
    const ClipRegion parent = m_Regions[m_Regions.size() - 1];
    const GUIRectf& pr = parent.physicalRect;
    // A child at x -30, width 100, in an unscrolled parent at 100, width 200, starts at 70. It is
    // cut to start at 100, scrollOffset.x becomes -30 and the width 70, so the first visible
    // column is still local x 30.
    float x1 = rect.x + pr.x + parent.scrollOffset.x;
    float y1 = rect.y + pr.y + parent.scrollOffset.y;
    // The part cut off on the left or top still counts in local coordinates.
    if (x1 < pr.x)
    {
        scrollOffset.x += x1 - pr.x;
        x1 = pr.x;
    }
    if (y1 < pr.y)
    {
        scrollOffset.y += y1 - pr.y;
        y1 = pr.y;
    }
    const float x2 = std::min(parent.scrollOffset.x + pr.x + rect.x + rect.width, pr.x + pr.width);
    const float y2 = std::min(parent.scrollOffset.y + pr.y + rect.y + rect.height, pr.y + pr.height);

    ClipRegion region;
    // A child wholly outside its parent gets size 0, never a negative one.
    region.physicalRect = GUIRectf(x1, y1, std::max(x1, x2) - x1, std::max(y1, y2) - y1);
    region.rect = rect;
    region.scrollOffset = scrollOffset;
    region.globalScrollOffset = parent.globalScrollOffset + scrollOffset;
    region.renderOffset = parent.renderOffset + renderOffset;
    m_Regions.push_back(region);
    Apply(ev);
}

void GUIClipStack::Pop(GuiInputEvent& ev)
{
    // The root region cannot be popped here; EndFrame takes it off.
    if (m_Regions.size() < 2)
    {
        ErrorString("Invalid GUIClip stack popping");
        return;
    }
    m_Regions.pop_back();
    Apply(ev);
}

void GUIClipStack::EndFrame(GuiInputEvent& ev)
{
    // Ignored and used events skip the balance check but still lose one region and get their mouse
    // values back below.
    if (ev.type != kEventIgnore && ev.type != kEventUsed && m_Regions.size() != 1)
    {
        if (m_Regions.empty())
        {
            ErrorString("GUI Error: You are popping more GUIClips than you are pushing. Make sure they are balanced)");
            return;
        }
        ErrorString("GUI Error: You are pushing more GUIClips than you are popping. Make sure they are balanced)");
    }
    if (!m_Regions.empty())
        m_Regions.pop_back();
    ev.delta = m_AbsoluteMouse - m_AbsolutePreviousMouse;
    ev.position = m_AbsoluteMouse;
}

void GUIClipStack::SetMatrix(GuiInputEvent& ev, const Matrix4x4f& m)
{
    Matrix4x4f inverse;
    // Inverts into a local first, so a refused matrix leaves the old matrix and its inverse in
    // place as a matching pair.
    if (!Matrix4x4f::InvertFull(m, inverse))
    {
        ErrorString("Ignoring invalid matrix assinged to GUI.matrix - the matrix needs to be invertible. Did you scale by 0 on Z-axis?");
        return;
    }
    m_Matrix = m;
    m_InverseMatrix = inverse;
    if (!m_Regions.empty())
        Apply(ev);
}

// 0.0625 is 1/16 and 0.875 is 14/16, which skips the one-texel frame on either side. For x 10 and
// width 100, a is 0.00875: x 10 maps to 0.0625 and x 110 to 0.9375.
Matrix4x4f CalculateGUIClipTextureMatrix(const GUIRectf& r)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float a = r.width > 0.0f ? 0.875f / r.width : inf;
    const float b = r.height > 0.0f ? 0.875f / r.height : inf;
    Matrix4x4f m;
    for (int i = 0; i < 16; ++i)
        m[i] = 0.0f;
    m.Get(0, 0) = a;
    m.Get(0, 3) = 0.0625f - r.x * a;
    m.Get(1, 1) = b;
    m.Get(1, 3) = 0.0625f - r.y * b;
    m.Get(2, 3) = 1.0f;
    m.Get(3, 3) = 1.0f;
    return m;
}

void SetGUIClipRect(const GUIRectf& r)
{
    if (!IsGfxDevice())
        return;
    GetGfxDevice().GetBuiltinParamValues().matrices[kGUIClipTextureMatrixIndex] = CalculateGUIClipTextureMatrix(r);
}
