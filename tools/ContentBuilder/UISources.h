// The UI parts of a scene source: its sprites (a PNG and a rect, or many rects of one PNG as an
// atlas), its fonts and the textures its fields name, and the UI components of its objects: rect
// transforms, canvases, canvas renderers, canvas groups and the UI library's behaviours (images,
// texts, controls, layout, event systems ...). Read with the rest of the scene; errors name the
// file and the field.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class SourceNode;

// A PNG of the scene that sprites cut from or a field names, read once.
struct UITextureSource
{
    std::string file;  // relative to the content folder
    std::string bytes; // the whole file
};

struct SpriteSource
{
    std::string name;    // "Panel", or "Atlas/Knob" for a sprite of an atlas
    std::string texture; // a UITextureSource's file
    bool wholeTexture = true;
    std::array<float, 4> rect = {0, 0, 0, 0};   // x, y, width, height in pixels from the bottom left
    std::array<float, 4> border = {0, 0, 0, 0}; // left, bottom, right, top in pixels (nine-slicing)
    std::array<float, 2> pivot = {0.5f, 0.5f};
    float pixelsPerUnit = 100.0f;
    std::string where; // for errors found while building ("Scenes/Menu.json: sprites.Panel")
};

// A dynamic font: a TrueType/OpenType file of the content, or the installed families by name.
struct FontSource
{
    std::string name;
    std::string file;  // empty: `families`
    std::string bytes; // the file's
    std::vector<std::string> families;
    int32_t size = 16; // the size a text without its own draws at
};

struct SceneUISources
{
    std::vector<UITextureSource> textures;
    std::vector<SpriteSource> sprites;
    std::vector<FontSource> fonts;
};

// The name a field reference gives the built-in font.
inline constexpr const char* kBuiltinFontName = "Arial.ttf";

struct RectTransformSource
{
    // The rect transform's own defaults.
    std::array<float, 2> anchorMin = {0.5f, 0.5f};
    std::array<float, 2> anchorMax = {0.5f, 0.5f};
    std::array<float, 2> anchoredPosition = {0, 0};
    std::array<float, 2> sizeDelta = {100, 100};
    std::array<float, 2> pivot = {0.5f, 0.5f};
};

struct CanvasSource
{
    int32_t renderMode = 0; // 0 screen space overlay, 1 screen space camera, 2 world space
    std::string camera;     // screen space camera: the camera's object by path; empty for none
    float planeDistance = 100.0f;
    bool pixelPerfect = false;
    bool overrideSorting = false;
    bool overridePixelPerfect = false;
    int32_t sortingOrder = 0;
    int32_t targetDisplay = 0;
};

struct CanvasGroupSource
{
    float alpha = 1.0f;
    bool interactable = true;
    bool blocksRaycasts = true;
    bool ignoreParentGroups = false;
};

// The UI library's namespace and assembly, where its behaviours' classes live.
inline constexpr const char* kUILibraryNamespace = "ZavelEngine.UI";
inline constexpr const char* kUILibraryAssembly = "ZavelEngine.UI.dll";
// The text component kit's texts, placed as "TextKit.KitUiText".
inline constexpr const char* kTextKitAssembly = "TextKit.dll";

// Reads "sprites", "spriteAtlases" and "fonts" of a scene's root (each optional); `readFile`
// gives a file's bytes, false when it cannot be read. Throws SourceError.
typedef std::function<bool(const std::string& file, std::string* bytes)> UIFileReader;
void ReadSceneUISources(const SourceNode& root, const UIFileReader& readFile, SceneUISources* out);
// Adds the PNG a field reference names ({"texture": file}) once; throws SourceError.
void AddUITexture(const SourceNode& file, const UIFileReader& readFile, SceneUISources* out);

enum class UIComponentKind
{
    kNone,
    kRectTransform,
    kCanvas,
    kCanvasRenderer,
    kCanvasGroup,
    kBehaviour, // a class of the UI library, its fields given as a script's are
};
// The kind of a component "type", kNone when it is not a UI one.
UIComponentKind UIComponentKindOf(const std::string& type);
// Whether the UI library behaviour lives on a rect (every UI behaviour but the event system's).
bool UIBehaviourNeedsRect(const std::string& type);

RectTransformSource ReadRectTransform(const SourceNode& n);
CanvasSource ReadCanvas(const SourceNode& n);
CanvasGroupSource ReadCanvasGroup(const SourceNode& n);
