// Apart from the error shader: only the programs that draw the GUI link the text module.
#include "Benchmarks/Support/BenchBuiltinResources.h"

#include "Runtime/Loading/BuiltinResourceManager.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Shaders/BuiltinShaders.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/TextRendering/Font.h"
#include "Runtime/Textures/Texture2D.h"

// Compares the id with that of each resource it can make and creates the match under that same id.
// An id it does not know goes to the base class, which answers with the error shader or null.
Object* BuiltinGUIResourceFile::LoadObject(InstanceID id)
{
    const BuiltinResourceManager& resources = GetBuiltinResourceManager();
    for (const char* name : {"Internal-GUITextureClip.shader", "Internal-GUITextureClipText.shader", "Internal-GUITexture.shader",
                             "Internal-GUITextureBlit.shader"})
        if (id == resources.Find(::Shader::kClassID, name))
        {
            auto* s = static_cast<::Shader*>(ClassRegistry::CreateObject(::Shader::kClassID, id, kMemBaseObject, kCreateObjectDefault));
            s->SetScript(Shaders::GetBuiltinGUIShaderText(name), false);
            return s;
        }
    // The name Arial.ttf stands for two resources, told apart by class: the glyph texture here and
    // the font below.
    const InstanceID glyphsID = resources.Find(Texture2D::kClassID, "Arial.ttf");
    if (id == glyphsID)
    {
        auto* glyphs = static_cast<Texture2D*>(ClassRegistry::CreateObject(Texture2D::kClassID, id, kMemBaseObject, kCreateObjectDefault));
        glyphs->SetName("Font Texture");
        return glyphs;
    }
    if (id != resources.Find(Font::kClassID, "Arial.ttf"))
        return BuiltinErrorShaderFile::LoadObject(id);
    auto* font = static_cast<Font*>(ClassRegistry::CreateObject(Font::kClassID, id, kMemBaseObject, kCreateObjectDefault));
    font->SetName("Arial");
    font->m_ConvertCase = Font::kDynamicConvertCase;
    font->m_FontSize = 16;
    font->m_FontNames = {"Liberation Sans", "Arial"};
    // The font refers to its texture by id, so no texture is created here; a request for that id
    // takes the branch above.
    font->m_Texture = PPtr<Texture>(glyphsID);
    // Comes last, so that activation finds the names, size and texture already set.
    font->PostLoadActivate(3);
    return font;
}
