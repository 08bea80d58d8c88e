/*
 * Turns the UI parts of a scene's sources into engine objects that the content build can store.
 * BeginScene starts a scene: it makes the textures, then the sprites cut from them, then the
 * fonts, and lists them all in the preload data. AddComponent then makes the canvases, canvas
 * groups and canvas renderers in the level file, and SetCanvasCameras links canvases to cameras
 * once the scene's objects exist. Objects come from m_Create under path numbers that count
 * upwards, and errors come back as text, with an empty string for success.
 */
#include "tools/ContentBuilder/UIContent.h"

#include <algorithm>
#include <cmath>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Loading/PreloadData.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Serialization/CacheReader.h"
#include "Runtime/Serialization/StreamReadTransfer.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/MaterialObject.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Sprites/Sprite.h"
#include "Runtime/TextRendering/Font.h"
#include "Runtime/Textures/Texture2D.h"
#include "Runtime/UICanvas/Canvas.h"
#include "Runtime/UICanvas/CanvasGroup.h"
#include "Runtime/UICanvas/CanvasRenderer.h"
#include "tools/ContentBuilder/ContentSources.h"

namespace
{
// Collects bytes in the order in which a component's read pass takes them. There are no field
// names in it, so the order and width of the Put calls are the whole format.
struct LayoutBytes
{
    dynamic_array<uint8_t> bytes{kMemTempAlloc};
    // The type is named at each call because it sets the width: Put<int32_t>(0) adds four bytes
    // and Put<int64_t>(0) eight. Bytes go in memory order and no padding is added; that is left to
    // Align4.
    template<class T> void Put(T value)
    {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(&value);
        for (size_t i = 0; i < sizeof(T); ++i)
            bytes.push_back(p[i]);
    }
    void Align4()
    {
        while (bytes.size() % 4 != 0)
            bytes.push_back(0);
    }
    // The start shared by both layouts: 4 + 8 bytes of empty object reference, one byte for the
    // flag and three of padding, 16 in all.
    void Behaviour(bool enabled)
    {
        Put<int32_t>(0); // m_GameObject: set when the component joins its object
        Put<int64_t>(0);
        Put<uint8_t>(enabled ? 1 : 0);
        Align4();
    }
};

// The canvas's stored fields; the camera is set afterwards.
dynamic_array<uint8_t> CanvasLayout(const CanvasSource& c, bool enabled)
{
    // The fields follow the 16 bytes of Behaviour: the bucket size ends at byte 44, the layer at
    // 48, the order at 50 and the display at 51. Nothing pads the end, as ReadLayout wants the
    // class to stop exactly there.
    LayoutBytes b;
    b.Behaviour(enabled);
    b.Put<int32_t>(c.renderMode);
    b.Put<int32_t>(0); // m_Camera
    b.Put<int64_t>(0);
    b.Put<float>(c.planeDistance);
    b.Put<uint8_t>(c.pixelPerfect ? 1 : 0);
    b.Put<uint8_t>(1); // m_ReceivesEvents
    b.Put<uint8_t>(c.overrideSorting ? 1 : 0);
    b.Put<uint8_t>(c.overridePixelPerfect ? 1 : 0);
    b.Put<float>(0.0f); // m_SortingBucketNormalizedSize
    b.Align4();
    b.Put<int32_t>(0); // m_SortingLayerID: the default layer
    // Only 16 bits of the order and 8 of the display are stored, so the source values have to fit
    // those ranges.
    b.Put<int16_t>(int16_t(c.sortingOrder));
    b.Put<int8_t>(int8_t(c.targetDisplay));
    // bytes is a member of b and not a local itself, so without std::move it would be copied.
    return std::move(b.bytes);
}

dynamic_array<uint8_t> CanvasGroupLayout(const CanvasGroupSource& g, bool enabled)
{
    // 16 bytes of Behaviour, 4 of alpha and 3 flags make 23, which Align4 brings to 24.
    LayoutBytes b;
    b.Behaviour(enabled);
    b.Put<float>(g.alpha);
    b.Put<uint8_t>(g.interactable ? 1 : 0);
    b.Put<uint8_t>(g.blocksRaycasts ? 1 : 0);
    b.Put<uint8_t>(g.ignoreParentGroups ? 1 : 0);
    b.Align4();
    return std::move(b.bytes);
}

// Fills a fresh object through its own read pass; false when the pass does not take exactly
// these bytes (the class and the layout written here disagree).
bool ReadLayout(Object& object, const dynamic_array<uint8_t>& bytes)
{
    MemoryCacherRead source(bytes.data(), bytes.size());
    StreamReadTransfer t;
    t.SetupRead(kReadWriteFromSerializedFile, kMemTempAlloc, &source, 0, bytes.size());
    object.TransferRead(t);
    // Comparing the position catches a class that reads fewer bytes than were written, which need
    // not show as an error of the reader.
    return !t.GetCache().HasError() && t.GetCache().GetPosition() == bytes.size();
}

std::string FileName(const std::string& path)
{
    // "Textures/Frame.png" gives "Frame.png", and a path without a slash comes back whole.
    const size_t slash = path.find_last_of('/');
    return path.substr(slash == std::string::npos ? 0 : slash + 1);
}
} // namespace

void ApplyRectTransformSource(RectTransform& rect, const RectTransformSource& s)
{
    rect.SetAnchorMin(Vector2f(s.anchorMin[0], s.anchorMin[1]));
    rect.SetAnchorMax(Vector2f(s.anchorMax[0], s.anchorMax[1]));
    rect.SetAnchoredPosition(Vector2f(s.anchoredPosition[0], s.anchoredPosition[1]));
    rect.SetSizeDelta(Vector2f(s.sizeDelta[0], s.sizeDelta[1]));
    rect.SetPivot(Vector2f(s.pivot[0], s.pivot[1]));
}

std::string UIContentBuilder::BeginScene(const SceneUISources& ui, const std::string& sharedFile, PreloadData& preload, int64_t firstPath,
                                         bool shareTextures)
{
    // These lists hold one scene's objects, so a name cannot find something of the scene before.
    // m_SharedTextures is not cleared, which is how a later scene can reuse a texture.
    m_Textures.clear();
    m_Sprites.clear();
    m_Fonts.clear();
    m_CanvasCameras.clear();
    int64_t path = firstPath;
    for (const UITextureSource& t : ui.textures)
    {
        // A texture made for an earlier scene takes no new path number, but it still joins this
        // scene's preload list and m_Textures, so sprites find it as if it were new.
        if (shareTextures)
        {
            auto earlier = std::find_if(m_SharedTextures.begin(), m_SharedTextures.end(), [&t](const auto& s) { return s.first == t.file; });
            if (earlier != m_SharedTextures.end())
            {
                preload.m_Assets.push_back(PPtr<Object>(earlier->second));
                m_Textures.emplace_back(t.file, earlier->second);
                continue;
            }
        }
        Texture2D* texture = static_cast<Texture2D*>(m_Create(Texture2D::kClassID, sharedFile, path++));
        const std::string name = FileName(t.file);
        // Drops the extension: "Frame.png" becomes "Frame". A name without a dot stays whole,
        // because npos then serves as the length.
        texture->SetName(name.substr(0, name.find_last_of('.')).c_str());
        if (!texture->LoadImage(reinterpret_cast<const uint8_t*>(t.bytes.data()), t.bytes.size()))
            return t.file + ": cannot be decoded as a PNG image";
        // The decoder fills the top level only; the smaller copies are made from it.
        texture->RebuildMipMap();
        preload.m_Assets.push_back(PPtr<Object>(texture));
        m_Textures.emplace_back(t.file, texture);
        if (shareTextures)
            m_SharedTextures.emplace_back(t.file, texture);
    }
    for (const SpriteSource& s : ui.sprites)
    {
        // The result is used without a null check, so the file a sprite names has to be among
        // ui.textures. That is also why the textures are made first.
        Texture2D* texture = FindTexture(s.texture);
        const float w = float(texture->GetDataWidth()), h = float(texture->GetDataHeight());
        const Rectf rect = s.wholeTexture ? Rectf(0, 0, w, h) : Rectf(s.rect[0], s.rect[1], s.rect[2], s.rect[3]);
        // A rect may end exactly on the edge. In a 4 x 4 texture [0, 0, 2, 2] passes, while [2, 2,
        // 4, 4] reaches 6 and is refused.
        if (rect.x + rect.width > w || rect.y + rect.height > h)
            return s.where + ".rect: reaches past the " + std::to_string(int(w)) + "x" + std::to_string(int(h)) + " texture " + s.texture;
        // Opposite borders may meet but not overlap: 2 + 2 fits a sprite 4 wide.
        if (s.border[0] + s.border[2] > rect.width || s.border[1] + s.border[3] > rect.height)
            return s.where + ".border: wider or taller than the sprite";
        // Made only after the checks, so a refused sprite uses no path number. The object is named
        // by the last part, "Corner", while m_Sprites keeps the full "Parts/Corner" for
        // FindSprite.
        Sprite* sprite = static_cast<Sprite*>(m_Create(Sprite::kClassID, sharedFile, path++));
        sprite->SetName(FileName(s.name).c_str());
        sprite->Initialize(texture, rect, Vector2f(s.pivot[0], s.pivot[1]), 0, kSpriteMeshTypeFullRect,
                           Vector4f(s.border[0], s.border[1], s.border[2], s.border[3]), s.pixelsPerUnit);
        preload.m_Assets.push_back(PPtr<Object>(sprite));
        m_Sprites.emplace_back(s.name, sprite);
    }
    // path goes in by reference, since a font uses two or three numbers and the next font must
    // continue after them.
    for (const FontSource& f : ui.fonts)
        m_Fonts.emplace_back(f.name, MakeFont(f, sharedFile, path, preload));
    return std::string();
}

// A dynamic font with its glyph texture and the material texts draw it with, as the built-in
// font has.
Font* UIContentBuilder::MakeFont(const FontSource& source, const std::string& sharedFile, int64_t& path, PreloadData& preload)
{
    Texture2D* glyphs = static_cast<Texture2D*>(m_Create(Texture2D::kClassID, sharedFile, path++));
    glyphs->SetName("Font Texture");
    Font* font = static_cast<Font*>(m_Create(Font::kClassID, sharedFile, path++));
    font->SetName(source.name.c_str());
    font->m_ConvertCase = Font::kDynamicConvertCase;
    font->m_FontSize = source.size;
    font->m_FontData.assign(source.bytes.begin(), source.bytes.end());
    font->m_FontNames = source.families;
    // The font and its material must point at the same glyph texture, which is also set as
    // _MainTex below.
    font->m_Texture = PPtr<Texture>(glyphs);
    // Without a font shader the font gets no default material and uses two path numbers instead of
    // three.
    if (m_FontShader != nullptr)
    {
        FastPropertyName mainTex;
        FastPropertyName::Init(mainTex, "_MainTex");
        Material* material = static_cast<Material*>(m_Create(Material::kClassID, sharedFile, path++));
        material->SetName("Font Material");
        material->SetShader(m_FontShader);
        material->GetSavedProperties().GetOrAddTexEnv(mainTex).texture = PPtr<Texture>(glyphs);
        font->m_DefaultMaterial = PPtr<Material>(material);
        preload.m_Assets.push_back(PPtr<Object>(material));
    }
    preload.m_Assets.push_back(PPtr<Object>(glyphs));
    preload.m_Assets.push_back(PPtr<Object>(font));
    return font;
}

std::string UIContentBuilder::AddComponent(GameObject& go, const ComponentSource& c, const std::string& levelFile, int64_t& nextLevelPath)
{
    switch (c.ui)
    {
    case UIComponentKind::kCanvas:
    {
        UI::Canvas* canvas = static_cast<UI::Canvas*>(m_Create(UI::Canvas::kClassID, levelFile, nextLevelPath++));
        // The layout is read before the component joins its object: it holds an empty
        // m_GameObject, which would overwrite the link if read afterwards.
        if (!ReadLayout(*canvas, CanvasLayout(c.canvas, c.enabled)))
            return c.where + ": the Canvas class of this build does not read the canvas's stored layout";
        go.AddComponentInternal(*canvas);
        // The camera's object may not exist yet, so the canvas waits for SetCanvasCameras. The
        // address of c is kept, so the component source must stay in place until then.
        if (!c.canvas.camera.empty())
            m_CanvasCameras.emplace_back(canvas, &c);
        return std::string();
    }
    case UIComponentKind::kCanvasGroup:
    {
        UI::CanvasGroup* group = static_cast<UI::CanvasGroup*>(m_Create(UI::CanvasGroup::kClassID, levelFile, nextLevelPath++));
        if (!ReadLayout(*group, CanvasGroupLayout(c.canvasGroup, c.enabled)))
            return c.where + ": the CanvasGroup class of this build does not read the group's stored layout";
        go.AddComponentInternal(*group);
        return std::string();
    }
    case UIComponentKind::kCanvasRenderer:
        go.AddComponentInternal(*static_cast<Component*>(m_Create(UI::CanvasRenderer::kClassID, levelFile, nextLevelPath++)));
        return std::string();
    default:
        return c.where + ": not an engine UI component";
    }
}

std::string UIContentBuilder::SetCanvasCameras(const std::function<GameObject*(const std::string& path)>& findObject)
{
    // To be called when all objects of the scene are made. The first camera that cannot be found
    // ends the loop with an error; a missing object and an object without a Camera give the same
    // message.
    for (const auto& [canvas, c] : m_CanvasCameras)
    {
        GameObject* cameraObject = findObject(c->canvas.camera);
        Camera* camera = cameraObject != nullptr ? static_cast<Camera*>(cameraObject->GetComponentByExactClassID(Camera::kClassID)) : nullptr;
        if (camera == nullptr)
            return c->where + ".camera: no single object \"" + c->canvas.camera + "\" with a camera in this scene";
        canvas->SetCamera(camera);
    }
    // Emptied so that a second call does not follow pointers to component sources that may be
    // gone.
    m_CanvasCameras.clear();
    return std::string();
}

Sprite* UIContentBuilder::FindSprite(const std::string& name) const
{
    // Compares the full name as the scene writes it, including an atlas prefix such as "Parts/".
    for (const auto& [n, s] : m_Sprites)
        if (n == name)
            return s;
    return nullptr;
}

Font* UIContentBuilder::FindFont(const std::string& name) const
{
    // The built-in name is tested first, so a scene font of the same name is not reached.
    if (name == kBuiltinFontName)
        return m_BuiltinFont;
    for (const auto& [n, f] : m_Fonts)
        if (n == name)
            return f;
    return nullptr;
}

Texture2D* UIContentBuilder::FindTexture(const std::string& file) const
{
    // The key is the file path as the sources spell it, not the shortened name the texture object
    // carries.
    for (const auto& [n, t] : m_Textures)
        if (n == file)
            return t;
    return nullptr;
}
