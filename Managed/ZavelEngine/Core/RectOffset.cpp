/*
 * Forwards each side offset to a native record through internal calls and keeps no copy of the
 * values on the managed side. The public constructors have the engine set up the record, while
 * FromSource attaches to one that a style already holds. Whether m_SourceStyle is set records
 * which of the two happened, and the finaliser reads it to decide whether to call Cleanup.
 */
#include "Managed/ZavelEngine/Core/RectOffset.h"

#include "Platform/Vantix/VantixAttributes.h"
#include "Platform/Vantix/VantixFormat.h"
#include "Platform/Vantix/VantixInternalCalls.h"
#include "Platform/Vantix/VantixRuntime.h"

using namespace Vantix;

namespace ZavelEngine
{
RectOffset::RectOffset() { VANTIX_ICALL(void (*)(RectOffset*), "ZavelEngine.RectOffset::Init()")(this); }

// Delegates to the default constructor first, because the setters write through the record that
// Init prepares.
RectOffset::RectOffset(int32_t left, int32_t right, int32_t top, int32_t bottom) : RectOffset()
{
    set_left(left);
    set_right(right);
    set_top(top);
    set_bottom(bottom);
}

Ref<RectOffset> RectOffset::FromSource(Ref<System::Object> sourceStyle, void* record)
{
    // The tag constructor skips Init; the default one would set up a record that the assignment of
    // m_Ptr below would then lose.
    Ref<RectOffset> o = New<RectOffset>(FromSourceTag{});
    // This reference is also the ownership mark: with a null sourceStyle the finaliser would call
    // Cleanup on the record.
    o->m_SourceStyle = sourceStyle;
    o->m_Ptr = record;
    return o;
}

int32_t RectOffset::get_left() { return VANTIX_ICALL(int32_t (*)(RectOffset*), "ZavelEngine.RectOffset::get_left()")(this); }
void RectOffset::set_left(int32_t value) { VANTIX_ICALL(void (*)(RectOffset*, int32_t), "ZavelEngine.RectOffset::set_left(System.Int32)")(this, value); }
int32_t RectOffset::get_right() { return VANTIX_ICALL(int32_t (*)(RectOffset*), "ZavelEngine.RectOffset::get_right()")(this); }
void RectOffset::set_right(int32_t value) { VANTIX_ICALL(void (*)(RectOffset*, int32_t), "ZavelEngine.RectOffset::set_right(System.Int32)")(this, value); }
int32_t RectOffset::get_top() { return VANTIX_ICALL(int32_t (*)(RectOffset*), "ZavelEngine.RectOffset::get_top()")(this); }
void RectOffset::set_top(int32_t value) { VANTIX_ICALL(void (*)(RectOffset*, int32_t), "ZavelEngine.RectOffset::set_top(System.Int32)")(this, value); }
int32_t RectOffset::get_bottom() { return VANTIX_ICALL(int32_t (*)(RectOffset*), "ZavelEngine.RectOffset::get_bottom()")(this); }
void RectOffset::set_bottom(int32_t value) { VANTIX_ICALL(void (*)(RectOffset*, int32_t), "ZavelEngine.RectOffset::set_bottom(System.Int32)")(this, value); }
int32_t RectOffset::get_horizontal() { return VANTIX_ICALL(int32_t (*)(RectOffset*), "ZavelEngine.RectOffset::get_horizontal()")(this); }
int32_t RectOffset::get_vertical() { return VANTIX_ICALL(int32_t (*)(RectOffset*), "ZavelEngine.RectOffset::get_vertical()")(this); }

Rect RectOffset::Remove(Rect rect)
{
    // The engine writes the result through the third argument; rect is this call's own copy, so
    // the caller's rectangle stays as it was.
    Rect result;
    VANTIX_ICALL(void (*)(RectOffset*, Rect*, Rect*), "ZavelEngine.RectOffset::INTERNAL_CALL_Remove(ZavelEngine.RectOffset,ZavelEngine.Rect&,ZavelEngine.Rect&)")(
        this, &rect, &result);
    return result;
}

bool RectOffset::SameAs(RectOffset& other)
{
    // Compares the four values, not the records, so offsets over different records can be the
    // same. Evaluation stops at the first side that differs.
    return get_left() == other.get_left() && get_right() == other.get_right() && get_top() == other.get_top() &&
           get_bottom() == other.get_bottom();
}

StringRef RectOffset::ToString()
{
    // Sides 1, 2, 3 and 4 give "RectOffset (l:1 r:2 t:3 b:4)".
    return Format("RectOffset (l:{0} r:{1} t:{2} b:{3})", get_left(), get_right(), get_top(), get_bottom());
}

void RectOffset::Finalize()
{
    // A style's record is the style's to free. The base finaliser has nothing to run; an
    // exception from Cleanup travels on after it.
    if (m_SourceStyle.Get() == nullptr)
        VANTIX_ICALL(void (*)(RectOffset*), "ZavelEngine.RectOffset::Cleanup()")(this);
}
} // namespace ZavelEngine

VANTIX_DEFINE(ZavelEngine::RectOffset, System::Object, "ZavelEngine.dll", "ZavelEngine", "RectOffset", Vantix::kTypePublic | Vantix::kTypeSealed)
{
    b.Attr<Vantix::SerializableAttribute>();
    VANTIX_METHOD(ToString);
}
