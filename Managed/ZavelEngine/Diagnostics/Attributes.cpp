/*
 * Defines the runtime class records of the field display attributes and the result-type rule, and
 * holds the constructors that turn C text or an enumerator into the strings those attributes
 * carry.
 */
#include "Managed/ZavelEngine/Diagnostics/Attributes.h"

#include "Platform/Vantix/VantixEnum.h"
#include "Platform/Vantix/VantixMetadata.h"

using namespace Vantix;

VANTIX_DEFINE(ZavelEngine::FieldDrawerAttribute, System::Attribute, "ZavelEngine.dll", "ZavelEngine", "FieldDrawerAttribute",
              kTypePublic | kTypeAbstract)
{}
VANTIX_DEFINE(ZavelEngine::MultiLineTextAttribute, ZavelEngine::FieldDrawerAttribute, "ZavelEngine.dll", "ZavelEngine",
              "MultiLineTextAttribute", kTypePublic | kTypeSealed)
{}
VANTIX_DEFINE(ZavelEngine::SpacingAttribute, ZavelEngine::FieldDrawerAttribute, "ZavelEngine.dll", "ZavelEngine", "SpacingAttribute",
              kTypePublic)
{}
VANTIX_DEFINE(ZavelEngine::TooltipAttribute, ZavelEngine::FieldDrawerAttribute, "ZavelEngine.dll", "ZavelEngine", "TooltipAttribute",
              kTypePublic | kTypeSealed)
{}
VANTIX_DEFINE(ZavelEngine::ReturnTypeRuleAttribute, System::Attribute, "ZavelEngine.dll", "ZavelEngine", "ReturnTypeRuleAttribute",
              kTypePublic | kTypeSealed)
{
    VANTIX_METHOD(ToString);
}

namespace ZavelEngine
{
// Delegates with the enumerator's name as text, so TypeRule::ArrayOfTypeOfFirstArgument leaves
// "ArrayOfTypeOfFirstArgument" in m_Rule and ToString returns just that. Renaming an enumerator
// therefore changes the stored data.
ReturnTypeRuleAttribute::ReturnTypeRuleAttribute(TypeRule rule) : ReturnTypeRuleAttribute(Enum::ToString(rule)) {}
ReturnTypeRuleAttribute::ReturnTypeRuleAttribute(const char* rule) : m_Rule(Str(rule)) {}
TooltipAttribute::TooltipAttribute(const char* text) : tooltip(Str(text)) {}
} // namespace ZavelEngine
