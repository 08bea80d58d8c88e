// Script fields holding GUI styles: the stream form laid out as the style's table says (worked out
// by hand below), a round trip through write and read with the after-load hook, the type tree's
// member names, and the nine references a style shows the remapper.
#include <cstring>
#include <string>
#include <vector>

#include "Managed/ZavelEngine/IMGUI/GUIUtility.h"
#include "Managed/ZavelEngine/Tests/CoreTestSupport.h"
#include "Platform/Vantix/Tests/VantixTestSupport.h"
#include "Runtime/Scripting/Serialization/SerializationCommands.h"
#include "Runtime/Serialization/CacheReader.h"
#include "Runtime/Serialization/PPtrRemapTransfer.h"
#include "Runtime/Serialization/StreamReadTransfer.h"
#include "Runtime/Serialization/StreamWriteTransfer.h"
#include "Runtime/Serialization/TypeTreeTransfer.h"
#include "Runtime/Textures/Texture2D.h"

using namespace Vantix;
namespace ZE = ZavelEngine;

// Each test drives a small script class with one style field and one style array through the
// script-field transfers and checks the result against numbers or objects set up beforehand. Write
// and Read form the native-order path and share a byte buffer; BigEndian builds the input for the
// swapped path by hand, so that reader is not checked against its own writer. The last test sends
// the same fields through the type tree and the reference remapper, where SeenIDs records what it
// is asked. The tests that use fixed offsets, hand-made bytes or child positions rely on the field
// order in the class and on the member order of a style. The fixture must have registered the
// class and started the GUI module before a panel is made.
void InitializeIMGUIModuleForTests();
void CleanupIMGUIModuleForTests();

namespace Depot
{
// The smallest class that takes both paths: a style held directly and styles as array elements.
struct StyledPanel : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(StyledPanel);
    // Must stay the first field. The tests expect its style at offset 0 of the stream, the array's
    // count right after it, and this field as the first child in the type tree.
    VANTIX_FIELD(Ref<ZavelEngine::GUIStyle>, look);
    VANTIX_FIELD(ArrayRef<Ref<ZavelEngine::GUIStyle>>, looks);
};
} // namespace Depot
VANTIX_DEFINE(Depot::StyledPanel, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Depot", "StyledPanel", kTypePublic) {}

namespace
{
class IMGUIStyleFieldTests : public CoreApiFixture
{
protected:
    void SetUp() override
    {
        // The base fixture comes first because registration and the module build on it; TearDown
        // undoes the module before the base for the same reason.
        CoreApiFixture::SetUp();
        RegisterManagedClass<Depot::StyledPanel>();
        InitializeIMGUIModuleForTests();
    }
    void TearDown() override
    {
        CleanupIMGUIModuleForTests();
        CoreApiFixture::TearDown();
    }
    static RtObject* Raw(Ref<Depot::StyledPanel> p) { return reinterpret_cast<RtObject*>(p.Get()); }
    // Returns the stream form of the panel's script fields alone, with no object header before
    // them, so offset 0 is the first byte of the style's name length.
    static dynamic_array<uint8_t> Write(Ref<Depot::StyledPanel> panel)
    {
        dynamic_array<uint8_t> bytes(kMemTempAlloc);
        MemoryCacheWriter sink(bytes);
        StreamWriteTransfer transfer;
        transfer.SetupWrite(0, &sink);
        TransferScriptFieldsWrite(transfer, Raw(panel), ClassOf<Depot::StyledPanel>(), nullptr);
        // Must run before the bytes are used: the buffer is complete only once the transfer has
        // finished writing through the sink.
        transfer.CompleteWriting();
        return bytes;
    }
    // Fills the panel in place and returns how many bytes were consumed. Callers compare that with
    // the buffer's size, so a member that is skipped or read twice shows even if the values look
    // right.
    static size_t Read(Ref<Depot::StyledPanel> panel, const dynamic_array<uint8_t>& bytes)
    {
        MemoryCacherRead source(bytes.data(), bytes.size(), 16);
        StreamReadTransfer transfer;
        transfer.SetupRead(0, kMemTempAlloc, &source, 0, bytes.size());
        TransferScriptFieldsRead(transfer, Raw(panel), ClassOf<Depot::StyledPanel>(), nullptr);
        return transfer.GetCache().Finish();
    }
    // Copies a value out in the host's byte order, whatever the alignment of the offset. There is
    // no range check, so callers assert the buffer's size first.
    template<class T>
    static T At(const dynamic_array<uint8_t>& bytes, size_t offset)
    {
        T value;
        std::memcpy(&value, bytes.data() + offset, sizeof(T));
        return value;
    }
};

// Stands in for the remapper's id lookup: it notes each id in the order asked, zero included, and
// changes just the one equal to "from".
struct SeenIDs : GenerateIDFunctor
{
    int32_t from = 0, to = 0;
    std::vector<int32_t> seen;
    int32_t GenerateInstanceID(int32_t id, uint32_t) override
    {
        seen.push_back(id);
        return id == from ? to : id;
    }
};

TEST_F(IMGUIStyleFieldTests, StreamFormFollowsTheStyleTable)
{
    // A default style and an empty array: name length 0, eight states of 12 reference bytes and
    // four colour floats, four offsets of 16 bytes, the font's 12, three ints, two bools padded to
    // four, two ints, two floats of content offset, two fixed sizes, two bools padded to four.
    Ref<Depot::StyledPanel> panel = New<Depot::StyledPanel>();
    panel->look = ZE::GUIStyle::Create();
    panel->looks = System::Array<Ref<ZE::GUIStyle>>::New(0);
    const dynamic_array<uint8_t> bytes = Write(panel);
    // The sum is 352: the style takes 348 bytes and the empty array adds only its 4-byte count. It
    // is an assertion because the reads below go up to the last byte.
    ASSERT_EQ(bytes.size(), 4u + 8 * 28 + 4 * 16 + 12 + 12 + 4 + 8 + 8 + 8 + 4 + 4);
    EXPECT_EQ(At<int32_t>(bytes, 0), 0);       // name length
    // The first state starts at 4, after the name length. Its reference fills 4 to 15, then red,
    // green and blue sit at 16, 20 and 24, which puts alpha at 28.
    EXPECT_EQ(At<float>(bytes, 4 + 12 + 12), 1.0f); // normal's text colour alpha
    // The states end at 228, the offsets at 292, the font at 304 and the three ints at 316, where
    // the two bools start.
    EXPECT_EQ(bytes[316], 0);                   // word wrap
    EXPECT_EQ(bytes[317], 1);                   // rich text
    // After the bools' padding at 320 come two ints, two content offset floats and two fixed
    // sizes, 24 bytes in all, which gives 344.
    EXPECT_EQ(bytes[344], 1);                   // stretch width
    EXPECT_EQ(bytes[345], 0);                   // stretch height
    EXPECT_EQ(At<int32_t>(bytes, 348), 0);      // the array's count
}

TEST_F(IMGUIStyleFieldTests, StylesRoundTripAndHearOfTheLoad)
{
    Texture2D* texture = static_cast<Texture2D*>(MakeObject(Texture2D::kClassID));
    Ref<Depot::StyledPanel> panel = New<Depot::StyledPanel>();
    Ref<ZE::GUIStyle> look = ZE::GUIStyle::Create();
    look->set_name(Str("meter"));
    // Quarters and halves are exact in binary, so the blue part can be compared for equality after
    // the trip.
    look->get_onActive()->set_textColor(ZE::Color(0.25f, 0.5f, 0.75f, 1));
    look->SetState(ZE::GUIStyle::kHover, Ref<System::Object>(reinterpret_cast<System::Object*>(WrapperOf(texture))),
                   ZE::Color(1, 1, 1, 1));
    look->set_border(ZE::StyleOffset{1, 2, 3, 4});
    look->set_fontSize(13);
    // This flag and the next two are set opposite to a new style's values, so a reader that left
    // the defaults alone would fail.
    look->set_wordWrap(true);
    look->set_richText(false);
    look->set_stretchHeight(true);
    look->set_contentOffset(ZE::Vector2(6, -7));
    look->set_Internal_clipOffset(ZE::Vector2(9, 9)); // not serialized
    panel->look = look;
    // Only the first slot is filled below; the second stays null to show what a null element turns
    // into.
    panel->looks = System::Array<Ref<ZE::GUIStyle>>::New(2);
    (*panel->looks)[0] = ZE::GUIStyle::Copy(look);
    const dynamic_array<uint8_t> bytes = Write(panel);

    Ref<Depot::StyledPanel> back = New<Depot::StyledPanel>();
    EXPECT_EQ(Read(back, bytes), bytes.size());
    ASSERT_NE(back->look.Get(), nullptr);
    Ref<ZE::GUIStyle> b = back->look;
    // Looks at the field itself before get_hover() is called, so a wrapper made on demand by the
    // getter could not pass for the hook's work.
    EXPECT_NE(b->m_Hover.Get(), nullptr); // the after-load hook made the state wrappers
    EXPECT_EQ(b->get_name()->ToUTF8(), "meter");
    EXPECT_EQ(b->get_onActive()->get_textColor().b, 0.75f);
    // Compares wrapper pointers, so the id in the stream has to lead back to the very same live
    // texture.
    EXPECT_EQ(b->get_hover()->get_background().Get(), reinterpret_cast<System::Object*>(WrapperOf(texture)));
    EXPECT_EQ(b->get_border().top, 3);
    EXPECT_EQ(b->get_fontSize(), 13);
    EXPECT_TRUE(b->get_wordWrap());
    EXPECT_FALSE(b->get_richText());
    EXPECT_TRUE(b->get_stretchHeight());
    EXPECT_EQ(b->get_contentOffset().y, -7.0f);
    EXPECT_EQ(b->get_Internal_clipOffset().x, 0.0f);
    ASSERT_EQ(back->looks->Length(), 2);
    EXPECT_EQ((*back->looks)[0]->get_name()->ToUTF8(), "meter");
    ASSERT_NE((*back->looks)[1].Get(), nullptr); // a null element comes back as a default style
    EXPECT_TRUE((*back->looks)[1]->get_richText());
    EXPECT_NE((*back->looks)[1]->m_OnFocused.Get(), nullptr);

    // Reading into a field that holds a style keeps that object.
    Ref<ZE::GUIStyle> kept = back->look;
    EXPECT_EQ(Read(back, bytes), bytes.size());
    // "kept" holds the first style through the second read, so a new style could not take its
    // address and pass by chance.
    EXPECT_EQ(back->look.Get(), kept.Get());
}

// Big-endian bytes laid out by hand from the style's table.
struct BigEndian
{
    dynamic_array<uint8_t> data{kMemTempAlloc};
    // Highest byte first whatever the host's order: 1000 becomes 00 00 03 E8.
    void U32(uint32_t v)
    {
        for (int shift = 24; shift >= 0; shift -= 8)
            data.push_back(uint8_t(v >> shift));
    }
    void I32(int32_t v) { U32(uint32_t(v)); }
    // Goes through the bit pattern, so 1.0f is written as 3F 80 00 00.
    void F32(float f)
    {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        U32(v);
    }
    void Byte(uint8_t b) { data.push_back(b); }
    // Pads relative to the start of the whole buffer. That matches alignment within a style
    // because each style ends on a multiple of four, so the next one starts on one.
    void Align()
    {
        while (data.size() % 4 != 0)
            data.push_back(0);
    }
    // A style: name, eight states (reference id and eight dropped bytes, four colour floats),
    // four offsets, the font, the ints, the bools and floats, each group aligned as written.
    void Style(const char* name, int32_t fontSize, float hoverRed, int32_t marginTop, bool wordWrap)
    {
        // The terminator is neither counted nor written: "gauge" gives a length of 5, five bytes
        // and three of padding.
        const uint32_t length = uint32_t(std::strlen(name));
        U32(length);
        for (uint32_t i = 0; i < length; ++i)
            Byte(uint8_t(name[i]));
        Align();
        Align();
        for (int state = 0; state < 8; ++state)
        {
            I32(0);
            for (int i = 0; i < 8; ++i)
                Byte(0xEE); // read and dropped
            // State 1 is hover. Only its red varies, so a reader that is off by one state finds 0
            // instead.
            F32(state == 1 ? hoverRed : 0.0f);
            F32(0.0f);
            F32(0.0f);
            F32(1.0f);
        }
        // Offset 1 is the margin and side 2 its top, the third of the four sides.
        for (int offset = 0; offset < 4; ++offset)
            for (int side = 0; side < 4; ++side)
                I32(offset == 1 && side == 2 ? marginTop : 0);
        I32(0); // the font
        for (int i = 0; i < 8; ++i)
            Byte(0xEE);
        I32(fontSize);
        I32(1); // bold
        I32(4); // middle centre
        Byte(wordWrap ? 1 : 0);
        Byte(1);
        Align();
        I32(1); // clipping
        I32(0);
        F32(2.5f);
        F32(-3.0f);
        F32(40.0f); // fixed width
        F32(0.0f);
        // Stretch width off and height on, the reverse of a new style's values, so the checks
        // cannot pass on defaults.
        Byte(0);
        Byte(1);
        Align();
    }
};

// Data of the other byte order: the style fields and the style array are read, not left over.
TEST_F(IMGUIStyleFieldTests, TheSwappedReadReadsStylesAndStyleArrays)
{
    BigEndian be;
    be.Style("gauge", 17, 0.5f, 6, true);
    // The array's count, directly followed by its elements. With the first style taking 356 bytes,
    // it stands at 356 and the elements start at 360 and 712.
    be.I32(2);
    be.Style("a", 9, 0.25f, 1, false);
    be.Style("", 11, 1.0f, 2, true);
    // A style without its name's characters takes 348 bytes, so the total is 1044 + 16 = 1060.
    ASSERT_EQ(be.data.size(), 3 * 348u + 8 + 4 + 4) << "names of five and one bytes padded to eight and four, and the count";

    Ref<Depot::StyledPanel> panel = New<Depot::StyledPanel>();
    MemoryCacherRead source(be.data.data(), be.data.size(), 16);
    SwappedStreamReadTransfer transfer;
    transfer.SetupRead(0, kMemTempAlloc, &source, 0, be.data.size());
    TransferScriptFieldsReadSwapped(transfer, Raw(panel), ClassOf<Depot::StyledPanel>(), nullptr);
    EXPECT_EQ(transfer.GetCache().Finish(), be.data.size());

    ASSERT_NE(panel->look.Get(), nullptr);
    Ref<ZE::GUIStyle> look = panel->look;
    EXPECT_EQ(look->get_name()->ToUTF8(), "gauge");
    EXPECT_EQ(look->get_fontSize(), 17);
    EXPECT_EQ(look->get_hover()->get_textColor().r, 0.5f);
    EXPECT_EQ(look->get_margin().top, 6);
    EXPECT_TRUE(look->get_wordWrap());
    EXPECT_EQ(look->get_contentOffset().x, 2.5f);
    EXPECT_EQ(look->get_contentOffset().y, -3.0f);
    EXPECT_EQ(look->get_fixedWidth(), 40.0f);
    EXPECT_FALSE(look->get_stretchWidth());
    EXPECT_TRUE(look->get_stretchHeight());
    EXPECT_NE(look->m_OnFocused.Get(), nullptr) << "the after-load hook ran";
    // Stops the test on a wrong length, since the elements are indexed below.
    ASSERT_EQ(panel->looks->Length(), 2);
    EXPECT_EQ((*panel->looks)[0]->get_name()->ToUTF8(), "a");
    EXPECT_EQ((*panel->looks)[0]->get_hover()->get_textColor().r, 0.25f);
    EXPECT_FALSE((*panel->looks)[0]->get_wordWrap());
    EXPECT_EQ((*panel->looks)[1]->get_fontSize(), 11);
    EXPECT_EQ((*panel->looks)[1]->get_margin().top, 2);
    EXPECT_NE((*panel->looks)[1]->m_Hover.Get(), nullptr);

    // A count that the bytes left cannot hold reads no elements.
    BigEndian bad;
    bad.Style("x", 1, 0, 0, false);
    // The count is the last thing in the buffer: 1000 elements are announced and no bytes follow,
    // while even a nameless style needs 348.
    bad.I32(1000);
    Ref<Depot::StyledPanel> other = New<Depot::StyledPanel>();
    MemoryCacherRead badSource(bad.data.data(), bad.data.size(), 16);
    SwappedStreamReadTransfer badTransfer;
    badTransfer.SetupRead(0, kMemTempAlloc, &badSource, 0, bad.data.size());
    TransferScriptFieldsReadSwapped(badTransfer, Raw(other), ClassOf<Depot::StyledPanel>(), nullptr);
    // Either outcome is accepted, no array or an empty one; what matters is that no elements were
    // made.
    EXPECT_TRUE(other->looks.Get() == nullptr || other->looks->Length() == 0);
}

TEST_F(IMGUIStyleFieldTests, TypeTreeAndRemapSeeTheStyleMembers)
{
    Ref<Depot::StyledPanel> panel = New<Depot::StyledPanel>();
    panel->look = ZE::GUIStyle::Create();
    TypeTree tree;
    TypeTreeTransfer describe(tree, 0, nullptr, 0);
    // The script-field transfer adds only the fields, so the root node they hang under is opened
    // and closed here.
    describe.BeginField("Base", "CodeBehaviour", nullptr, 0);
    TransferScriptFieldsTypeTree(describe, Raw(panel), ClassOf<Depot::StyledPanel>(), nullptr);
    describe.EndField();
    TypeTreeCursor look = tree.Root().FirstChild();
    ASSERT_TRUE(look.IsValid());
    EXPECT_STREQ(look.GetName(), "look");
    EXPECT_STREQ(look.GetTypeName(), "GUIStyle");
    std::vector<std::string> members;
    for (TypeTreeCursor c = look.FirstChild(); c.IsValid(); c = c.NextSibling())
        members.push_back(c.GetName());
    // The order is that of the stream, so this list and the byte offsets in the tests above have
    // to change together.
    EXPECT_EQ(members, (std::vector<std::string>{"m_Name", "m_Normal", "m_Hover", "m_Active", "m_Focused", "m_OnNormal", "m_OnHover",
                                                 "m_OnActive", "m_OnFocused", "m_Border", "m_Margin", "m_Padding", "m_Overflow",
                                                 "m_Font", "m_FontSize", "m_FontStyle", "m_Alignment", "m_WordWrap", "m_RichText",
                                                 "m_TextClipping", "m_ImagePosition", "m_ContentOffset", "m_FixedWidth",
                                                 "m_FixedHeight", "m_StretchWidth", "m_StretchHeight"}));
    // The first child is the name, so its next sibling is the normal state.
    TypeTreeCursor normal = look.FirstChild().NextSibling();
    EXPECT_STREQ(normal.FirstChild().GetTypeName(), "PPtr<Texture2D>");
    EXPECT_STREQ(normal.FirstChild().NextSibling().GetName(), "m_TextColor");

    // Nine references per style, backgrounds in state order, then the font; written back only
    // when asked.
    Texture2D* a = static_cast<Texture2D*>(MakeObject(Texture2D::kClassID));
    Texture2D* b = static_cast<Texture2D*>(MakeObject(Texture2D::kClassID));
    panel->look->SetState(ZE::GUIStyle::kOnFocused, Ref<System::Object>(reinterpret_cast<System::Object*>(WrapperOf(a))),
                          ZE::Color(0, 0, 0, 1));
    // The pass without write-back has to come first. The other one leaves the second texture in
    // the style, and the first texture's id would then no longer be seen.
    for (bool writeBack : {false, true})
    {
        SCOPED_TRACE(writeBack);
        SeenIDs functor;
        functor.from = a->GetInstanceID();
        functor.to = b->GetInstanceID();
        PPtrRemapTransfer transfer(0, &functor, writeBack);
        TransferScriptFieldsRemapPPtrs(transfer, Raw(panel), ClassOf<Depot::StyledPanel>(), nullptr);
        // Eight backgrounds and one font. The array field was never set and adds none, so index 7
        // is the last state and index 8 the font.
        ASSERT_EQ(functor.seen.size(), 9u);
        EXPECT_EQ(functor.seen[7], a->GetInstanceID());
        EXPECT_EQ(functor.seen[8], 0); // no font
        const Texture2D* now = writeBack ? b : a;
        // Without write-back the style must still show the first texture although the functor
        // returned the second one's id.
        EXPECT_EQ(panel->look->get_onFocused()->get_background().Get(), reinterpret_cast<System::Object*>(WrapperOf(const_cast<Texture2D*>(now))));
    }
}
} // namespace
