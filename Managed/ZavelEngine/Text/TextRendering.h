// Fonts, text layout and TextMesh of the managed engine API. Font and TextGenerator reach the
// engine's text module through internal calls; the layout records are the engine's own (same
// field order and widths), copied into the generator's lists.
#pragma once

#include "Managed/ZavelEngine/Core/Component.h"
#include "Managed/ZavelEngine/Math/Color.h"
#include "Managed/ZavelEngine/Math/Geometry.h"
#include "Managed/ZavelEngine/Math/Vector.h"
#include "Managed/ZavelEngine/Rendering/Rendering.h"
#include "Platform/Vantix/VantixCollections.h"
#include "Platform/Vantix/VantixDelegate.h"
#include "Platform/Vantix/VantixString.h"

namespace ZavelEngine
{
using Vantix::ListRef;
using Vantix::Ref;

enum class FontStyle : int32_t { Normal, Bold, Italic, BoldAndItalic };
enum class TextAnchor : int32_t { UpperLeft, UpperCenter, UpperRight, MiddleLeft, MiddleCenter, MiddleRight, LowerLeft, LowerCenter, LowerRight };
enum class TextAlignment : int32_t { Left, Center, Right };
enum class HorizontalWrapMode : int32_t { Wrap, Overflow };
enum class VerticalWrapMode : int32_t { Truncate, Overflow };


// One glyph of a font's texture.
struct CharacterInfo
{
    VANTIX_STRUCT(CharacterInfo);
    VANTIX_FIELD(int32_t, index) = 0;
    VANTIX_FIELD(Rect, uv);
    VANTIX_FIELD(Rect, vert);
    VANTIX_FIELD(float, width) = 0;
    VANTIX_FIELD(int32_t, size) = 0;
    VANTIX_FIELD(int32_t, style) = 0;
    VANTIX_FIELD(bool, flipped) = false;
};

struct UIVertex
{
    VANTIX_STRUCT(UIVertex);
    VANTIX_FIELD(Vector3, position);
    VANTIX_FIELD(Vector3, normal);
    VANTIX_FIELD(Color32, color);
    VANTIX_FIELD(Vector2, uv0);
    VANTIX_FIELD(Vector2, uv1);
    VANTIX_FIELD(Vector4, tangent);

    // White, tangent (1, 0, 0, -1) and a vertex at the origin facing the camera (normal 0, 0, -1).
    static Color32 s_DefaultColor;
    static Vector4 s_DefaultTangent;
    static UIVertex simpleVert;
};

struct UICharInfo
{
    VANTIX_STRUCT(UICharInfo);
    VANTIX_FIELD(Vector2, cursorPos);
    VANTIX_FIELD(float, charWidth) = 0;
};

struct UILineInfo
{
    VANTIX_STRUCT(UILineInfo);
    VANTIX_FIELD(int32_t, startCharIdx) = 0;
    VANTIX_FIELD(int32_t, height) = 0;
    VANTIX_FIELD(float, topY) = 0;
};

struct Font : Object
{
    VANTIX_OBJECT(Font);
    // Called after this font's texture was rebuilt (the glyph uv coordinates changed).
    VANTIX_FIELD(Vantix::DelegateRef<void()>, m_FontTextureRebuildCallback, Vantix::kFieldPrivate);

    // Every font's rebuilt texture.
    static Vantix::DelegateRef<void(Ref<Font>)> s_TextureRebuilt;
    static void add_textureRebuilt(Vantix::DelegateRef<void(Ref<Font>)> handler);
    static void remove_textureRebuilt(Vantix::DelegateRef<void(Ref<Font>)> handler);
    static void AddTextureRebuilt(Vantix::DelegateRef<void(Ref<Font>)> handler) { add_textureRebuilt(handler); }
    static void RemoveTextureRebuilt(Vantix::DelegateRef<void(Ref<Font>)> handler) { remove_textureRebuilt(handler); }
    void set_textureRebuildCallback(Vantix::DelegateRef<void()> callback) { m_FontTextureRebuildCallback = callback; }

    Ref<Material> get_material();
    bool HasCharacter(char16_t c);
    bool get_dynamic();
    int32_t get_fontSize();

    // The engine calls it by name after a texture rebuild.
    static void InvokeTextureRebuilt_Internal(Ref<Font> font);
};

struct TextGenerationSettings
{
    VANTIX_STRUCT(TextGenerationSettings);
    VANTIX_FIELD(Ref<Font>, font);
    VANTIX_FIELD(Color, color);
    VANTIX_FIELD(int32_t, fontSize) = 0;
    VANTIX_FIELD(float, lineSpacing) = 0;
    VANTIX_FIELD(bool, richText) = false;
    VANTIX_FIELD(float, scaleFactor) = 0;
    VANTIX_FIELD(int32_t, fontStyle) = 0;
    VANTIX_FIELD(int32_t, textAnchor) = 0;
    VANTIX_FIELD(bool, alignByGeometry) = false;
    VANTIX_FIELD(bool, resizeTextForBestFit) = false;
    VANTIX_FIELD(int32_t, resizeTextMinSize) = 0;
    VANTIX_FIELD(int32_t, resizeTextMaxSize) = 0;
    VANTIX_FIELD(bool, updateBounds) = false;
    VANTIX_FIELD(int32_t, verticalOverflow) = 0;
    VANTIX_FIELD(int32_t, horizontalOverflow) = 0;
    VANTIX_FIELD(Vector2, generationExtents);
    VANTIX_FIELD(Vector2, pivot);
    VANTIX_FIELD(bool, generateOutOfBounds) = false;

    bool Equals(const TextGenerationSettings& o) const;
};

// Lays text out through the engine and keeps the result; the same text and settings twice in a
// row are laid out once. Owns a native result object: Dispose (or the finalizer) frees it.
struct TextGenerator : System::Object
{
    VANTIX_OBJECT(TextGenerator);
    VANTIX_FIELD(void*, m_Ptr, Vantix::kFieldPrivate) = nullptr; // first field: the engine reads it
    VANTIX_FIELD(Vantix::StringRef, m_LastString, Vantix::kFieldPrivate);
    VANTIX_FIELD(TextGenerationSettings, m_LastSettings, Vantix::kFieldPrivate);
    VANTIX_FIELD(bool, m_HasGenerated, Vantix::kFieldPrivate) = false;
    VANTIX_FIELD(bool, m_LastValid, Vantix::kFieldPrivate) = false;
    VANTIX_FIELD(ListRef<UIVertex>, m_Verts, Vantix::kFieldPrivate);
    VANTIX_FIELD(ListRef<UICharInfo>, m_Characters, Vantix::kFieldPrivate);
    VANTIX_FIELD(ListRef<UILineInfo>, m_Lines, Vantix::kFieldPrivate);
    VANTIX_FIELD(bool, m_CachedVerts, Vantix::kFieldPrivate) = false;
    VANTIX_FIELD(bool, m_CachedCharacters, Vantix::kFieldPrivate) = false;
    VANTIX_FIELD(bool, m_CachedLines, Vantix::kFieldPrivate) = false;

    TextGenerator() : TextGenerator(50) {}
    explicit TextGenerator(int32_t initialCapacity);

    bool Populate(Vantix::StringRef str, const TextGenerationSettings& settings);
    void Invalidate() { m_HasGenerated = false; }
    Rect get_rectExtents();
    int32_t get_vertexCount();
    int32_t get_characterCount();
    int32_t get_lineCount();
    // The lists of the last populate (filled from the engine on each call).
    ListRef<UIVertex> get_verts();
    ListRef<UICharInfo> get_characters();
    ListRef<UILineInfo> get_lines();
    // The same lists, fetched from the engine once per generation.
    ListRef<UIVertex> GetVerticesCached();
    ListRef<UICharInfo> GetCharactersCached();
    ListRef<UILineInfo> GetLinesCached();
    // Characters of the last string that have a quad (the final line break's quad excluded).
    int32_t GetVisibleCharacterCount();
    // A font that is not dynamic takes no size, style or best fit: they are cleared with a warning.
    static TextGenerationSettings ValidatedSettings(TextGenerationSettings settings);
    void GetVertices(ListRef<UIVertex> vertices);
    void GetCharacters(ListRef<UICharInfo> characters);
    void GetLines(ListRef<UILineInfo> lines);
    float GetPreferredWidth(Vantix::StringRef str, TextGenerationSettings settings);
    float GetPreferredHeight(Vantix::StringRef str, TextGenerationSettings settings);

    void Dispose();
    void Finalize() { Dispose(); }

private:
    bool PopulateAlways(Vantix::StringRef str, const TextGenerationSettings& settings);
};

// A string drawn as a mesh in the world; it has no calls of its own into the engine.
struct TextMesh : Component
{
    VANTIX_OBJECT(TextMesh);
};
} // namespace ZavelEngine
