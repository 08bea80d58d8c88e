/*
 * Registers the text asset class and supplies its default script setter, which ignores its flag
 * and returns true.
 */
#include "Runtime/Scripting/TextAsset.h"

#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/TransferEntryPoints.h"

ZAVEL_IMPLEMENT_CLASS(TextAsset)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(TextAsset)

TextAsset::~TextAsset() {}

bool TextAsset::SetScript(const std::string& text, bool)
{
    m_Script = text;
    return true;
}

const std::string& TextAsset::GetScriptClassName() const
{
    // Allocated once and not freed, so the returned reference stays valid through static
    // destruction.
    static const std::string* s_Empty = new std::string();
    return *s_Empty;
}
