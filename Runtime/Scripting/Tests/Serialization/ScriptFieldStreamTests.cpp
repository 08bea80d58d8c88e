// Stream write and read of script fields: golden layouts written from the format tables, round
// trips of every kind, arrays and lists, nested classes, references and malformed counts.
#include <cmath>
#include <cstring>

#include "Platform/Vantix/VantixApi.h"
#include "Runtime/Math/AnimationCurve.h"
#include "Runtime/Math/Gradient.h"
#include "Runtime/Scripting/Serialization/ScriptFieldAccess.h"
#include "Runtime/Scripting/Tests/Serialization/ScriptFieldTestClasses.h"
#include "Runtime/Serialization/CacheReader.h"
#include "Runtime/Serialization/StreamReadTransfer.h"

using namespace Vantix;
using namespace FieldTests;
namespace E = FieldTestsEngine;

namespace
{
// Both sides go through HexOf, so EXPECT_EQ prints a mismatch as two texts that can be lined up to
// find the first differing byte.
void ExpectBytes(const dynamic_array<uint8_t>& actual, const Bytes& expected)
{
    EXPECT_EQ(HexOf(actual), HexOf(expected.data));
}

// These three accessors cast m_Ptr without a check, so the caller must pass a non-null wrapper
// whose m_Ptr holds an object of just that native type. They return a reference to the native
// object itself, so a change made through it shows up in the next Write of the wrapper's field.
AnimationCurve& NativeCurve(Ref<E::AnimationCurve> c) { return *static_cast<AnimationCurve*>(c->m_Ptr); }
Gradient& NativeGradient(Ref<E::Gradient> g) { return *static_cast<Gradient*>(g->m_Ptr); }
ScriptRectOffset& NativeOffset(Ref<E::RectOffset> o) { return *static_cast<ScriptRectOffset*>(o->m_Ptr); }
} // namespace

TEST_F(ScriptFieldTest, PrimitivesWriteTheLayoutOfTheTables)
{
    Ref<Primitives> p = New<Primitives>();
    p->flag = true;
    // Assigning 2 to a bool would convert it to true and store 1, so the byte is stored through a
    // uint8_t reference. Only then can the test tell a raw copy of the byte from one that
    // normalises it to 0 or 1.
    reinterpret_cast<uint8_t&>(p->flag) = 2; // the byte as it lies in memory
    p->letter = u'\u00e9';
    p->sbyteValue = -3;
    p->byteValue = 250;
    p->shortValue = -2;
    p->ushortValue = 65000;
    p->intValue = -7;
    p->uintValue = 0xdeadbeef;
    p->longValue = -5;
    p->ulongValue = 0x0102030405060708ull;
    p->floatValue = 1.5f;
    p->doubleValue = -0.25;
    p->text = Str("taxi");
    p->gear = Gear::High;
    p->lamp = Lamp::On;

    // The builder restates the layout by hand instead of calling the writer, so a mistake shared
    // by writer and reader still fails here. Small values are padded to 4 bytes: flag takes bytes
    // 0 to 3, letter 4 to 7, and intValue starts at 24 after six such slots. The double starts at
    // 52, which is not a multiple of 8, so padding to 8 would shift everything behind it.
    Bytes expected;
    expected.u8(2).align();          // Boolean: one byte, then aligned
    expected.u16(0x00e9).align();    // Char: its UTF-16 unit
    expected.u8(0xfd).align();
    expected.u8(250).align();
    expected.u16(0xfffe).align();
    expected.u16(65000).align();
    expected.i32(-7).u32(0xdeadbeef);
    expected.i64(-5).i64(0x0102030405060708ll); // 8-byte values are not realigned to 8
    expected.f32(1.5f).f64(-0.25);
    expected.str("taxi");
    expected.i32(70000);             // Int32 enum
    expected.u8(200).align();        // Byte enum
    dynamic_array<uint8_t> bytes = Write(p.Get(), ClassOf<Primitives>());
    ExpectBytes(bytes, expected);

    Ref<Primitives> back = New<Primitives>();
    // Read's result is compared with the whole size, so the reader must also consume the padding
    // after the last one-byte enum. A reader that skipped that alignment would stop 3 bytes short
    // with every field still correct.
    EXPECT_EQ(Read(back.Get(), ClassOf<Primitives>(), bytes), bytes.size());
    EXPECT_EQ(reinterpret_cast<uint8_t&>(back->flag), 2); // a Boolean byte of 2 stays 2
    EXPECT_EQ(back->letter, u'\u00e9');
    EXPECT_EQ(back->sbyteValue, -3);
    EXPECT_EQ(back->byteValue, 250);
    EXPECT_EQ(back->shortValue, -2);
    EXPECT_EQ(back->ushortValue, 65000);
    EXPECT_EQ(back->intValue, -7);
    EXPECT_EQ(back->uintValue, 0xdeadbeefu);
    EXPECT_EQ(back->longValue, -5);
    EXPECT_EQ(back->ulongValue, 0x0102030405060708ull);
    EXPECT_EQ(back->floatValue, 1.5f);
    EXPECT_EQ(back->doubleValue, -0.25);
    EXPECT_EQ(back->text->ToUTF8(), "taxi");
    EXPECT_EQ(back->gear, Gear::High);
    EXPECT_EQ(back->lamp, Lamp::On);
}

TEST_F(ScriptFieldTest, StringsAreCutAtTheirFirstZero)
{
    // The stream of an OnlyValues is the int number, the text as length and bytes, then the three
    // floats of where. The floats behind the text show whether the text moved the stream by the
    // right amount.
    Ref<OnlyValues> v = New<OnlyValues>();
    // Null writes length 0; U+0000 ends the written text.
    Bytes empty;
    empty.i32(0).i32(0).f32(0).f32(0).f32(0);
    ExpectBytes(Write(v.Get(), ClassOf<OnlyValues>()), empty);

    // The explicit length of 4 passed below puts the zero and the letter after it inside the
    // string object. Building it from a zero-terminated literal would already drop them, and the
    // cut made by the writer would go untested.
    const char16_t units[] = {u'a', u'b', 0, u'c'};
    v->text = Ref<String>(reinterpret_cast<String*>(rt_string_new_utf16(reinterpret_cast<const uint16_t*>(units), 4)));
    Bytes cut;
    // The written length is 2, not the 4 units held: the length counts only what precedes the
    // zero, then come "ab" and two bytes of padding. If the length still said 4, a reader would
    // take the padding for text.
    cut.i32(0).str("ab").f32(0).f32(0).f32(0);
    ExpectBytes(Write(v.Get(), ClassOf<OnlyValues>()), cut);

    // Reading stops at the zero byte but consumes the full length and the alignment.
    Bytes stored;
    // The size 3 is given to raw so that the byte behind the zero is stored too. The stream is 4 +
    // 4 + 3 + 1 + 12 = 24 bytes; stopping at the zero without skipping the rest would put the
    // following floats out of step, which the check of where.z would catch.
    stored.i32(9).i32(3).raw("x\0y", 3).align().f32(1).f32(2).f32(3);
    Ref<OnlyValues> back = New<OnlyValues>();
    EXPECT_EQ(Read(back.Get(), ClassOf<OnlyValues>(), stored.data), stored.data.size());
    EXPECT_EQ(back->number, 9);
    EXPECT_EQ(back->text->ToUTF8(), "x");
    EXPECT_EQ(back->where.z, 3.0f);

    // A zero length gives an empty string, not null.
    Bytes zero;
    zero.i32(0).i32(0).f32(0).f32(0).f32(0);
    // The same object is read into again while its text is still "x", so the zero length has to
    // replace a real value. A reader that left the field alone on length 0 would fail the length
    // check below.
    Read(back.Get(), ClassOf<OnlyValues>(), zero.data);
    ASSERT_NE(back->text.Get(), nullptr);
    EXPECT_EQ(back->text->length, 0);
}

// Strings are immutable: a field that already holds the text read keeps its string.
TEST_F(ScriptFieldTest, ReadingTheSameTextAgainKeepsTheFieldsString)
{
    // Each row gives the text in the field before the read, the bytes in the stream, whether the
    // String object must survive, and the text expected afterwards. The stored text is a
    // std::string because one row holds a zero byte, which a plain char pointer could not carry
    // with its length. In that row "x" is kept, as the stored text also ends at its zero.
    struct Case
    {
        const char* held; // null: the field is null
        std::string stored;
        bool kept;
        const char* text;
    } cases[] = {
        {"cab7", "cab7", true, "cab7"},
        {"cab7", "cab8", false, "cab8"},
        {"cab", "cab7", false, "cab7"},
        {"cab7", "cab", false, "cab"},
        {"x", std::string("x\0y", 3), true, "x"},
        {"", "", true, ""},
        {nullptr, "a", false, "a"},
        {"\xc3\xa9", "\xc3\xa9", false, "\xc3\xa9"}, // other than ASCII is made anew, same text
    };
    for (const Case& c : cases)
    {
        Ref<OnlyValues> v = New<OnlyValues>();
        if (c.held != nullptr)
            v->text = Str(c.held);
        // Identity is what is tested, so the object's address is taken before the read and
        // compared after it; equal text alone would not show whether a new string was made. For
        // the row with a null field this is null, and the new string then counts as not kept.
        String* before = v->text.Get();
        Bytes stored;
        // The length comes from size(), so it counts an embedded zero: the "x\0y" row stores 3,
        // not 1.
        stored.i32(0).i32(int32_t(c.stored.size())).raw(c.stored.data(), c.stored.size()).align().f32(0).f32(0).f32(0);
        Read(v.Get(), ClassOf<OnlyValues>(), stored.data);
        ASSERT_NE(v->text.Get(), nullptr) << c.text;
        EXPECT_EQ(v->text.Get() == before, c.kept) << c.text;
        EXPECT_EQ(v->text->ToUTF8(), c.text);
    }
}

TEST_F(ScriptFieldTest, EngineValueTypesWriteTheirMembersAndMatricesRowByRow)
{
    Ref<EngineValues> v = New<EngineValues>();
    v->v3 = {};
    v->v3.x = 1, v->v3.y = 2, v->v3.z = 3;
    v->v2.x = 4, v->v2.y = 5;
    v->v4.x = 6, v->v4.y = 7, v->v4.z = 8, v->v4.w = 9;
    v->rect.m_XMin = 10, v->rect.m_YMin = 11, v->rect.m_Width = 12, v->rect.m_Height = 13;
    v->rotation.x = 0.5f, v->rotation.w = -0.5f;
    // The value r * 10 + c names its own cell, so a swap of rows and columns cannot hide: row 1,
    // column 2 holds 12, while a transposed write would put 21 in its place.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            v->matrix.At(r, c) = float(r * 10 + c);
    v->bounds.m_Center.x = 1, v->bounds.m_Extents.z = 2;
    v->color.r = 0.25f, v->color.a = 1;
    v->color32.r = 0x10, v->color32.g = 0x20, v->color32.b = 0x30, v->color32.a = 0x40;
    v->mask.m_Mask = 0x81;
    v->gradient = New<E::Gradient>();
    Gradient& g = NativeGradient(v->gradient);
    // Slot 2 is filled and the colour key count raised to 3 by hand, on top of the two keys a new
    // gradient starts with. This sets one slot apart from both the defaults and the unused slots
    // in the expected bytes.
    g.m_Keys[2] = Color32(1, 2, 3, 4);
    g.m_ColorTimes[2] = 0x1234;
    g.m_NumColorKeys = 3;
    v->offset = New<E::RectOffset>();
    NativeOffset(v->offset) = {1, -2, 3, -4};
    v->texture = MakeEngineObject<E::Texture2D>(42);

    Bytes expected;
    expected.f32(1).f32(2).f32(3).f32(4).f32(5).f32(6).f32(7).f32(8).f32(9);
    expected.f32(10).f32(11).f32(12).f32(13);
    expected.f32(0.5f).f32(0).f32(0).f32(-0.5f);
    for (int r = 0; r < 4; ++r) // e00, e01, e02, e03, e10 ...
        for (int c = 0; c < 4; ++c)
            expected.f32(float(r * 10 + c));
    expected.f32(1).f32(0).f32(0).f32(0).f32(0).f32(2);
    expected.f32(0.25f).f32(0).f32(0).f32(1);
    expected.u8(0x10).u8(0x20).u8(0x30).u8(0x40); // Color32: r, g, b, a as they lie in memory
    expected.u32(0x81);
    // v->curve was never set. The writer must emit the form of a new curve, 16 bytes in all: no
    // keys, pre-infinity 2, post-infinity 2 and rotation order 4. Writing nothing for a null would
    // shift every later field.
    expected.i32(0).i32(2).i32(2).i32(4); // null curve: a new curve's defaults
    // All eight key slots are written whatever the key counts say, so the form has a fixed size: 8
    // * 4 colour bytes, 8 * 2 bytes of colour times, 8 * 2 of alpha times, then two counts padded
    // to 4, which gives 32 + 16 + 16 + 4 = 68.
    for (int i = 0; i < 8; ++i)
    {
        Color32 k = i < 2 ? Color32(255, 255, 255, 255) : (i == 2 ? Color32(1, 2, 3, 4) : Color32());
        expected.u8(k.r).u8(k.g).u8(k.b).u8(k.a);
    }
    for (uint16_t t : {0, 65535, 0x1234, 0, 0, 0, 0, 0})
        expected.u16(t);
    for (uint16_t t : {0, 65535, 0, 0, 0, 0, 0, 0})
        expected.u16(t);
    expected.u8(3).u8(2).align(); // 68 bytes in all
    expected.i32(1).i32(-2).i32(3).i32(-4);
    // A reference takes 12 bytes, a 4-byte id and an 8-byte one. The null reference on the next
    // line takes the same room with both set to zero, so the layout does not depend on whether the
    // field is set.
    expected.i32(42).i64(0); // without file ids the instance id is stored
    expected.i32(0).i64(0);
    dynamic_array<uint8_t> bytes = Write(v.Get(), ClassOf<EngineValues>());
    ExpectBytes(bytes, expected);
    // Wrapping classes differ here from nested script classes: for a null nested class the writer
    // stores a new object in the source's field, while a null curve only contributes its default
    // bytes.
    EXPECT_EQ(v->curve.Get(), nullptr); // the writer leaves a null curve field null

    Ref<EngineValues> back = New<EngineValues>();
    EXPECT_EQ(Read(back.Get(), ClassOf<EngineValues>(), bytes), bytes.size());
    EXPECT_EQ(back->v3.z, 3);
    EXPECT_EQ(back->v4.w, 9);
    EXPECT_EQ(back->rect.m_Height, 13);
    EXPECT_EQ(back->rotation.w, -0.5f);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(back->matrix.At(r, c), float(r * 10 + c)) << r << c;
    EXPECT_EQ(back->bounds.m_Extents.z, 2);
    EXPECT_EQ(back->color.r, 0.25f);
    EXPECT_EQ(back->color32.b, 0x30);
    EXPECT_EQ(back->mask.m_Mask, 0x81);
    ASSERT_NE(back->curve.Get(), nullptr); // a null wrapping field gets a new object
    EXPECT_EQ(NativeCurve(back->curve).GetPreInfinity(), 2);
    ASSERT_NE(back->gradient.Get(), nullptr);
    EXPECT_EQ(NativeGradient(back->gradient).m_Keys[2], Color32(1, 2, 3, 4));
    EXPECT_EQ(NativeGradient(back->gradient).m_NumColorKeys, 3);
    EXPECT_EQ(NativeOffset(back->offset).bottom, -4);
    EXPECT_EQ(back->texture.Get(), v->texture.Get()); // the existing wrapper
    EXPECT_EQ(back->anything.Get(), nullptr);
}

TEST_F(ScriptFieldTest, WrappingClassesKeepTheirObjectAndTakeTheValues)
{
    Ref<EngineValues> v = New<EngineValues>();
    v->curve = New<E::AnimationCurve>();
    // The keys are (time 0, value 1) and (time 1, value 3). The two infinity modes are left
    // unequal, pre 2 and post 0, so that a mix-up of their order in the stream shows.
    Keyframe keys[2] = {Keyframe(0, 1), Keyframe(1, 3)};
    NativeCurve(v->curve).Assign(keys, keys + 2);
    NativeCurve(v->curve).SetPostInfinity(0);
    NativeCurve(v->curve).SetRotationOrder(1);
    dynamic_array<uint8_t> bytes = Write(v.Get(), ClassOf<EngineValues>());
    // The curve follows 43 values of 4 bytes, the colour bytes and the mask.
    Bytes curveForm;
    // The form is the key count, four floats per key of which the first two are time and value,
    // then pre-infinity, post-infinity and rotation order: 4 + 2 * 16 + 12 = 48 bytes.
    curveForm.i32(2).f32(0).f32(1).f32(0).f32(0).f32(1).f32(3).f32(0).f32(0).i32(2).i32(0).i32(1);
    // The 43 values are v3, v2, v4, rect, rotation, matrix, bounds and color: 3 + 2 + 4 + 4 + 4 +
    // 16 + 6 + 4. With 4 colour bytes and the 4-byte mask the curve starts at 43 * 4 + 8 = 180. A
    // field added to EngineValues before the curve moves this offset.
    const size_t curveAt = 43 * 4 + 8;
    ASSERT_GE(bytes.size(), curveAt + curveForm.data.size());
    dynamic_array<uint8_t> written(kMemTempAlloc);
    written.assign(bytes.begin() + curveAt, bytes.begin() + curveAt + curveForm.data.size());
    ExpectBytes(written, curveForm);

    Ref<EngineValues> back = New<EngineValues>();
    back->curve = New<E::AnimationCurve>();
    Ref<E::AnimationCurve> kept = back->curve;
    // The order matters: the curve is evaluated while it is still empty, and only then filled by
    // Read. If Read replaced the keys without dropping what the evaluation cached, the
    // Evaluate(1.0f) at the end could return a stale value instead of 3.
    NativeCurve(kept).Evaluate(0.5f); // fills the evaluation cache
    Read(back.Get(), ClassOf<EngineValues>(), bytes);
    EXPECT_EQ(back->curve.Get(), kept.Get());
    ASSERT_EQ(NativeCurve(kept).GetKeyCount(), 2);
    EXPECT_EQ(NativeCurve(kept).GetKey(1).value, 3);
    EXPECT_EQ(NativeCurve(kept).GetPostInfinity(), 0);
    EXPECT_EQ(NativeCurve(kept).GetRotationOrder(), 1);
    EXPECT_EQ(NativeCurve(kept).Evaluate(1.0f), 3.0f);
}

TEST_F(ScriptFieldTest, ArrayLayoutsFromTheTables)
{
    // Only some of the arrays are set. The rest stay null and must each contribute a bare count of
    // 0, so the expected stream has an entry for every field in declaration order, and a field
    // added to or moved in Arrays has to be matched here.
    Ref<Arrays> a = New<Arrays>();
    a->bytes = System::Array<uint8_t>::New(5);
    for (int i = 0; i < 5; ++i)
        (*a->bytes)[i] = uint8_t(i + 1);
    a->shorts = System::Array<int16_t>::New(3);
    (*a->shorts)[2] = -1;
    a->ints = System::Array<int32_t>::New(3);
    (*a->ints)[0] = 7;
    a->texts = System::Array<StringRef>::New(2);
    (*a->texts)[0] = Str("ab");
    (*a->texts)[1] = Str("c");
    a->matrices = System::Array<E::Matrix4x4>::New(1);
    (*a->matrices)[0].At(0, 1) = 5; // row 0, column 1: second in the stream
    a->colors32 = System::Array<E::Color32>::New(1);
    (*a->colors32)[0].g = 9;
    a->textures = System::Array<Ref<E::Texture2D>>::New(2);
    (*a->textures)[1] = MakeEngineObject<E::Texture2D>(77);
    // The capacity of 8 is larger than the three items added, so a writer that took the length of
    // the item array for the count would write 8 and five extra values.
    a->intList = New<System::Collections::Generic::List<int32_t>>(8);
    a->intList->Add(4);
    a->intList->Add(5);
    a->intList->Add(6);

    Bytes e;
    e.i32(0).i32(0).i32(0);                                   // flags, letters, sbytes: null arrays
    e.i32(5).u8(1).u8(2).u8(3).u8(4).u8(5).align();           // 4 + 5 + 3
    e.i32(3).u16(0).u16(0).u16(0xffff).align();               // 4 + 6 + 2
    e.i32(0);                                                 // ushorts
    e.i32(3).i32(7).i32(0).i32(0);                            // 16 bytes
    e.i32(0).i32(0).i32(0).i32(0).i32(0);                     // uints .. doubles
    e.i32(2).str("ab").str("c");                              // 4 + 4 + 2 + 2 + 4 + 1 + 3 = 20
    e.i32(0).i32(0).i32(0).i32(0).i32(0).i32(0).i32(0);       // gears .. rotations
    // One matrix is a count and 16 floats in row order: element (0, 0) is 0, element (0, 1) is 5,
    // and the loop below supplies the other 14. In column order the 5 would come fifth instead of
    // second.
    e.i32(1).f32(0).f32(5);
    for (int i = 0; i < 14; ++i)
        e.f32(0);
    e.i32(0).i32(0);                                          // boundses, colors
    e.i32(1).u8(0).u8(9).u8(0).u8(0);
    e.i32(0);                                                 // masks
    e.i32(2).i32(0).i64(0).i32(77).i64(0);                    // a null element is instance id 0
    e.i32(0).i32(0).i32(0);                                   // curves, gradients, offsets
    e.i32(3).i32(4).i32(5).i32(6);                            // a list writes its count, not its capacity
    e.i32(0).i32(0).i32(0);                                   // null lists
    dynamic_array<uint8_t> bytes = Write(a.Get(), ClassOf<Arrays>());
    ExpectBytes(bytes, e);
    EXPECT_EQ(a->flags.Get(), nullptr); // writing leaves null arrays null

    Ref<Arrays> back = New<Arrays>();
    EXPECT_EQ(Read(back.Get(), ClassOf<Arrays>(), bytes), bytes.size());
    ASSERT_NE(back->flags.Get(), nullptr); // count 0 gives an empty array, not null
    EXPECT_EQ(back->flags->Length(), 0);
    EXPECT_EQ((*back->bytes)[4], 5);
    EXPECT_EQ((*back->shorts)[2], -1);
    EXPECT_EQ((*back->texts)[1]->ToUTF8(), "c");
    EXPECT_EQ((*back->matrices)[0].At(0, 1), 5);
    EXPECT_EQ((*back->colors32)[0].g, 9);
    EXPECT_EQ((*back->textures)[0].Get(), nullptr);
    // Pointer equality holds because the stream carries only the id 77 and the reader resolves it
    // to the wrapper that is already registered, rather than making a second one.
    EXPECT_EQ((*back->textures)[1].Get(), (*a->textures)[1].Get());
    ASSERT_NE(back->intList.Get(), nullptr);
    EXPECT_EQ(back->intList->Count(), 3);
    EXPECT_EQ(back->intList->At(2), 6);
    ASSERT_NE(back->textList.Get(), nullptr); // a null List field becomes a new empty list
    EXPECT_EQ(back->textList->Count(), 0);
}

TEST_F(ScriptFieldTest, EveryArrayKindRoundTrips)
{
    Ref<Arrays> a = New<Arrays>();
    // The lambda takes the array type from the field itself and fills it with make(i), so one
    // helper serves every element type. It assigns a new array to the field, replacing whatever
    // was there.
    auto fill = [](auto& arr, int n, auto make) {
        using A = std::remove_reference_t<decltype(*arr)>;
        arr = A::New(n);
        for (int i = 0; i < n; ++i)
            (*arr)[i] = make(i);
    };
    fill(a->flags, 3, [](int i) { return i == 1; });
    fill(a->letters, 2, [](int i) { return char16_t(u'x' + i); });
    fill(a->sbytes, 1, [](int) { return int8_t(-8); });
    fill(a->ushorts, 2, [](int i) { return uint16_t(60000 + i); });
    // The values lie above INT32_MAX, just as 60000 lies above the int16_t range, so an unsigned
    // kind treated as signed anywhere on the way would be noticed when the value is compared.
    fill(a->uints, 2, [](int i) { return uint32_t(4000000000u + i); });
    fill(a->longs, 2, [](int i) { return int64_t(-1) - i; });
    fill(a->ulongs, 1, [](int) { return uint64_t(1) << 63; });
    fill(a->floats, 3, [](int i) { return 0.5f * i; });
    fill(a->doubles, 1, [](int) { return 1e300; });
    fill(a->gears, 2, [](int i) { return i ? Gear::High : Gear::Low; });
    fill(a->lamps, 1, [](int) { return Lamp::On; });
    fill(a->v3s, 2, [](int i) { E::Vector3 v; v.x = float(i); v.z = 2.0f; return v; });
    fill(a->v2s, 1, [](int) { E::Vector2 v; v.y = 3; return v; });
    fill(a->v4s, 1, [](int) { E::Vector4 v; v.w = 4; return v; });
    fill(a->rects, 1, [](int) { E::Rect v; v.m_Width = 5; return v; });
    fill(a->rotations, 1, [](int) { E::Quaternion v; v.w = 1; return v; });
    fill(a->boundses, 1, [](int) { E::Bounds v; v.m_Extents.y = 6; return v; });
    fill(a->colors, 1, [](int) { E::Color v; v.b = 0.75f; return v; });
    fill(a->masks, 2, [](int i) { E::LayerMask v; v.m_Mask = 1 << i; return v; });
    // Element 0 is left null on purpose while element 1 has a key, so the array mixes the case
    // that needs a default form with one that has data of its own. The gradient array below holds
    // just a null.
    a->curves = System::Array<Ref<E::AnimationCurve>>::New(2);
    (*a->curves)[1] = New<E::AnimationCurve>();
    Keyframe k(2, 7);
    // Assign takes a half-open range, so &k and &k + 1 pass exactly one key.
    NativeCurve((*a->curves)[1]).Assign(&k, &k + 1);
    a->gradients = System::Array<Ref<E::Gradient>>::New(1);
    a->offsets = System::Array<Ref<E::RectOffset>>::New(1);
    (*a->offsets)[0] = New<E::RectOffset>();
    NativeOffset((*a->offsets)[0]).top = 12;
    a->v3List = New<System::Collections::Generic::List<E::Vector3>>();
    E::Vector3 p;
    p.y = 8;
    a->v3List->Add(p);
    a->textureList = New<System::Collections::Generic::List<Ref<E::Texture2D>>>();
    a->textureList->Add(MakeEngineObject<E::Texture2D>(5));

    dynamic_array<uint8_t> bytes = Write(a.Get(), ClassOf<Arrays>());
    Ref<Arrays> b = New<Arrays>();
    EXPECT_EQ(Read(b.Get(), ClassOf<Arrays>(), bytes), bytes.size());
    // Writing the copy again covers the fields that have no check of their own below. It also
    // shows that null and default give the same bytes: b now holds empty arrays and new curve
    // objects where a had nulls, yet the streams are equal.
    EXPECT_EQ(HexOf(Write(b.Get(), ClassOf<Arrays>())), HexOf(bytes)); // the same data writes the same bytes
    EXPECT_TRUE((*b->flags)[1]);
    EXPECT_EQ((*b->letters)[1], u'y');
    EXPECT_EQ((*b->ulongs)[0], uint64_t(1) << 63);
    EXPECT_EQ((*b->gears)[1], Gear::High);
    EXPECT_EQ((*b->v3s)[1].z, 2.0f);
    EXPECT_EQ((*b->boundses)[0].m_Extents.y, 6);
    EXPECT_EQ((*b->masks)[1].m_Mask, 2);
    // A null curve element is written as the native defaults and read back into a new object.
    ASSERT_NE((*b->curves)[0].Get(), nullptr);
    EXPECT_EQ(NativeCurve((*b->curves)[0]).GetKeyCount(), 0);
    EXPECT_EQ(NativeCurve((*b->curves)[1]).GetKey(0).value, 7);
    ASSERT_NE((*b->gradients)[0].Get(), nullptr);
    EXPECT_EQ(NativeGradient((*b->gradients)[0]).m_NumAlphaKeys, 2);
    EXPECT_EQ(NativeOffset((*b->offsets)[0]).top, 12);
    EXPECT_EQ(b->v3List->At(0).y, 8);
    EXPECT_EQ(b->textureList->At(0).Get(), a->textureList->At(0).Get());
}

TEST_F(ScriptFieldTest, ArraysOfTheSameLengthAreKeptAndListsKeepTheirItems)
{
    // The stream holds three zeros for ints and the items 0, 1, 2 for the list. The target below
    // is given the same counts but other list items, so a kept item array must still show the new
    // values.
    Ref<Arrays> a = New<Arrays>();
    a->ints = System::Array<int32_t>::New(3);
    a->intList = New<System::Collections::Generic::List<int32_t>>(8);
    for (int i = 0; i < 3; ++i)
        a->intList->Add(i);
    dynamic_array<uint8_t> three = Write(a.Get(), ClassOf<Arrays>());

    Ref<Arrays> b = New<Arrays>();
    b->ints = System::Array<int32_t>::New(3);
    auto* keptArray = b->ints.Get();
    b->intList = New<System::Collections::Generic::List<int32_t>>(8);
    for (int i = 0; i < 3; ++i)
        b->intList->Add(9);
    // The item array has room for 8 but the list counts 3. Its address is remembered because the
    // reader has to compare the stored count with the list's count, not with the length of this
    // array; comparing 3 with 8 would replace it.
    auto* keptItems = b->intList->_items.Get();
    Read(b.Get(), ClassOf<Arrays>(), three);
    EXPECT_EQ(b->ints.Get(), keptArray);
    EXPECT_EQ(b->intList->_items.Get(), keptItems); // count equal: the longer item array stays
    EXPECT_EQ(b->intList->At(1), 1);

    a->ints = System::Array<int32_t>::New(5);
    a->intList->Add(3);
    a->intList->Add(4);
    // The count goes from 3 to 5, which would still fit in the old item array of 8. It is replaced
    // all the same, which the capacity of 5 below shows: what decides is an equal count, not
    // enough room.
    Read(b.Get(), ClassOf<Arrays>(), Write(a.Get(), ClassOf<Arrays>()));
    EXPECT_NE(b->ints.Get(), keptArray);
    EXPECT_EQ(b->ints->Length(), 5);
    EXPECT_EQ(b->intList->Count(), 5);
    EXPECT_EQ(b->intList->Capacity(), 5); // exactly the count
}

TEST_F(ScriptFieldTest, NestedClassesAreInlineAndNullOnesAreCreated)
{
    Ref<Nested> n = New<Nested>();
    n->before = 1;
    n->point.x = 2;
    n->items = System::Array<Ref<Item>>::New(2);
    Ref<Item> second = New<Item>();
    second->value = 3;
    (*n->items)[1] = second;
    n->after = 4;

    Bytes e;
    e.i32(1);
    // A null Item is written as a full default one, 4 + 4 + 4 + 8 = 20 bytes: value 0, an empty
    // label, and a null icon with its two ids. No flag in the stream marks it as null, so the
    // reader cannot tell it from a real default object.
    e.i32(0).i32(0).i32(0).i64(0);          // item: created, written inline (value, label, icon)
    e.f32(2).f32(0);                          // point: a struct in place
    e.i32(2);                                 // items: count, then each element's fields
    e.i32(0).i32(0).i32(0).i64(0);
    e.i32(3).i32(0).i32(0).i64(0);
    e.i32(0);                                 // points: a null list
    e.i32(4);                                 // loose (not serializable) and empty (no fields) add nothing
    dynamic_array<uint8_t> bytes = Write(n.Get(), ClassOf<Nested>());
    ExpectBytes(bytes, e);
    // Write changes its source here. A null class field or class-array element gets its new object
    // in n itself, so code that writes a script must not count on such nulls staying null.
    ASSERT_NE(n->item.Get(), nullptr);        // the writer stores a new object in a null field
    ASSERT_NE((*n->items)[0].Get(), nullptr); // and in a null class-array element
    EXPECT_EQ(n->loose.Get(), nullptr);
    ASSERT_NE(n->empty.Get(), nullptr);       // a serializable class without fields still gets one

    Ref<Nested> back = New<Nested>();
    EXPECT_EQ(Read(back.Get(), ClassOf<Nested>(), bytes), bytes.size());
    ASSERT_NE(back->item.Get(), nullptr);
    ASSERT_NE(back->items.Get(), nullptr);
    EXPECT_EQ((*back->items)[1]->value, 3);
    EXPECT_EQ(back->point.x, 2);
    EXPECT_EQ(back->after, 4);
    ASSERT_NE(back->empty.Get(), nullptr);
    ASSERT_NE(back->points.Get(), nullptr);
    EXPECT_EQ(back->points->Count(), 0);
}

TEST_F(ScriptFieldTest, NestedDepthIsLimitedAndReportedOnce)
{
    // The cycle A -> B -> A ... is cut at depth 8: struct fields still go in, classes and arrays not.
    SerializationCommandList list = BuildList(ClassOf<Cycle>(), kVisitorStreamWrite);
    // The flag is set while the command list is built, before any object exists. The limit thus
    // comes from the class declarations alone, not from how deep the data goes.
    EXPECT_TRUE(list.depthErrorReported);
    int nested = 0, arrays = 0;
    for (const SerializationCommand& c : list.commands)
    {
        // Struct fields use the nestedClass executor too, so commands for Point are left out and
        // only the class links of the cycle are counted. Each comparison is added as 0 or 1.
        nested += c.executor == GetStreamWriteExecutors().nestedClass && c.args.fieldClass != ClassOf<Point>();
        arrays += c.executor == GetStreamWriteExecutors().arrayField;
    }
    EXPECT_EQ(nested, 8); // depths 0 to 7
    EXPECT_EQ(arrays, 3); // CycleB.list at depths 2, 4 and 6

    Ref<Cycle> c = New<Cycle>();
    dynamic_array<uint8_t> bytes = Write(c.Get(), ClassOf<Cycle>());
    Ref<Cycle> back = New<Cycle>();
    EXPECT_EQ(Read(back.Get(), ClassOf<Cycle>(), bytes), bytes.size());
    int depth = 0;
    Ref<CycleA> a = back->root;
    // Each turn follows two links, from one CycleA over its CycleB to the next CycleA. From the
    // root the objects are 1 and 2, 3 and 4, 5 and 6, 7 and 8, so four turns give 8. The eighth
    // object's next is null, so the last turn leaves a null in a, which is why the loop tests a
    // itself before a->next.
    while (a != nullptr && a->next != nullptr)
    {
        a = a->next->next;
        depth += 2;
    }
    EXPECT_EQ(depth, 8);
}

TEST_F(ScriptFieldTest, ReferencesOfAnotherClassReadAsNull)
{
    // Stale data: the texture field now holds an id of a mesh. The field cannot hold a mesh.
    MakeEngineObject<E::Mesh>(8);
    Ref<E::Texture2D> texture = MakeEngineObject<E::Texture2D>(9);
    Ref<EngineValues> v = New<EngineValues>();
    dynamic_array<uint8_t> bytes = Write(v.Get(), ClassOf<EngineValues>());
    // The stream ends with two references of 12 bytes, texture and then anything, so the texture's
    // id lies 24 bytes before the end and the other 12 bytes further on. A field added after them
    // in EngineValues would make these writes hit other data.
    size_t textureAt = bytes.size() - 24;
    int32_t mesh = 8;
    std::memcpy(bytes.data() + textureAt, &mesh, 4);
    std::memcpy(bytes.data() + textureAt + 12, &mesh, 4); // "anything" (Object) may hold a mesh
    Ref<EngineValues> back = New<EngineValues>();
    // The field starts with a valid texture, so the null expected below has to come from the read.
    // If the mismatch were merely skipped, the old texture would still be there.
    back->texture = texture;
    Read(back.Get(), ClassOf<EngineValues>(), bytes);
    EXPECT_EQ(back->texture.Get(), nullptr);
    ASSERT_NE(back->anything.Get(), nullptr);
    EXPECT_EQ(back->anything->m_InstanceID, 8);

    // The same for arrays and lists of references.
    Ref<Arrays> a = New<Arrays>();
    a->textures = System::Array<Ref<E::Texture2D>>::New(2);
    (*a->textures)[0] = texture;
    a->textureList = New<System::Collections::Generic::List<Ref<E::Texture2D>>>();
    a->textureList->Add(texture);
    // The id 9 is released and given to a mesh, while a still refers to the old texture wrapper.
    // The stream written below therefore carries an id that now leads to an object of the wrong
    // class. Both steps must come before the Read that resolves it.
    Forget(9);
    Register(9, reinterpret_cast<RtObject*>(New<E::Mesh>().Get()));
    Ref<Arrays> b = New<Arrays>();
    Read(b.Get(), ClassOf<Arrays>(), Write(a.Get(), ClassOf<Arrays>()));
    EXPECT_EQ((*b->textures)[0].Get(), nullptr);
    EXPECT_EQ(b->textureList->At(0).Get(), nullptr);
}

TEST_F(ScriptFieldTest, BadCountsAreCorruptionNotAllocations)
{
    struct Case
    {
        const char* what;
        int32_t count;
    };
    // The last count is positive and small enough to allocate, so a check for the sign or for a
    // sane upper bound would let it pass. It has to be compared with the data that remains: at
    // most 8 bytes follow a count here.
    const Case cases[] = {{"negative", -1}, {"most negative", INT32_MIN}, {"huge", INT32_MAX}, {"more than the data", 1000}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Arrays: the first field (flags) claims the count; a class array (Nested.items) too.
        Bytes bad;
        // Twelve bytes in all: the claimed count of flags and 8 bytes behind it. The result is an
        // empty array rather than null, the same as for a stored count of 0.
        bad.i32(c.count).i32(1).i32(2);
        Ref<Arrays> a = New<Arrays>();
        Read(a.Get(), ClassOf<Arrays>(), bad.data);
        ASSERT_NE(a->flags.Get(), nullptr);
        EXPECT_EQ(a->flags->Length(), 0);

        Bytes nested;
        // The fields ahead of items are written out as zeros so that the bad count lands exactly
        // on it: before 4 bytes, the inline item 20, point 8, which puts the count at offset 32.
        // Nothing follows it, so not even one element is there.
        nested.i32(0).i32(0).i32(0).i32(0).i64(0).f32(0).f32(0).i32(c.count);
        Ref<Nested> n = New<Nested>();
        Read(n.Get(), ClassOf<Nested>(), nested.data);
        ASSERT_NE(n->items.Get(), nullptr);
        EXPECT_EQ(n->items->Length(), 0);

        // Strings: a length that cannot be right gives an empty string.
        Bytes text;
        // The number in front of the bad length must still arrive as 5, so the damage is limited
        // to the text. The four letters are there to show that the reader does not fall back on
        // whatever bytes remain.
        text.i32(5).i32(c.count).raw("abcd", 4);
        Ref<OnlyValues> v = New<OnlyValues>();
        Read(v.Get(), ClassOf<OnlyValues>(), text.data);
        EXPECT_EQ(v->number, 5);
        ASSERT_NE(v->text.Get(), nullptr);
        EXPECT_EQ(v->text->length, 0);
    }
}

TEST_F(ScriptFieldTest, ShortDataReadsAsZeros)
{
    Ref<Primitives> p = New<Primitives>();
    // The two fields start with values other than zero, so the checks below prove that the reader
    // stores zeros past the end rather than leaving the fields as they were.
    p->intValue = 5;
    p->text = Str("x");
    Bytes shortData;
    // Only 6 bytes exist: the flag with its padding and the 2 bytes of the letter. Everything from
    // the padding after the letter on lies past the end, including the text's length, which reads
    // as 0 and gives an empty string.
    shortData.u8(1).align().u16(3);
    Read(p.Get(), ClassOf<Primitives>(), shortData.data);
    EXPECT_EQ(reinterpret_cast<uint8_t&>(p->flag), 1);
    EXPECT_EQ(p->intValue, 0);
    ASSERT_NE(p->text.Get(), nullptr);
    EXPECT_EQ(p->text->length, 0);
}

TEST_F(ScriptFieldTest, SwappedReadMatchesTheBigEndianLayout)
{
    Bytes be; // written by hand in big-endian order
    // The lambdas put the most significant byte first with shifts, so the fixture does not depend
    // on the byte order of the machine that runs the test. Single bytes and padding are the same
    // in both orders and go straight to the builder.
    auto u16 = [&](uint16_t v) { be.u8(uint8_t(v >> 8)).u8(uint8_t(v)); };
    auto u32 = [&](uint32_t v) { be.u8(uint8_t(v >> 24)).u8(uint8_t(v >> 16)).u8(uint8_t(v >> 8)).u8(uint8_t(v)); };
    auto u64 = [&](uint64_t v) { u32(uint32_t(v >> 32)); u32(uint32_t(v)); };
    auto f32 = [&](float f) { uint32_t v; std::memcpy(&v, &f, 4); u32(v); };
    be.u8(1).align();
    u16(0x00e9); be.align();
    be.u8(0xfd).align();
    be.u8(7).align();
    u16(0xfffe); be.align();
    u16(3); be.align();
    // 258 is 0x00000102, so its bytes differ when reversed: taken without a swap on a
    // little-endian machine they would read as 0x02010000.
    be.u8(0x00).u8(0x00).u8(0x01).u8(0x02); // 258
    u32(9);
    u64(uint64_t(-5));
    u64(0x0102030405060708ull);
    f32(1.5f);
    be.u8(0x3f).u8(0xf0).u8(0).u8(0).u8(0).u8(0).u8(0).u8(0); // 1.0
    u32(3); be.raw("abc", 3).align();
    u32(70000);
    be.u8(200).align();
    Ref<Primitives> p = New<Primitives>();
    EXPECT_EQ(ReadSwapped(p.Get(), ClassOf<Primitives>(), be.data), be.data.size());
    EXPECT_EQ(p->letter, u'\u00e9');
    EXPECT_EQ(p->shortValue, -2);
    EXPECT_EQ(p->intValue, 258);
    EXPECT_EQ(p->longValue, -5);
    EXPECT_EQ(p->ulongValue, 0x0102030405060708ull);
    EXPECT_EQ(p->floatValue, 1.5f);
    EXPECT_EQ(p->doubleValue, 1.0);
    EXPECT_EQ(p->text->ToUTF8(), "abc");
    EXPECT_EQ(p->gear, Gear::High);
    EXPECT_EQ(p->lamp, Lamp::On);

    // Colour bytes keep their stored order; masks and float arrays swap value by value.
    Bytes values;
    // The sum skips the 43 four-byte values before the colour bytes: 9 for the three vectors, 4
    // for rect, 4 for rotation, 16 for the matrix, 6 for bounds and 4 for color.
    for (int i = 0; i < 9 + 4 + 4 + 16 + 6 + 4; ++i)
        values.u32(0);
    // These four bytes must not be reversed, though they are as wide as an int: swapped as one
    // 32-bit value, r would come out as 0x40. The mask on the next line is a real 32-bit value,
    // and its bytes 0, 0, 0, 1 must become 1.
    values.u8(0x10).u8(0x20).u8(0x30).u8(0x40);
    values.u8(0).u8(0).u8(0).u8(1);
    for (int i = 0; i < 7; ++i) // null curve, gradient, offset, references: counts and ids of 0
        values.u32(0);
    Ref<EngineValues> v = New<EngineValues>();
    dynamic_array<uint8_t> padded = values.data;
    // The rest (curve form, gradient form, rect offset, references) reads as zeros past the end.
    ReadSwapped(v.Get(), ClassOf<EngineValues>(), padded);
    EXPECT_EQ(v->color32.r, 0x10);
    EXPECT_EQ(v->color32.a, 0x40);
    EXPECT_EQ(v->mask.m_Mask, 1);
}

namespace
{
// Big-endian byte builder for the swapped pass's fixtures, written from the format's tables.
struct BigEndianBytes : Bytes
{
    // The be methods return BigEndianBytes, but the inherited u8, raw and align return the base
    // builder. A chain can go from be calls to base calls and not back, which is why the fixtures
    // start a new statement after a base call.
    BigEndianBytes& be16(uint16_t v) { u8(uint8_t(v >> 8)).u8(uint8_t(v)); return *this; }
    BigEndianBytes& be32(uint32_t v) { be16(uint16_t(v >> 16)).be16(uint16_t(v)); return *this; }
    BigEndianBytes& be64(uint64_t v) { be32(uint32_t(v >> 32)).be32(uint32_t(v)); return *this; }
    BigEndianBytes& bef(float f)
    {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        return be32(v);
    }
    // Only the length has a byte order. "abc" becomes 0, 0, 0, 3, the three letters and one zero
    // of padding. The length comes from strlen, so text with an embedded zero cannot be built with
    // this method.
    BigEndianBytes& bestr(const char* s)
    {
        be32(uint32_t(std::strlen(s)));
        raw(s, std::strlen(s));
        align();
        return *this;
    }
};
} // namespace

TEST_F(ScriptFieldTest, SwappedArraysReadEachElementInItsOwnByteOrder)
{
    BigEndianBytes be;
    be.be32(2).u8(1).u8(0).align();                  // flags
    be.be32(0).be32(0).be32(0);                      // letters, sbytes, bytes
    // The padding follows the whole array, not each element: 4 + 3 * 2 + 2 = 12 bytes. The value
    // 0x0100 would read as 1 if its bytes were not swapped, and the three shorts would change
    // places if they were swapped as one wider block.
    be.be32(3).be16(1).be16(0xfffe).be16(0x0100).align(); // shorts: 1, -2, 256
    be.be32(0).be32(0).be32(0).be32(0);              // ushorts, ints, uints, longs
    be.be32(1).be64(0x0102030405060708ull);          // ulongs
    be.be32(3).bef(1.5f).bef(-2.0f).bef(0.25f);      // floats: 4 + 12 bytes
    be.be32(1).u8(0x3f).u8(0xf0).u8(0).u8(0).u8(0).u8(0).u8(0).u8(0); // doubles: 1.0
    be.be32(2).bestr("ab").bestr("c");               // texts
    be.be32(0).be32(0);                              // gears, lamps
    be.be32(1).bef(1).bef(2).bef(3);                 // v3s
    be.be32(0).be32(0).be32(0).be32(0);              // v2s, v4s, rects, rotations
    be.be32(1);                                      // matrices: e00, e01 ... row by row
    for (int i = 0; i < 16; ++i)
        be.bef(i == 1 ? 5.0f : 0.0f);
    be.be32(0).be32(0);                              // boundses, colors
    be.be32(1).u8(0x10).u8(0x20).u8(0x30).u8(0x40);  // colors32 keep their stored order
    be.be32(1).be32(1);                              // masks
    be.be32(1).be32(77).be64(0);                     // textures: file id 77 is the instance id here
    be.be32(0).be32(0).be32(0);                      // curves, gradients, offsets
    be.be32(2).be32(4).be32(5);                      // intList
    be.be32(0).be32(0).be32(0);                      // textList, v3List, textureList
    Ref<E::Texture2D> texture = MakeEngineObject<E::Texture2D>(77);

    Ref<Arrays> a = New<Arrays>();
    EXPECT_EQ(ReadSwapped(a.Get(), ClassOf<Arrays>(), be.data), be.data.size());
    ASSERT_EQ(a->flags->Length(), 2);
    EXPECT_TRUE((*a->flags)[0]);
    EXPECT_EQ((*a->shorts)[0], 1);
    EXPECT_EQ((*a->shorts)[1], -2);
    EXPECT_EQ((*a->shorts)[2], 256);
    EXPECT_EQ((*a->ulongs)[0], 0x0102030405060708ull);
    ASSERT_EQ(a->floats->Length(), 3);
    EXPECT_EQ((*a->floats)[0], 1.5f);
    EXPECT_EQ((*a->floats)[1], -2.0f);
    EXPECT_EQ((*a->floats)[2], 0.25f);
    EXPECT_EQ((*a->doubles)[0], 1.0);
    EXPECT_EQ((*a->texts)[0]->ToUTF8(), "ab");
    EXPECT_EQ((*a->texts)[1]->ToUTF8(), "c");
    EXPECT_EQ((*a->v3s)[0].z, 3.0f);
    EXPECT_EQ((*a->matrices)[0].At(0, 1), 5.0f);
    // The 5 was stored second in the stream. Finding it at (0, 1) with a zero at (1, 0) shows that
    // the swapped read keeps the row order as well.
    EXPECT_EQ((*a->matrices)[0].At(1, 0), 0.0f);
    EXPECT_EQ((*a->colors32)[0].r, 0x10);
    EXPECT_EQ((*a->colors32)[0].a, 0x40);
    EXPECT_EQ((*a->masks)[0].m_Mask, 1);
    EXPECT_EQ((*a->textures)[0].Get(), texture.Get());
    ASSERT_EQ(a->intList->Count(), 2);
    EXPECT_EQ(a->intList->At(1), 5);

    // A swapped count that cannot be right sizes nothing: the array reads as empty.
    for (uint32_t count : {0x80000000u, 0xffffffffu, 1000u})
    {
        BigEndianBytes bad;
        // Read as signed, the first two counts are INT32_MIN and -1; 1000 is positive but only 8
        // bytes follow. The limit therefore has to be applied after the count is swapped.
        bad.be32(count).be32(1).be32(2);
        Ref<Arrays> b = New<Arrays>();
        ReadSwapped(b.Get(), ClassOf<Arrays>(), bad.data);
        ASSERT_NE(b->flags.Get(), nullptr);
        EXPECT_EQ(b->flags->Length(), 0);
    }
}

// The swapped pass goes through the same shuttle as the plain read: an array (or list) whose
// count matches is kept with its element objects, any other is replaced.
TEST_F(ScriptFieldTest, SwappedArraysOfTheSameCountAreKept)
{
    Ref<E::Texture2D> texture = MakeEngineObject<E::Texture2D>(77);
    // The lambda writes a whole big-endian Arrays stream in which only the counts of ints,
    // textures and curves vary. The two loops of zeros stand for the 6 arrays before ints and the
    // 18 between ints and textures, so a change to the fields of Arrays has to be followed here.
    auto stream = [](int32_t ints, int32_t textures, int32_t curves) {
        BigEndianBytes be;
        for (int i = 0; i < 6; ++i) // flags .. ushorts
            be.be32(0);
        be.be32(uint32_t(ints));
        for (int32_t i = 0; i < ints; ++i)
            be.be32(uint32_t(100 + i));
        for (int i = 0; i < 18; ++i) // uints .. masks
            be.be32(0);
        be.be32(uint32_t(textures));
        // Only element 1 refers to the registered texture; any other gets id 0 and reads as null.
        // With two textures the result is null and 77.
        for (int32_t i = 0; i < textures; ++i)
            be.be32(i == 1 ? 77 : 0).be64(0);
        be.be32(uint32_t(curves));
        for (int32_t i = 0; i < curves; ++i)
            be.be32(0).be32(1).be32(2).be32(4); // no keys, pre-infinity 1, post 2, rotation order 4
        be.be32(0).be32(0);                    // gradients, offsets
        be.be32(2).be32(7).be32(8);            // intList
        be.be32(0).be32(0).be32(0);
        return be;
    };
    Ref<Arrays> a = New<Arrays>();
    a->ints = System::Array<int32_t>::New(3);
    a->textures = System::Array<Ref<E::Texture2D>>::New(2);
    a->curves = System::Array<Ref<E::AnimationCurve>>::New(1);
    (*a->curves)[0] = New<E::AnimationCurve>();
    a->intList = New<System::Collections::Generic::List<int32_t>>(8);
    a->intList->Add(0);
    a->intList->Add(0);
    // Addresses are taken before the read, since equal contents would not show whether an object
    // was reused. For the curves it is the element object that is remembered, not the array.
    auto* ints = a->ints.Get();
    auto* textures = a->textures.Get();
    auto* curve = (*a->curves)[0].Get();
    auto* items = a->intList->_items.Get();

    // The counts 3, 2 and 1 match what a already holds, so objects must stay while values change:
    // ints become 100, 101, 102 and the curve's pre-infinity becomes 1.
    BigEndianBytes same = stream(3, 2, 1);
    EXPECT_EQ(ReadSwapped(a.Get(), ClassOf<Arrays>(), same.data), same.data.size());
    EXPECT_EQ(a->ints.Get(), ints);
    EXPECT_EQ((*a->ints)[2], 102);
    EXPECT_EQ(a->textures.Get(), textures);
    EXPECT_EQ((*a->textures)[0].Get(), nullptr);
    EXPECT_EQ((*a->textures)[1].Get(), texture.Get());
    EXPECT_EQ((*a->curves)[0].Get(), curve);
    EXPECT_EQ(NativeCurve((*a->curves)[0]).GetPreInfinity(), 1);
    EXPECT_EQ(a->intList->_items.Get(), items); // count equal: the longer item array stays
    EXPECT_EQ(a->intList->At(1), 8);

    // Now every count that was checked for ints, textures and curves differs: 3 to 1, 2 to 0, 1 to
    // 2. Fewer elements replace the array just as more do; it is not reused at a shorter length.
    BigEndianBytes other = stream(1, 0, 2);
    EXPECT_EQ(ReadSwapped(a.Get(), ClassOf<Arrays>(), other.data), other.data.size());
    EXPECT_NE(a->ints.Get(), ints);
    ASSERT_EQ(a->ints->Length(), 1);
    EXPECT_EQ((*a->ints)[0], 100);
    EXPECT_EQ(a->textures->Length(), 0);
    ASSERT_EQ(a->curves->Length(), 2);
    ASSERT_NE((*a->curves)[1].Get(), nullptr); // a new array gets a new object in every element
    EXPECT_EQ(NativeCurve((*a->curves)[1]).GetPostInfinity(), 2);
}

TEST_F(ScriptFieldTest, SwappedReadAsksTheScriptCacheButKeepsItsListOutOfIt)
{
    SerializationCommandCacheSlot slot{nullptr};
    BigEndianBytes be;
    be.be32(258).bestr("abc").bef(1).bef(2).bef(3);
    // The first pass starts with an empty slot and has to create the cache; the second finds it
    // filled. The same checks run in both, so a pass that added the swapped list to an existing
    // cache would be caught as well.
    for (int pass = 0; pass < 2; ++pass)
    {
        Ref<OnlyValues> v = New<OnlyValues>();
        MemoryCacherRead source(be.data.data(), be.data.size(), 16);
        SwappedStreamReadTransfer transfer;
        transfer.SetupRead(0, kMemTempAlloc, &source, 0, be.data.size());
        TransferScriptFieldsReadSwapped(transfer, reinterpret_cast<RtObject*>(v.Get()), ClassOf<OnlyValues>(), &slot, &classes);
        // The stream is 4 + 8 + 12 = 24 bytes, with "abc" taking a length, three letters and one
        // byte of padding. Finish must report that the transfer stopped exactly there.
        EXPECT_EQ(transfer.GetCache().Finish(), be.data.size());
        EXPECT_EQ(v->number, 258);
        EXPECT_EQ(v->text->ToUTF8(), "abc");
        EXPECT_EQ(v->where.y, 2.0f);
        SerializationCommandCache* cache = slot.load();
        ASSERT_NE(cache, nullptr);
        EXPECT_EQ(cache->count, 5);
        // The cache is asked for both visitors: the plain read list must be in it and the swapped
        // one must not. Without the second lookup, a cache that held no list at all would pass the
        // first.
        EXPECT_EQ(FindSerializationCommandList(cache, kVisitorSwappedStreamRead), nullptr);
        EXPECT_NE(FindSerializationCommandList(cache, kVisitorStreamRead), nullptr);
    }
    // The slot is a local of this test, so the cache that the reads put in it is destroyed here by
    // hand, after the last lookup that uses it.
    DestroySerializationCommandCache(slot.load());
}

TEST_F(ScriptFieldTest, StructElementsAndBaseClassFieldsRoundTrip)
{
    // Runs of fixed-size fields are copied as blocks: inside struct elements and across the
    // boundary between a base class's fields and its subclass's.
    Ref<Nested> n = New<Nested>();
    n->points = New<System::Collections::Generic::List<Point>>();
    // Point i is (i, 10 + i), so every coordinate is different and a block copied with a wrong
    // stride or offset shows: the third point must have y = 12.
    for (int i = 0; i < 3; ++i)
    {
        Point p;
        p.x = float(i);
        p.y = float(10 + i);
        n->points->Add(p);
    }
    dynamic_array<uint8_t> bytes = Write(n.Get(), ClassOf<Nested>());
    Ref<Nested> back = New<Nested>();
    EXPECT_EQ(Read(back.Get(), ClassOf<Nested>(), bytes), bytes.size());
    ASSERT_EQ(back->points->Count(), 3);
    EXPECT_EQ(back->points->At(2).y, 12.0f);
    EXPECT_EQ(HexOf(Write(back.Get(), ClassOf<Nested>())), HexOf(bytes));
    Ref<Nested> swapped = New<Nested>();
    Bytes bigEndian;
    // Reversing each group of 4 bytes turns this stream into its big-endian form only because of
    // what it holds: 4-byte values, empty strings and 8-byte ids that are zero. Text, a small
    // padded field or a nonzero 8-byte value in Nested would need its own treatment.
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4)
        bigEndian.u8(bytes[i + 3]).u8(bytes[i + 2]).u8(bytes[i + 1]).u8(bytes[i]);
    EXPECT_EQ(ReadSwapped(swapped.Get(), ClassOf<Nested>(), bigEndian.data), bytes.size());
    EXPECT_EQ(swapped->points->At(1).x, 1.0f);

    Ref<DerivedScript> d = New<DerivedScript>();
    d->baseValue = 5;
    d->derivedValue = 6;
    Bytes e;
    // The base class's field comes first, then the subclass's, with nothing between them. The 8
    // bytes are thus one run, although the two fields are declared in different classes.
    e.i32(5).i32(6);
    dynamic_array<uint8_t> derived = Write(d.Get(), ClassOf<DerivedScript>());
    EXPECT_EQ(HexOf(derived), HexOf(e.data));
    Ref<DerivedScript> db = New<DerivedScript>();
    Read(db.Get(), ClassOf<DerivedScript>(), derived);
    EXPECT_EQ(db->baseValue, 5);
    EXPECT_EQ(db->derivedValue, 6);
}
