// The clip stack of one display's GUI: nested regions that turn absolute screen positions into the
// local coordinates GUI code draws and tests the mouse in, the GUI matrix, and on repaint the
// device state that puts local geometry on the right pixels. Pixel clipping uses a 16 x 16 alpha
// texture ("_GUIClipTexture") sampled through "_GUIClipTextureMatrix", not the scissor, so rotated
// or scaled GUI matrices clip correctly. Main thread only.
#pragma once

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector2.h"

struct GuiInputEvent;
class Material;
class Texture2D;

struct GUIRectf
{
    float x = 0, y = 0, width = 0, height = 0;
    GUIRectf() = default;
    GUIRectf(float inX, float inY, float w, float h) : x(inX), y(inY), width(w), height(h) {}
    // Half-open on the right and bottom.
    bool Contains(Vector2f p) const { return p.x >= x && p.x < x + width && p.y >= y && p.y < y + height; }
    bool operator==(const GUIRectf& o) const { return x == o.x && y == o.y && width == o.width && height == o.height; }
};

struct ClipRegion
{
    GUIRectf physicalRect;      // absolute, before the GUI matrix, already cut by the parent
    GUIRectf rect;              // as pushed, in the parent's local coordinates
    Vector2f scrollOffset;
    Vector2f globalScrollOffset;
    Vector2f renderOffset;
};

class GUIClipStack
{
public:
    GUIClipStack();

    void BeginFrame(GuiInputEvent& ev);
    void EndFrame(GuiInputEvent& ev);
    void Push(GuiInputEvent& ev, const GUIRectf& rect, Vector2f scrollOffset, Vector2f renderOffset);
    void Pop(GuiInputEvent& ev);
    // Refused (with an error) when the matrix has no inverse.
    void SetMatrix(GuiInputEvent& ev, const Matrix4x4f& m);
    void Clear() { m_Regions.clear_dealloc(); }

    Vector2f ToLocal(Vector2f absolute) const;
    const Matrix4x4f& GetMatrix() const { return m_Matrix; }
    const Matrix4x4f& GetInverseMatrix() const { return m_InverseMatrix; }
    const GUIRectf& GetVisibleRect() const { return m_VisibleRect; }
    bool IsMouseInsideClip() const { return m_MouseInsideClip != 0; }
    size_t GetDepth() const { return m_Regions.size(); }
    const ClipRegion* GetTop() const { return m_Regions.empty() ? nullptr : &m_Regions.back(); }
    Vector2f GetAbsoluteMousePosition() const { return m_AbsoluteMouse; }

    // The display context's points-per-pixel factor used by the projection; set by the owner.
    float pixelsPerPoint = 1.0f;

private:
    void UpdateMouse(GuiInputEvent& ev);
    void Apply(GuiInputEvent& ev);

    dynamic_array<ClipRegion> m_Regions;
    Matrix4x4f m_Matrix;
    Matrix4x4f m_InverseMatrix;
    Vector2f m_AbsoluteMouse;
    Vector2f m_AbsolutePreviousMouse;
    GUIRectf m_VisibleRect;
    int32_t m_MouseInsideClip = 0;
};

// The point p (third coordinate 0) through M with the perspective divide; (0, 0) when w is ~0.
Vector2f GUIMultiplyPoint(const Matrix4x4f& m, Vector2f p);

// Sets "_GUIClipTextureMatrix" on the device so that r (current local coordinates) maps to the
// inner 14 x 14 texels of the clip texture; an empty side gets an infinite scale.
void SetGUIClipRect(const GUIRectf& r);
Matrix4x4f CalculateGUIClipTextureMatrix(const GUIRectf& r);

// Process-wide, made on first use and kept: the clip texture (also set as the global
// "_GUIClipTexture"), the material every GUI texture draw uses, and the one for GUI text.
Texture2D* GetGUIClipTexture();
Material* GetGUIClipMaterial();
Material* GetGUITextMaterial();
