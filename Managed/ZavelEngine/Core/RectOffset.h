// ZavelEngine.RectOffset: the four side offsets of a rectangle (layout padding, GUI style
// borders), kept in a native record of four int32 (left, right, top, bottom). An offset made by
// its constructor owns the record and frees it when finalised; one made over a GUI style's record
// leaves it to the style. Main thread only, except the finaliser.
#pragma once

#include "Managed/ZavelEngine/Math/Geometry.h"
#include "Platform/Vantix/VantixString.h"

namespace ZavelEngine
{
struct RectOffset : System::Object
{
    VANTIX_OBJECT(RectOffset);
    VANTIX_FIELD(void*, m_Ptr, Vantix::kFieldPrivate | Vantix::kFieldNotSerialized) = nullptr;
    VANTIX_FIELD(Vantix::Ref<System::Object>, m_SourceStyle, Vantix::kFieldPrivate | Vantix::kFieldNotSerialized);

    RectOffset();
    RectOffset(int32_t left, int32_t right, int32_t top, int32_t bottom);
    // Over a record the style owns: nothing is allocated, and the finaliser frees nothing.
    static Vantix::Ref<RectOffset> FromSource(Vantix::Ref<System::Object> sourceStyle, void* record);

    int32_t get_left();
    void set_left(int32_t value);
    int32_t get_right();
    void set_right(int32_t value);
    int32_t get_top();
    void set_top(int32_t value);
    int32_t get_bottom();
    void set_bottom(int32_t value);
    int32_t get_horizontal();
    int32_t get_vertical();
    // The rectangle with the offsets taken off its sides.
    Rect Remove(Rect rect);
    bool SameAs(RectOffset& other);
    Vantix::StringRef ToString();
    void Finalize();

    struct FromSourceTag
    {
    };
    explicit RectOffset(FromSourceTag) {}
};
} // namespace ZavelEngine
