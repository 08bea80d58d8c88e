// The internal calls of the managed Font and TextGenerator, and the managed classes they need.
// Main thread. A TextGenerator's native result lives from Init to Dispose_cpp of its owner.
#include <algorithm>
#include <cstring>
#include <new>

#include "Runtime/Loading/BuiltinResourceManager.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Scripting/CommonClassCallbacks.h"
#include "Runtime/Scripting/InternalCallConventions.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingManager.h"
#include "Runtime/TextRendering/Font.h"
#include "Runtime/TextRendering/TextGenerator.h"

namespace TextRendering
{
// Connects managed Font and TextGenerator objects to their native counterparts through a table of
// plain functions registered by name at startup. Font calls resolve the managed wrapper to a
// native font, while TextGenerator calls reach a native result whose pointer is stored inside the
// managed object. Init has to run first, then Populate lays out the text, and the getters and list
// copies read the stored result until Dispose_cpp frees it. The class table defined here supplies
// the element classes for new list arrays and the script method told about rebuilt font textures.
struct TextRenderingScriptingClasses
{
    ScriptingClassPtr characterInfo = nullptr;
    ScriptingClassPtr textGenerator = nullptr;
    ScriptingClassPtr uiCharInfo = nullptr;
    ScriptingClassPtr uiLineInfo = nullptr;
    ScriptingClassPtr uiVertex = nullptr;
    ScriptingMethod invokeTextureRebuilt = nullptr;
};

namespace
{
// Resets the whole table before looking anything up, so an early return leaves every entry null
// instead of keeping pointers from a previous fill. Users of the table therefore test an entry for
// null before relying on it.
void FillClasses(TextRenderingScriptingClasses& c)
{
    // The player loads its built-in font, and so rebuilds that font's texture, before it loads
    // the scripting manager: there are no script classes to find yet, and no script to tell.
    // The manager's activation fills the table again once they are there.
    c = TextRenderingScriptingClasses();
    if (GetCodeManagerPtr() == nullptr)
        return;
    const char* const kAssembly = "ZavelEngine.dll";
    c.characterInfo = Scripting::LookupClassByName(kAssembly, "ZavelEngine", "CharacterInfo");
    c.textGenerator = Scripting::LookupClassByName(kAssembly, "ZavelEngine", "TextGenerator");
    c.uiCharInfo = Scripting::LookupClassByName(kAssembly, "ZavelEngine", "UICharInfo");
    c.uiLineInfo = Scripting::LookupClassByName(kAssembly, "ZavelEngine", "UILineInfo");
    c.uiVertex = Scripting::LookupClassByName(kAssembly, "ZavelEngine", "UIVertex");
    c.invokeTextureRebuilt = Scripting::GetMethodOrLog(kAssembly, "ZavelEngine", "Font", "InvokeTextureRebuilt_Internal");
}
} // namespace

// Fetch the table through this function at each use instead of keeping a copy of an entry: a later
// fill replaces the contents, and an entry that was null early on can become valid.
const TextRenderingScriptingClasses& GetTextRenderingScriptingClasses()
{
    return Scripting::GetModuleClassTable<TextRenderingScriptingClasses, &FillClasses>();
}

namespace
{
// ---- Font

Font& GetFont(RtObject* wrapper)
{
    Object* o = wrapper != nullptr ? Scripting::GetCachedPtrFromWrapper(wrapper) : nullptr;
    // The class check has to come before the static_cast, because the cached pointer is only known
    // to be an Object. A null wrapper, a wrapper without a native object and an object of another
    // class all end in the same null exception.
    if (o == nullptr || !o->IsDerivedFrom(Font::kClassID))
        Scripting::RaiseNullException();
    return *static_cast<Font*>(o);
}

// The tolerant counterpart of GetFont: the same three failures give null instead of an exception.
// Populate uses it, so a text without a usable font still reaches the generator, which receives a
// null font.
Font* FindFont(RtObject* wrapper)
{
    Object* o = wrapper != nullptr ? Scripting::GetCachedPtrFromWrapper(wrapper) : nullptr;
    return o != nullptr && o->IsDerivedFrom(Font::kClassID) ? static_cast<Font*>(o) : nullptr;
}

RtObject* Font_get_material(RtObject* self)
{
    Font& font = GetFont(self);
    // Resolving by instance ID loads the material if it is not in memory yet. When nothing is
    // found the managed side gets null.
    Object* material = Object::FindOrLoadByInstanceID(font.m_DefaultMaterial.GetInstanceID());
    return material != nullptr ? static_cast<RtObject*>(Scripting::GetOrCreateScriptingObject(material)) : nullptr;
}
int32_t Font_HasCharacter(RtObject* self, uint16_t c) { return Scripting::BoolResult(GetFont(self).HasCharacter(c)); }
int32_t Font_get_dynamic(RtObject* self) { return Scripting::BoolResult(GetFont(self).IsDynamic()); }
int32_t Font_get_fontSize(RtObject* self) { return GetFont(self).m_FontSize; }
// The built-in dynamic font, for texts that name no font of their own; null when the built-in
// resources have none.
RtObject* Font_GetDefault()
{
    const InstanceID id = GetBuiltinResourceManager().Find(Font::kClassID, "Arial.ttf");
    // An ID of 0 means the lookup found nothing, so no load is attempted. The class is checked
    // again on the loaded object before it is wrapped for scripts.
    Object* font = id != 0 ? Object::FindOrLoadByInstanceID(id) : nullptr;
    return font != nullptr && font->IsDerivedFrom(Font::kClassID) ? static_cast<RtObject*>(Scripting::GetOrCreateScriptingObject(font)) : nullptr;
}

// Scripts hear of a rebuilt texture through the static Font.InvokeTextureRebuilt_Internal.
void InvokeTextureRebuiltInScripts(Font& font)
{
    const ScriptingMethod method = GetTextRenderingScriptingClasses().invokeTextureRebuilt;
    // A texture can be rebuilt before the script classes exist. The method entry is null then, and
    // the notification is skipped.
    if (method != nullptr)
        InvokeStaticMethodWithObject(method, &font);
}

// ---- TextGenerator: the managed object's first field holds the native result.

TextGenerator*& NativeSlot(RtObject* self) { return *reinterpret_cast<TextGenerator**>(reinterpret_cast<char*>(self) + 16); }

// Raises both for a null managed object and for one whose slot is still empty, which is the state
// before Init. Callers can use the returned reference without a check of their own.
TextGenerator& GetGenerator(RtObject* self)
{
    if (self == nullptr || NativeSlot(self) == nullptr)
        Scripting::RaiseNullExceptionFormat("GetRef");
    return *NativeSlot(self);
}

void TextGenerator_Init(RtObject* self)
{
    if (self == nullptr)
        Scripting::RaiseNullExceptionFormat("GetRef");
    // A second Init keeps the existing result, so nothing already laid out is lost and no
    // allocation leaks.
    if (NativeSlot(self) == nullptr)
        NativeSlot(self) = new (ZAVEL_MALLOC(kMemFont, sizeof(TextGenerator))) TextGenerator();
}

void TextGenerator_Dispose_cpp(RtObject* self)
{
    if (self == nullptr)
        return;
    if (TextGenerator* g = NativeSlot(self))
    {
        // The object was built with placement new in memory from ZAVEL_MALLOC, so it is destroyed
        // in two steps: the destructor releases what its members own, then ZAVEL_FREE returns the
        // block under the same kMemFont label. A plain delete would not match that allocation.
        g->~TextGenerator();
        ZAVEL_FREE(kMemFont, g);
    }
}

// Read directly through a pointer handed over by managed code, so the order and size of these four
// floats must stay equal to those of the managed colour struct.
struct ManagedColor
{
    float r, g, b, a;
};

uint8_t ToByte(float v)
{
    // Written as a negated comparison so that NaN, for which every comparison is false, gives 0
    // along with zero and negative values.
    if (!(v > 0.0f))
        return 0;
    // Values from 1 upwards are clamped first, since converting a float beyond the range of
    // uint8_t is undefined. Adding 0.5 rounds to nearest: 0.5 becomes 127.5 + 0.5 = 128, and 0.25
    // becomes 63.75 + 0.5 = 64.25, stored as 64.
    return v >= 1.0f ? 255 : uint8_t(v * 255.0f + 0.5f);
}

// The parameter order and types form a contract with the managed declaration. Booleans travel as
// int32_t and pass through BoolArg, and the colour arrives by pointer.
int32_t TextGenerator_Populate(RtObject* self, RtObject* text, RtObject* font, const ManagedColor* color, int32_t fontSize,
                               float scaleFactor, float lineSpacing, int32_t style, int32_t richText, int32_t bestFit, int32_t minSize,
                               int32_t maxSize, int32_t verticalOverflow, int32_t horizontalOverflow, int32_t updateBounds, int32_t anchor,
                               float extentsX, float extentsY, float pivotX, float pivotY, int32_t generateOutOfBounds,
                               int32_t alignByGeometry)
{
    TextGenerator& generator = GetGenerator(self);
    ScriptingStringArg textArg;
    textArg.Set(reinterpret_cast<ScriptingStringPtr>(text));
    TextGenerationSettings s;
    // A null colour leaves the default that TextGenerationSettings starts with.
    if (color != nullptr)
        s.color = Color32(ToByte(color->r), ToByte(color->g), ToByte(color->b), ToByte(color->a));
    s.fontSize = fontSize;
    s.scaleFactor = scaleFactor;
    s.lineSpacing = lineSpacing;
    s.fontStyle = style;
    s.richText = Scripting::BoolArg(richText);
    s.bestFit = Scripting::BoolArg(bestFit);
    s.minSize = minSize;
    s.maxSize = maxSize;
    s.verticalOverflow = verticalOverflow;
    s.horizontalOverflow = horizontalOverflow;
    s.updateBounds = Scripting::BoolArg(updateBounds);
    s.anchor = anchor;
    s.extents = Vector2f(extentsX, extentsY);
    s.pivot = Vector2f(pivotX, pivotY);
    s.generateOutOfBounds = Scripting::BoolArg(generateOutOfBounds);
    s.alignByGeometry = Scripting::BoolArg(alignByGeometry);
    // Null text is laid out as an empty string. Other text is converted to UTF-8 for Populate,
    // whose success flag goes back as an integer boolean.
    return Scripting::BoolResult(generator.Populate(textArg.IsNull() ? std::string() : textArg.ToUTF8(), FindFont(font), s));
}

// Writes four floats in the order x, y, width, height, so the caller must provide room for all of
// them. The origin is always 0, 0.
void TextGenerator_get_rectExtents(RtObject* self, float* out)
{
    TextGenerator& g = GetGenerator(self);
    out[0] = 0.0f;
    out[1] = 0.0f;
    out[2] = g.rectWidth;
    out[3] = g.rectHeight;
}
int32_t TextGenerator_get_vertexCount(RtObject* self)
{
    TextGenerator& g = GetGenerator(self);
    // The stored count is reported only while the result is marked valid; otherwise the answer is
    // 0. The character and line counts follow the same rule.
    return g.valid ? g.vertexCount : 0;
}
int32_t TextGenerator_get_characterCount(RtObject* self)
{
    TextGenerator& g = GetGenerator(self);
    return g.valid ? int32_t(g.characters.size()) : 0;
}
int32_t TextGenerator_get_lineCount(RtObject* self)
{
    TextGenerator& g = GetGenerator(self);
    return g.valid ? int32_t(g.lines.size()) : 0;
}

// Copies the records into a managed List<T>: its array is replaced when too short, then its
// size and version are set (items at 16, size at 24, version at 28).
template<class T>
void FillList(RtObject* list, const dynamic_array<T>& records, ScriptingClassPtr elementClass)
{
    char* raw = reinterpret_cast<char*>(list);
    ScriptingArrayPtr& items = *reinterpret_cast<ScriptingArrayPtr*>(raw + 16);
    const size_t n = records.size();
    // An array that is long enough is reused, which avoids an allocation each time a text is read
    // back. With 10 records and an array of 4, a new array of 10 is made; a later call with 6
    // records keeps it and sets the size to 6, leaving old elements 6 to 9 beyond the list's end.
    if (items == nullptr || Scripting::GetArrayLengthNoCheck(items) < n)
    {
        // The class is needed only to create an array, so a missing one raises here and not when
        // the existing array suffices.
        if (elementClass == nullptr)
            Scripting::RaiseInvalidOperationException("The managed record class is missing");
        items = Scripting::NewArray(elementClass, int(sizeof(T)), intptr_t(n));
    }
    // The raw byte copy requires each native record to have exactly the layout of its managed
    // struct, with no conversion per field. With no records there may be no first element to
    // address, so the copy is skipped.
    if (n != 0)
        std::memcpy(Scripting::GetArrayElementAddress(items, 0, int(sizeof(T))), records.data(), n * sizeof(T));
    *reinterpret_cast<int32_t*>(raw + 24) = int32_t(n);
    // Raising the version tells a managed enumerator already running over this list that the
    // contents changed, as List<T> does in its own modifying methods.
    ++*reinterpret_cast<int32_t*>(raw + 28);
}

// Runs before FillList in each list call, because FillList reads and writes at fixed offsets from
// the pointer without testing it.
void CheckList(RtObject* list)
{
    if (list == nullptr)
        Scripting::RaiseArgumentException("The results list cannot be null");
}

void TextGenerator_GetVerticesInternal(RtObject* self, RtObject* list)
{
    CheckList(list);
    FillList(list, GetGenerator(self).vertices, GetTextRenderingScriptingClasses().uiVertex);
}
void TextGenerator_GetCharactersInternal(RtObject* self, RtObject* list)
{
    CheckList(list);
    FillList(list, GetGenerator(self).characters, GetTextRenderingScriptingClasses().uiCharInfo);
}
void TextGenerator_GetLinesInternal(RtObject* self, RtObject* list)
{
    CheckList(list);
    FillList(list, GetGenerator(self).lines, GetTextRenderingScriptingClasses().uiLineInfo);
}
} // namespace
} // namespace TextRendering

void RegisterTextRenderingInternalCalls()
{
    using namespace TextRendering;
    // Installs the callback through which the font code announces a rebuilt texture, keeping that
    // code independent of the scripting layer.
    SetFontTextureRebuiltFunction(&InvokeTextureRebuiltInScripts);
    static const struct
    {
        // Each name combines the managed namespace, class and method, and must match the managed
        // declaration exactly. The cast to a plain pointer discards the signature, so the compiler
        // cannot notice a mismatch: a changed parameter list has to be changed on both sides
        // together.
        const char* name;
        const void* fn;
    } kCalls[] = {
        {"ZavelEngine.Font::get_material", reinterpret_cast<const void*>(&Font_get_material)},
        {"ZavelEngine.Font::HasCharacter", reinterpret_cast<const void*>(&Font_HasCharacter)},
        {"ZavelEngine.Font::get_dynamic", reinterpret_cast<const void*>(&Font_get_dynamic)},
        {"ZavelEngine.Font::get_fontSize", reinterpret_cast<const void*>(&Font_get_fontSize)},
        {"ZavelEngine.Font::GetDefault", reinterpret_cast<const void*>(&Font_GetDefault)},
        {"ZavelEngine.TextGenerator::Init", reinterpret_cast<const void*>(&TextGenerator_Init)},
        {"ZavelEngine.TextGenerator::Dispose_cpp", reinterpret_cast<const void*>(&TextGenerator_Dispose_cpp)},
        {"ZavelEngine.TextGenerator::INTERNAL_CALL_Populate_Internal_cpp", reinterpret_cast<const void*>(&TextGenerator_Populate)},
        {"ZavelEngine.TextGenerator::INTERNAL_get_rectExtents", reinterpret_cast<const void*>(&TextGenerator_get_rectExtents)},
        {"ZavelEngine.TextGenerator::get_vertexCount", reinterpret_cast<const void*>(&TextGenerator_get_vertexCount)},
        {"ZavelEngine.TextGenerator::GetVerticesInternal", reinterpret_cast<const void*>(&TextGenerator_GetVerticesInternal)},
        {"ZavelEngine.TextGenerator::get_characterCount", reinterpret_cast<const void*>(&TextGenerator_get_characterCount)},
        {"ZavelEngine.TextGenerator::GetCharactersInternal", reinterpret_cast<const void*>(&TextGenerator_GetCharactersInternal)},
        {"ZavelEngine.TextGenerator::get_lineCount", reinterpret_cast<const void*>(&TextGenerator_get_lineCount)},
        {"ZavelEngine.TextGenerator::GetLinesInternal", reinterpret_cast<const void*>(&TextGenerator_GetLinesInternal)},
    };
    for (const auto& call : kCalls)
        Scripting::RegisterInternalCall(call.name, call.fn);
}
