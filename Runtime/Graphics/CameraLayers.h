// Behaviours a camera's game object carries to enable screen-space extras: GUILayer draws the
// registered screen-space GUI elements after the camera renders and answers hit tests; FlareLayer
// enables lens flares for the camera. Also the GUI texture drawing the immediate-mode GUI uses.
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "Runtime/Math/Vector3.h"
#include "Runtime/Objects/Behaviour.h"

class Material;
class Texture;
namespace Shaders { class ShaderPropertySheet; }

struct GUIRect
{
    float x = 0, y = 0, width = 0, height = 0;
};

// A screen-space GUI element (no element type registers itself in this system).
class GUIElement
{
public:
    virtual ~GUIElement() = default;
    virtual void DrawGUIElement(const GUIRect& cameraPixelRect) = 0;
    virtual GUIRect GetScreenRect(const GUIRect& cameraPixelRect) const = 0;
    virtual int GetLayer() const = 0;
    virtual float GetLocalZ() const = 0;
};

// The registry of elements by instance id; changes wait until the next render or hit test.
void AddGUIElement(int32_t instanceID, GUIElement* element);
void RemoveGUIElement(int32_t instanceID);
size_t GetGUIElementCount();

class GUILayer : public Behaviour
{
    ZAVEL_DECLARE_OBJECT_CLASS(GUILayer, Behaviour, 92)
public:
    explicit GUILayer(MemLabelId label) : Behaviour(label) {}
    void AddToManager() override {}
    void RemoveFromManager() override {}
    template<class TransferFunction> void Transfer(TransferFunction& transfer) { Super::Transfer(transfer); }

    // Draws the elements by ascending local z with sRGB writing off; returns how many.
    static int Render(const GUIRect& cameraPixelRect, uint32_t cullingMask);
    // The topmost element under the screen position, or null. viewport is the camera's viewport
    // point for the position; screen size from the screen manager.
    static GUIElement* HitTest(const Vector3f& viewport, float screenWidth, float screenHeight, const GUIRect& cameraPixelRect,
                               uint32_t cullingMask);
};

class FlareLayer : public Behaviour
{
    ZAVEL_DECLARE_OBJECT_CLASS(FlareLayer, Behaviour, 124)
public:
    explicit FlareLayer(MemLabelId label) : Behaviour(label) {}
    // The camera of the game object gets (or loses) its flare brightness list.
    void AddToManager() override;
    void RemoveFromManager() override;
    template<class TransferFunction> void Transfer(TransferFunction& transfer) { Super::Transfer(transfer); }
};

void QueueCameraLayersClassRegistrations();

struct GUIVertex
{
    Vector3f position;
    uint32_t color;
    float u, v;
};
static_assert(sizeof(GUIVertex) == 24, "GUI vertex layout");

// The vertices and indices DrawGUITexture draws: 4 and 6 without borders, 16 and 54 with.
void BuildGUITextureGeometry(const GUIRect& screen, const GUIRect& source, int left, int right, int top, int bottom,
                             int textureWidth, int textureHeight, uint32_t color, std::vector<GUIVertex>& vertices,
                             std::vector<uint16_t>& indices);
// Draws built GUI geometry with every pass of the material, the texture as "_MainTex" (immediate
// mode); false when no pass drew. The one loop behind DrawGUITexture and the GUI's clipped draws.
bool DrawGUIGeometry(Material& material, Texture& texture, const std::vector<GUIVertex>& vertices, const std::vector<uint16_t>& indices);
// Draws a texture into a pixel rectangle of the current target; returns false when nothing was
// drawn (null texture: reported).
bool DrawGUITexture(const GUIRect& screen, Texture* texture, const GUIRect& source, int left, int right, int top, int bottom,
                    uint32_t color, Material* material);
bool DrawGUITexture(const GUIRect& screen, Texture* texture, uint32_t color, Material* material);
bool DrawGUITexture(const GUIRect& screen, Texture* texture, int left, int right, int top, int bottom, uint32_t color, Material* material);
// Sets "_MainTex" with the scale that samples only the data part of a padded texture.
void SetGUIMainTexture(Shaders::ShaderPropertySheet& sheet, Texture* texture);
void GetGUIMainTextureScale(const Texture* texture, float& scaleX, float& scaleY);
