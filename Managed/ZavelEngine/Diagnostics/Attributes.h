// Attributes that carry data only: how a serialized field is shown for editing, and how a
// generic engine method's result type follows from its arguments. Nothing in the running game
// reads them.
#pragma once

#include "Managed/ZavelEngine/Diagnostics/Logging.h"
#include "Platform/Vantix/VantixAttributes.h"

namespace ZavelEngine
{
// The base of field display attributes.
struct FieldDrawerAttribute : System::Attribute
{
    VANTIX_OBJECT(FieldDrawerAttribute);
};

struct MultiLineTextAttribute : FieldDrawerAttribute
{
    VANTIX_OBJECT(MultiLineTextAttribute);
    VANTIX_FIELD(int32_t, minLines) = 0;
    VANTIX_FIELD(int32_t, maxLines) = 0;
    MultiLineTextAttribute() = default;
    MultiLineTextAttribute(int32_t minimum, int32_t maximum) : minLines(minimum), maxLines(maximum) {}
};

struct SpacingAttribute : FieldDrawerAttribute
{
    VANTIX_OBJECT(SpacingAttribute);
    VANTIX_FIELD(float, height) = 8.0f; // the default gap, not 0
    SpacingAttribute() = default;
    explicit SpacingAttribute(float h) : height(h) {}
};

// The text shown while the pointer rests on the field in an editor.
struct TooltipAttribute : FieldDrawerAttribute
{
    VANTIX_OBJECT(TooltipAttribute);
    VANTIX_FIELD(StringRef, tooltip);
    TooltipAttribute() = default;
    explicit TooltipAttribute(const char* text);
};

// How a generic method's result type follows from its arguments.
enum class TypeRule : int32_t
{
    TypeOfFirstArgument = 0,
    ArrayOfTypeOfFirstArgument = 1,
};

struct ReturnTypeRuleAttribute : System::Attribute
{
    VANTIX_OBJECT(ReturnTypeRuleAttribute);
    VANTIX_FIELD(StringRef, m_Rule, Vantix::kFieldPrivate);
    ReturnTypeRuleAttribute() = default;
    explicit ReturnTypeRuleAttribute(TypeRule rule); // the enumerator's name
    explicit ReturnTypeRuleAttribute(StringRef rule) : m_Rule(rule) {}
    explicit ReturnTypeRuleAttribute(const char* rule);
    StringRef ToString() const { return m_Rule; }
};
} // namespace ZavelEngine

VANTIX_ENUM(ZavelEngine::TypeRule, "ZavelEngine.dll", "ZavelEngine", "TypeRule", TypeOfFirstArgument, ArrayOfTypeOfFirstArgument);
