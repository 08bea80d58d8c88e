// Fonts from untrusted bytes. First byte: bit 0 picks the byte-swapped stream read, bit 1 lays
// out a text with the font afterwards: then a length byte and that many bytes of rich-text
// markup follow before the stored font. An accepted font is activated (a dynamic font opens its
// font bytes with FreeType), its tables are queried, and the text generator lays the text out
// with it. The seeds with font bytes are written by SeedGenerators/TextRendering_Font.py.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Fuzz/FuzzObjectRead.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/ObjectModule.h"
#include "Runtime/TextRendering/Font.h"
#include "Runtime/TextRendering/FontEngine.h"
#include "Runtime/TextRendering/TextGenerator.h"

void QueueTextRenderingClassRegistrations();
void QueueTexturesClassRegistrations();

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    ClassRegistry::StaticInitialize();
    QueueObjectModelClassRegistrations();
    QueueTexturesClassRegistrations();
    QueueTextRenderingClassRegistrations();
    RegisterQueuedObjectModelClasses();
    InitializeFontEngine();
    // Only the font's own bytes: no system fonts, so runs do not depend on the machine.
    SetFindSystemFontFileFunction([](const std::string&, bool, bool) { return SystemFontAnswer(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t kind = data[0];
    ++data;
    --size;
    std::string text;
    if ((kind & 2) != 0)
    {
        if (size < 1 || data[0] > size - 1)
            return 0;
        text.assign(reinterpret_cast<const char*>(data + 1), data[0]);
        size -= 1 + data[0];
        data += 1 + data[0];
    }
    auto* font = static_cast<Font*>(CreateFuzzObject(Font::kClassID));
    if (ReadObjectFromFuzzBytes(*font, data, size, (kind & 1) != 0, kMemTempAlloc) && font->m_FontData.size() <= (1u << 20))
    {
        font->PostLoadActivate(3);
        for (int code : {0, 32, 65, 255, 256, 0x4e00, 0xffff})
        {
            Rectf vert, uv;
            bool flipped = false;
            font->GetCharacterRenderInfo(code, 0, 0, vert, uv, flipped);
            (void)font->GetCharacterAdvance(code, 12, 1);
            (void)font->HasCharacter(code);
        }
        if ((kind & 2) != 0)
        {
            TextRendering::TextGenerator generator;
            TextRendering::TextGenerationSettings settings;
            settings.extents = Vector2f(120, 60);
            settings.richText = true;
            generator.Populate(text, font, settings);
        }
    }
    DestroyFuzzObject(font);
    return 0;
}
