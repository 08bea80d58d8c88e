// Writes the UI parts of a scene: its textures, sprites and fonts (in the scene's shared assets,
// listed by its preload data) and the engine's UI components of its objects (canvases, canvas
// renderers, canvas groups). Rect transforms are made by the scene builder in place of the
// transform; the UI library's behaviours are scripts whose fields it sets.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Zavel { class GameObject; }
using Zavel::GameObject;
class Font;
namespace UI { class Canvas; }
class Material;
class Object;
class PreloadData;
class RectTransform;
class Sprite;
class Texture2D;
struct ComponentSource;
struct FontSource;
struct RectTransformSource;
struct SceneUISources;

class UIContentBuilder
{
public:
    // Makes an object of the class with its defaults and places it at (file, path id).
    typedef std::function<Object*(int classID, const std::string& file, int64_t pathID)> CreateObject;
    // `fontMaterialShader` is the UI shader the fonts' materials draw with (null: none).
    UIContentBuilder(CreateObject create, class Shader* fontMaterialShader) : m_Create(std::move(create)), m_FontShader(fontMaterialShader) {}

    // The built-in font fields name as "Arial.ttf".
    void SetBuiltinFont(Font* font) { m_BuiltinFont = font; }
    // Empty on success, else the error naming the source and the field. `firstPath` is the
    // first path id of the scene's UI assets in `sharedFile`. With `shareTextures`, a texture an
    // earlier such scene already made from the same file is used again (and preloaded from that
    // scene's shared assets) instead of stored once more: a copy per scene would cost the same
    // image again for every screen shown.
    std::string BeginScene(const SceneUISources& ui, const std::string& sharedFile, PreloadData& preload, int64_t firstPath,
                           bool shareTextures = false);
    // A canvas, canvas renderer or canvas group.
    std::string AddComponent(GameObject& go, const ComponentSource& c, const std::string& levelFile, int64_t& nextLevelPath);
    // Once every object of the scene exists: the cameras canvases name. `findObject` gives a
    // scene object by its path, null when no single one has it.
    std::string SetCanvasCameras(const std::function<GameObject*(const std::string& path)>& findObject);
    // What a field reference names: the scene's sprite, font (or the built-in one), texture; null
    // when it has none of that name.
    Sprite* FindSprite(const std::string& name) const;
    Font* FindFont(const std::string& name) const;
    Texture2D* FindTexture(const std::string& file) const;

private:
    Font* MakeFont(const FontSource& source, const std::string& sharedFile, int64_t& path, PreloadData& preload);

    CreateObject m_Create;
    class Shader* m_FontShader;
    Font* m_BuiltinFont = nullptr;
    std::vector<std::pair<std::string, Texture2D*>> m_Textures;
    // The textures of the scenes built with `shareTextures`, by source file.
    std::vector<std::pair<std::string, Texture2D*>> m_SharedTextures;
    std::vector<std::pair<std::string, Sprite*>> m_Sprites;
    std::vector<std::pair<std::string, Font*>> m_Fonts;
    std::vector<std::pair<UI::Canvas*, const ComponentSource*>> m_CanvasCameras;
};

// Sets a fresh rect transform's anchors, position, size and pivot.
void ApplyRectTransformSource(RectTransform& rect, const RectTransformSource& source);
