// The procedural material engine object: made by class id as the loader makes it, its stored form
// read from bytes written here by hand (native and byte-swapped), the converting read of an older
// layout, and the hand-over to the generation side on activation.
#include "Runtime/Shaders/Tests/ShaderTestSupport.h"

#include <cstring>
#include <filesystem>
#include <functional>
#include <stdlib.h>
#include <string>
#include <vector>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/ObjectModule.h"
#include "Runtime/Serialization/CacheReader.h"
#include "Runtime/Serialization/ObjectReadTarget.h"
#include "Runtime/Serialization/PersistentManager.h"
#include "Runtime/Serialization/PPtrRemapTransfer.h"
#include "Runtime/Serialization/PersistentReferenceMapper.h"
#include "Runtime/Serialization/SafeReadTransfer.h"
#include "Runtime/Serialization/StreamReadTransfer.h"
#include "Runtime/Serialization/StreamWriteTransfer.h"
#include "Runtime/Serialization/TypeTreeTransfer.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Procedural/ProceduralMaterial.h"
#include "Runtime/Shaders/Procedural/ProceduralMaterialObject.h"
#include "Runtime/Shaders/Shader.h"
#include "TestSupport/GfxDevice/RecordingGfxDevice.h"
#include "TestSupport/Serialization/OldLayoutRead.h"
#include "tools/ContentBuilder/Writer/SerializedFileWriter.h"

namespace
{
// Little- or big-endian bytes, field by field.
struct Bytes
{
    // Has to be set before the first write, because bytes already stored are not reordered.
    bool big = false;
    std::vector<uint8_t> b;
    Bytes& U32(uint32_t v)
    {
        // Byte i comes from bit 8*i, or from bit 8*(3-i) when big. For 0x20081 that gives 81 00 02
        // 00 little-endian and 00 02 00 81 big-endian.
        for (int i = 0; i < 4; ++i)
            b.push_back(uint8_t(v >> (8 * (big ? 3 - i : i))));
        return *this;
    }
    Bytes& I64(int64_t v)
    {
        const uint32_t lo = uint32_t(uint64_t(v)), hi = uint32_t(uint64_t(v) >> 32);
        // Swapping applies to the whole 64 bits, so the halves change places as well as the bytes
        // inside them: 0x0000000700000005 is written as 7 then 5 when big, 5 then 7 otherwise.
        return big ? U32(hi).U32(lo) : U32(lo).U32(hi);
    }
    Bytes& F32(float v)
    {
        uint32_t u;
        // Copies the bit pattern, so that a float passes through the same byte ordering as an
        // integer.
        std::memcpy(&u, &v, 4);
        return U32(u);
    }
    // A reference is a 32-bit file id followed by a 64-bit path id, 12 bytes without padding. Path
    // 0 also gets file 0 and makes a null reference; other paths point into file 1, the one the
    // mapper below resolves, so Ref(70) reads back as instance 5070.
    Bytes& Ref(int64_t pathID) { return U32(pathID == 0 ? 0 : 1).I64(pathID); }
    // Length prefix and characters without padding, for texts whose successor starts right after
    // them.
    Bytes& Raw(const std::string& s)
    {
        U32(uint32_t(s.size()));
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    Bytes& Align()
    {
        // Padding is counted from the start of the buffer, which matches the reader because
        // ReadBytes also begins at offset 0. "Stone" takes 4 + 5 = 9 bytes at the start and gets
        // three zero bytes.
        while (b.size() % 4)
            b.push_back(0);
        return *this;
    }
    Bytes& Str(const std::string& s) { return Raw(s).Align(); }
};

// File 1 of the file being read holds the objects at 5000 + path id.
class FileOneMapper : public PersistentReferenceMapper
{
public:
    int32_t FileAndPathIDToInstanceID(int32_t fileID, int64_t pathID) override
    {
        // References into other files resolve to 0, the null instance.
        return fileID == 1 ? int32_t(5000 + pathID) : 0;
    }
    PPtrIDs InstanceIDToFileAndPathID(int32_t instanceID) override
    {
        PPtrIDs ids;
        // The reverse of the mapping above, needed when an object is written. Ids of 5000 or less,
        // which include null and negative run-time ids, leave the default-constructed pair.
        if (instanceID > 5000)
            ids.fileID = 1, ids.pathID = instanceID - 5000;
        return ids;
    }
};

// Holds the fields that reading changes, so the same byte builder can produce both the input and
// the different bytes expected when the object is written back.
struct Stored
{
    // Reading turns this into 0x80080: 0x20081 without 0x1 and 0x20000 is 0x80, and 0x80000 is
    // then added.
    uint32_t flags = 0x20081;
    uint32_t inputFlags = 0x5; // never hinted, hint
    // Left empty to exercise the fallback, in which the material's own name becomes the prototype
    // name.
    std::string prototypeName;
};

// Written from the field tables: the material fields (no shader, no saved values), then size
// 512x256, mipmaps, textures at paths 70 and 71, the flag word, behaviour 4, package at path 9,
// one enumeration input whose texts are 3 and 4 bytes long, the prototype name, rate 42 and a
// hash of 1..16.
std::vector<uint8_t> StoredProceduralMaterial(bool big, const Stored& s = Stored())
{
    Bytes w;
    w.big = big;
    // The last word is the custom render queue; all bits set reads back as the signed value -1.
    w.Str("Stone").Ref(0).Str("").U32(4).U32(0xFFFFFFFF);
    w.U32(0).U32(0).U32(0).U32(0); // tags, then texture, float and colour entries
    w.U32(512).U32(256);
    // A bool takes one byte, so padding must follow before the 32-bit count of the texture list.
    w.b.push_back(1);
    w.Align();
    w.U32(2).Ref(70).Ref(71);
    w.U32(s.flags).U32(4).Ref(9);
    w.U32(1);
    w.Str("$pattern").Str("Pattern").Str("Look").Str("");
    // An input's value is four floats and a texture reference, here null. The first float, 1, is
    // the scalar checked after reading.
    w.U32(Procedural::kInputTypeEnum).F32(1).F32(0).F32(0).F32(0).Ref(0);
    w.U32(4).U32(3).U32(0xABCD);
    w.U32(1).Str("x");             // componentLabels
    w.F32(0).F32(5).F32(1);        // minimum, maximum, step
    w.U32(s.inputFlags);
    w.U32(2).U32(7).U32(9);        // alteredTexturesUID
    // Starting from an aligned offset, the count takes 4 bytes and the items 11 and 12, 27 in all.
    // The second item and the prototype name's length thus begin off alignment, and a reader that
    // padded after the texts would lose its place. With an empty name the length ends at 31 and
    // one zero byte restores alignment.
    w.U32(2).U32(1).Raw("abc").U32(5).Raw("five"); // no alignment after an item's text
    w.Str(s.prototypeName);
    w.U32(42);
    // Written byte by byte, so the hash looks the same in both byte orders. Distinct values reveal
    // a shifted or reversed read.
    for (uint8_t i = 1; i <= 16; ++i)
        w.b.push_back(i);
    return w.b;
}

// The reader type and the options must agree: callers pass kSwapEndianess together with the
// swapping reader.
template<class Read> void ReadBytes(Object& o, const std::vector<uint8_t>& bytes, int32_t options)
{
    MemoryCacherRead source(bytes.data(), bytes.size(), 256);
    Read transfer;
    transfer.SetupRead(options, kMemTempAlloc, &source, 0, bytes.size());
    // Decided at compile time, so an instantiation contains just the entry point that takes its
    // own reader type.
    if constexpr (Read::IsSwapping())
        o.TransferReadSwapped(transfer);
    else
        o.TransferRead(transfer);
    EXPECT_FALSE(transfer.GetCache().HasError());
    // Ending exactly at the last byte shows that the field sizes and padding add up. A field
    // skipped at the tail would leave earlier values right and be noticed only here.
    EXPECT_EQ(bytes.size(), transfer.GetCache().GetPosition());
}

// Writing can alter the object: a material's inputs-changed bit is cleared once it has been
// stored.
std::vector<uint8_t> WriteBytes(Object& o, int32_t options)
{
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    MemoryCacheWriter sink(bytes);
    StreamWriteTransfer transfer;
    transfer.SetupWrite(options, &sink);
    o.TransferWrite(transfer);
    // Finishes the transfer before the buffer is copied out, so the copy holds the complete
    // output.
    transfer.CompleteWriting();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// An older stored layout: version 2 keeps one size, and there is no mipmap flag and no loading
// behaviour.
struct OldProceduralMaterial
{
    std::string name = "Old";
    int32_t maximumSize = 10;
    uint32_t flags = 0;
    // Gives the old layout the type name that the current object's type tree has at its root.
    static const char* GetTypeString() { return "ProceduralMaterial"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        transfer.Transfer(name, "m_Name");
        transfer.Transfer(maximumSize, "m_MaximumSize");
        transfer.Transfer(flags, "m_Flags");
    }
};
} // namespace

// Supplies what loading an object needs: registered classes, a mapper that resolves references,
// and a list of created objects to destroy afterwards.
class ProceduralObjectTest : public ShaderRegistryTest
{
protected:
    void SetUp() override
    {
        ShaderRegistryTest::SetUp();
        // The class registry outlives a single test, so registration is skipped when the classes
        // are already there. The procedural classes get a separate check below because the shader
        // classes can be present without them.
        if (ClassRegistry::FindClass(Shader::kClassID) == nullptr)
        {
            ClassRegistry::StaticInitialize();
            QueueObjectModelClassRegistrations();
            QueueShadersClassRegistrations();
            RegisterQueuedObjectModelClasses();
        }
        // Class 185 is the procedural material that Make creates; 186, used further down, is the
        // procedural texture.
        if (ClassRegistry::FindClass(185) == nullptr)
        {
            QueueProceduralObjectClasses();
            RegisterQueuedObjectModelClasses();
        }
        SetPersistentReferenceMapper(&m_Mapper);
    }
    void TearDown() override
    {
        // The installed pointer refers to a member of this fixture and must be gone before the
        // fixture is.
        SetPersistentReferenceMapper(nullptr);
        // Objects are looked up again by id instead of being held by pointer. One that a test has
        // destroyed itself is then not found and is skipped, not freed twice.
        for (InstanceID id : m_Created)
            if (Object* o = Object::FindLiveObjectLocked(id))
            {
                o->CleanupBeforeDelete();
                Object::DestroyAndFree(o);
            }
        ::Material::ReleaseDefaultMaterial();
        Shader::ReleaseDefaultRuntime();
        ShaderRegistryTest::TearDown();
    }
    // Made by class id, as the loader makes a stored object.
    ProceduralMaterial* Make()
    {
        Object* o = ClassRegistry::CreateObject(185, 0, kMemBaseObject, kCreateObjectDefault);
        if (o == nullptr)
            return nullptr;
        // Recorded before the cast, so an object of an unexpected type is still destroyed at the
        // end even though the caller receives null.
        m_Created.push_back(o->GetInstanceID());
        return dynamic_cast<ProceduralMaterial*>(o);
    }
    FileOneMapper m_Mapper;
    std::vector<InstanceID> m_Created;
};

TEST_F(ProceduralObjectTest, StoredMaterialsReadNativeAndSwappedWithTheirFixUpsAndWriteBack)
{
    for (bool big : {false, true})
    {
        SCOPED_TRACE(big ? "byte-swapped" : "native");
        // A new object for each byte order, so that values from the first read cannot make the
        // second one pass.
        ProceduralMaterial* m = Make();
        ASSERT_NE(nullptr, m);
        EXPECT_NE(nullptr, dynamic_cast<::Material*>(m)) << "a procedural material is a material";
        if (big)
            ReadBytes<SwappedStreamReadTransfer>(*m, StoredProceduralMaterial(true), kReadWriteFromSerializedFile | kSwapEndianess);
        else
            ReadBytes<StreamReadTransfer>(*m, StoredProceduralMaterial(false), kReadWriteFromSerializedFile);
        EXPECT_STREQ("Stone", m->GetName());
        EXPECT_EQ(-1, m->GetCustomRenderQueue());
        EXPECT_EQ(512, m->m_Width);
        EXPECT_EQ(256, m->m_Height);
        EXPECT_EQ((std::vector<InstanceID>{5070, 5071}), m->m_Textures);
        EXPECT_EQ(5009, m->m_SubstancePackage);
        // The word read, 0x20081, is normalised: the two old bits go, 0x80 stays and 0x80000 marks
        // the new form.
        EXPECT_EQ(0x80080u, m->m_Flags) << "bits 0x1 and 0x20000 dropped, 0x80000 set";
        EXPECT_EQ(4, m->m_LoadingBehavior) << "the stored behaviour wins over bit 0x1";
        EXPECT_EQ("Stone", m->m_PrototypeName) << "an empty prototype name is the material's name";
        EXPECT_EQ(42, m->m_AnimationUpdateRate);
        EXPECT_EQ(16, m->m_Hash[15]);
        ASSERT_EQ(1u, m->m_Inputs.size());
        const Procedural::SubstanceInput& in = m->m_Inputs[0];
        EXPECT_EQ("Look", in.group);
        EXPECT_EQ(1.0f, in.value.scalar[0]);
        EXPECT_EQ(0xABCDu, in.internalIdentifier);
        EXPECT_EQ(std::vector<std::string>{"x"}, in.componentLabels);
        EXPECT_EQ(5.0f, in.maximum);
        // The stored 0x5 holds two bits. One survives, the other is removed, and the dirty bit
        // comes from the read itself.
        EXPECT_EQ(uint32_t(Procedural::kInputNeverHinted | Procedural::kInputDirty), in.flags) << "hint cleared, dirty set";
        EXPECT_EQ((std::set<uint32_t>{7, 9}), in.alteredTexturesUID);
        ASSERT_EQ(2u, in.enumValues.size());
        EXPECT_EQ("abc", in.enumValues[0].text);
        EXPECT_EQ(5, in.enumValues[1].value);
        EXPECT_EQ("five", in.enumValues[1].text);
    }

    // Written back: the flag word and behaviour as read, the name as prototype, references back
    // to their paths.
    ProceduralMaterial* m = Make();
    ReadBytes<StreamReadTransfer>(*m, StoredProceduralMaterial(false), kReadWriteFromSerializedFile);
    // Set after reading, so the written word must contain the bit while the object's own copy
    // loses it afterwards.
    m->m_Flags |= Procedural::kMaterialInputsChanged;
    Stored expected;
    // What is written is the normalised word, not the 0x20081 that was read; prototype name and
    // input flags likewise appear in their fixed-up form.
    expected.flags = 0x80080 | Procedural::kMaterialInputsChanged;
    expected.prototypeName = "Stone";
    expected.inputFlags = Procedural::kInputNeverHinted | Procedural::kInputDirty;
    std::vector<uint8_t> want = StoredProceduralMaterial(false, expected);
    const std::vector<uint8_t> written = WriteBytes(*m, kReadWriteFromSerializedFile);
    // A comparison of all bytes also covers the fields without an expectation of their own above,
    // along with the padding.
    EXPECT_EQ(want, written);
    EXPECT_EQ(0x80080u, m->m_Flags) << "the inputs-changed bit is written, then cleared";

    // Remapping visits the textures, the package and every input's texture.
    struct Shift : GenerateIDFunctor
    {
        // Null has to stay null; moving it by 100 would turn empty references into ids of objects
        // that do not exist.
        int32_t GenerateInstanceID(int32_t id, uint32_t) override { return id == 0 ? 0 : id + 100; }
    } shift;
    // The stored input refers to no texture, so one is put in to show that remapping reaches
    // references nested inside the inputs.
    m->m_Inputs[0].value.texture = 5033;
    PPtrRemapTransfer remap(0, &shift, true);
    m->TransferRemapPPtrs(remap);
    EXPECT_EQ((std::vector<InstanceID>{5170, 5171}), m->m_Textures);
    EXPECT_EQ(5109, m->m_SubstancePackage);
    EXPECT_EQ(5133, m->m_Inputs[0].value.texture);
}

TEST_F(ProceduralObjectTest, TheTypeTreeDescribesTheStreamAndOldLayoutsConvert)
{
    ProceduralMaterial* m = Make();
    ASSERT_NE(nullptr, m);
    TypeTree tree;
    TypeTreeTransfer describe(tree, 0, m, sizeof(ProceduralMaterial));
    m->TransferTypeTree(describe);
    std::vector<std::string> names;
    // Visits the direct children of the root, which are the object's top-level fields in stream
    // order.
    for (TypeTreeCursor c = tree.Root().FirstChild(); c.IsValid(); c = c.NextSibling())
        names.push_back(std::string(c.GetName()) + ":" + c.GetTypeName());
    EXPECT_STREQ("ProceduralMaterial", tree.Root().GetTypeName());
    // The eleven fields of the procedural material come last; those before them belong to the
    // material it extends.
    const std::vector<std::string> tail(names.end() - 11, names.end());
    EXPECT_EQ((std::vector<std::string>{"m_Width:int", "m_Height:int", "m_GenerateMipmaps:bool", "m_Textures:vector",
                                        "m_Flags:unsigned int", "m_LoadingBehavior:int",
                                        "m_SubstancePackage:PPtr<SubstanceArchive>", "m_Inputs:vector",
                                        "m_PrototypeName:string", "m_AnimationUpdateRate:int", "m_Hash:Hash128"}),
              tail);

    // Version 2 stored one size; the mipmap flag and the behaviour are absent.
    OldProceduralMaterial old;
    // 0x81 is 0x80 plus 0x1. The low bit becomes loading behaviour 1 and is dropped, and adding
    // 0x80000 to the rest gives 0x80080.
    old.flags = 0x81;
    ProceduralMaterial* converted = Make();
    // Both fields start with values other than the expected ones, so the conversion has to assign
    // them; keeping what was there would fail.
    converted->m_GenerateMipmaps = false;
    converted->m_LoadingBehavior = 3;
    ReadThroughOldLayout(old, *converted);
    // The single old size, 10, has to reach both dimensions.
    EXPECT_EQ(10, converted->m_Width);
    EXPECT_EQ(10, converted->m_Height);
    EXPECT_TRUE(converted->m_GenerateMipmaps);
    EXPECT_EQ(1, converted->m_LoadingBehavior) << "taken from bit 0x1 when the field is absent";
    EXPECT_EQ(0x80080u, converted->m_Flags);
    EXPECT_EQ("Old", converted->m_PrototypeName);
}

TEST_F(ProceduralObjectTest, ActivationHandsTheStoredStateToTheGenerationSide)
{
    ProceduralMaterial* m = Make();
    ReadBytes<StreamReadTransfer>(*m, StoredProceduralMaterial(false), kReadWriteFromSerializedFile);
    // Reading alone fills the stored fields; the generation side appears with activation.
    EXPECT_EQ(nullptr, m->GetGenerationMaterial());
    m->PostLoadActivate(0);
    Procedural::ProceduralMaterial* g = m->GetGenerationMaterial();
    ASSERT_NE(nullptr, g);
    EXPECT_EQ(g, Procedural::ProceduralMaterial::Find(g->GetID()));
    EXPECT_EQ(g->GetID(), g->data.ownerID);
    EXPECT_EQ("Stone", g->data.m_PrototypeName);
    EXPECT_EQ(4, g->data.m_LoadingBehavior);
    ASSERT_EQ(1u, g->data.m_Inputs.size());
    EXPECT_EQ("$pattern", g->data.m_Inputs[0].name);
    // Textures that cannot be found keep their slot as 0, so the list has the same length and
    // order as the object's own.
    EXPECT_EQ((std::vector<int32_t>{0, 0}), g->m_Textures) << "its textures are not loaded here";
    EXPECT_EQ(&m->GetCore(), g->drawingMaterial) << "outputs show through the material's drawing state";
    EXPECT_NE(0u, g->data.m_Flags & Procedural::kMaterialFailed) << "its package is not loaded here";

    // Cleanup lets go of the packing results and marks everything for a later generation;
    // destroying the object takes the generation side with it.
    g->data.substanceData = std::make_shared<Procedural::SubstanceData>();
    // Cleared first, so that the bits found after cleanup must have been set by it.
    g->data.m_Flags &= ~uint32_t(Procedural::kMaterialAll);
    // The id is saved because destroying the material also frees g, after which a lookup by id is
    // the way left to ask whether it still exists.
    const int32_t generationID = g->GetID();
    m->CleanupBeforeDelete();
    EXPECT_EQ(nullptr, g->data.substanceData);
    EXPECT_NE(0u, g->data.m_Flags & Procedural::kMaterialAll);
    Object::DestroyAndFree(m);
    EXPECT_EQ(nullptr, Procedural::ProceduralMaterial::Find(generationID));
}

TEST_F(ProceduralObjectTest, ImageInputsNamingMissingTexturesAreClearedAtActivation)
{
    ProceduralMaterial* m = Make();
    ReadBytes<StreamReadTransfer>(*m, StoredProceduralMaterial(false), kReadWriteFromSerializedFile);
    auto* t = dynamic_cast<ProceduralTexture*>(ClassRegistry::CreateObject(186, 0, kMemBaseObject, kCreateObjectDefault));
    ASSERT_NE(nullptr, t);
    m_Created.push_back(t->GetInstanceID());
    // Replaces the stored ids 5070 and 5071, for which no objects exist in this test, with a
    // texture that does.
    m->m_Textures = {t->GetInstanceID()};
    m->m_LoadingBehavior = 3; // a missing package is accepted: linking reaches the inputs
    ASSERT_EQ(1u, m->m_Inputs.size());
    // The stored input is an enumeration. With internal type 5, linking treats it as an image
    // input and lists it in imageInputs.
    m->m_Inputs[0].internalType = 5;
    m->m_Inputs[0].value.texture = 987654; // no such object
    m->PostLoadActivate(0);
    Procedural::ProceduralMaterial* g = m->GetGenerationMaterial();
    ASSERT_NE(nullptr, g);
    EXPECT_EQ(0u, g->data.m_Flags & Procedural::kMaterialFailed);
    // The missing texture's id is kept in two places, the input and its image input entry, and
    // both must be cleared.
    EXPECT_EQ(0, g->data.m_Inputs[0].value.texture);
    ASSERT_EQ(1u, g->data.imageInputs.size());
    EXPECT_EQ(0, g->data.imageInputs[0].texture);
}

namespace
{
// Written from the field table: name, the material at path 3, uids, type 2, alpha source 1, the
// alpha flags, mipmaps 1, a format option out of range, the sampling settings, 2x2 RGBA32 baked
// pixels, usage and colour space.
std::vector<uint8_t> StoredProceduralTexture(bool big, uint32_t format)
{
    Bytes w;
    w.big = big;
    w.Str("Stone_Diffuse").Ref(3);
    // The 64-bit ids carry two numbers each, with different halves so that a mix-up shows. On
    // activation the first is split into a linked uid of 5 (low half) and a package uid of 7 (high
    // half).
    w.I64(0x0000000700000005).U32(2).U32(1).I64(0x0000000900000008);
    // Two one-byte flags, grayscale off and inverted on, share one padded word; giving them
    // opposite values tells them apart.
    w.b.push_back(0);
    w.b.push_back(1);
    w.Align();
    w.U32(1).U32(format);
    // Among the sampling settings, 3 is the anisotropy and 0.5 the mip bias that are checked after
    // reading.
    w.U32(2).U32(3).F32(0.5f).U32(1);
    // 2 x 2 pixels of 4 bytes are 16 bytes, already a multiple of four, so no padding follows
    // them.
    w.U32(16);
    for (uint8_t i = 0; i < 16; ++i)
        w.b.push_back(uint8_t(0x10 + i));
    w.U32(2).U32(2).U32(1).U32(4);
    w.U32(6).U32(1);
    return w.b;
}
} // namespace

TEST_F(ProceduralObjectTest, StoredTexturesReadNativeAndSwappedAndShowTheirBakedPixels)
{
    for (bool big : {false, true})
    {
        SCOPED_TRACE(big ? "byte-swapped" : "native");
        // Made by class id like the materials, with a new object for each byte order.
        auto* t = dynamic_cast<ProceduralTexture*>(ClassRegistry::CreateObject(186, 0, kMemBaseObject, kCreateObjectDefault));
        ASSERT_NE(nullptr, t);
        m_Created.push_back(t->GetInstanceID());
        if (big)
            ReadBytes<SwappedStreamReadTransfer>(*t, StoredProceduralTexture(true, 7), kReadWriteFromSerializedFile | kSwapEndianess);
        else
            ReadBytes<StreamReadTransfer>(*t, StoredProceduralTexture(false, 7), kReadWriteFromSerializedFile);
        EXPECT_STREQ("Stone_Diffuse", t->GetName());
        EXPECT_EQ(5003, t->m_SubstanceMaterial);
        EXPECT_EQ(0x0000000700000005u, t->m_SubstanceTextureUID);
        EXPECT_EQ(0x0000000900000008u, t->m_AlphaSourceUID);
        EXPECT_EQ(2, t->m_Type);
        EXPECT_FALSE(t->m_AlphaSourceIsGrayscale);
        EXPECT_TRUE(t->m_AlphaSourceIsInverted);
        EXPECT_EQ(0, t->m_Format) << "an option above 3 reads as 0";
        EXPECT_EQ(3, t->GetSettings().m_Aniso);
        EXPECT_EQ(0.5f, t->GetSettings().m_MipBias);
        ASSERT_EQ(16u, t->m_BakedData.size());
        EXPECT_EQ(0x1F, t->m_BakedData[15]);
        EXPECT_EQ(2, t->m_BakedHeight);
        EXPECT_EQ(4, t->m_BakedTextureFormat);
        EXPECT_EQ(6, t->GetLightmapFormat());
        EXPECT_EQ(1, t->GetColorSpace());
    }

    auto* t = dynamic_cast<ProceduralTexture*>(ClassRegistry::CreateObject(186, 0, kMemBaseObject, kCreateObjectDefault));
    m_Created.push_back(t->GetInstanceID());
    // Option 2 is in range and survives a round trip. The 7 used above is read as 0, so its
    // written bytes would differ from the input.
    ReadBytes<StreamReadTransfer>(*t, StoredProceduralTexture(false, 2), kReadWriteFromSerializedFile);
    EXPECT_EQ(StoredProceduralTexture(false, 2), WriteBytes(*t, kReadWriteFromSerializedFile));
    t->PostLoadActivate(0);
    Procedural::ProceduralTexture* g = t->FindGenerationTexture();
    ASSERT_NE(nullptr, g);
    EXPECT_EQ(g, Procedural::ProceduralTexture::Find(g->GetID()));
    // The halves of the stored ids: 5 and 7 from the texture's, 9 from the upper half of the alpha
    // source's.
    EXPECT_EQ(5u, g->record.linkedUid);
    EXPECT_EQ(7u, g->record.packageUid);
    EXPECT_EQ(9u, g->record.packageAlphaSourceUid);
    EXPECT_EQ(2, g->record.formatOption);
    EXPECT_EQ(3, g->record.textureState) << "the baked pixels are shown";
    EXPECT_EQ(2, t->GetDimension());
    EXPECT_FALSE(t->IsMarkedClass());

    // The output format follows the option; older data's usage 3 is now 4, the layout's mode.
    const struct { int option, usage, format, mode; } cases[] = {{0, 3, 33, 4}, {2, 6, 32, 6}, {1, 0, 4, 0}, {3, 4, 4, 4}};
    RecordingGfxDevice device; // the usage setter applies the texture settings
    GfxDevice* previous = GetUncheckedGfxDevice();
    SetGfxDevice(&device);
    // Options 1 and 3 lead to the same format, 4, while 0 and 2 have formats of their own. Of the
    // usages only 3 changes, to 4; 6, 0 and 4 come back as given.
    for (const auto& c : cases)
    {
        t->m_Format = c.option;
        t->SetLightmapFormat(c.usage);
        // Derives the output format from the option set just before. The object and its generation
        // record both hold the format and the usage, hence the paired checks.
        t->PostLoadThreaded();
        EXPECT_EQ(c.format, t->GetOutputTextureFormat()) << c.option;
        EXPECT_EQ(c.format, g->record.textureFormat) << c.option;
        EXPECT_EQ(c.mode, t->GetLightmapFormat()) << c.usage;
        EXPECT_EQ(c.mode, g->record.usageMode) << c.usage;
    }
    // The recording device is local to this test, so the earlier one is put back before it goes
    // out of scope.
    SetGfxDevice(previous);
}

// Stored pixels are dropped once shown; after the device lost its textures a texture from a file
// reads itself again and shows them, both when the engine re-creates its device textures and when
// the generation side is asked to. One made in code has nothing to come back from.
TEST_F(ProceduralObjectTest, StoredPixelsComeBackFromTheFileAfterTheDeviceReleasedThem)
{
    auto* source = dynamic_cast<ProceduralTexture*>(ClassRegistry::CreateObject(186, 0, kMemBaseObject, kCreateObjectDefault));
    ASSERT_NE(nullptr, source);
    m_Created.push_back(source->GetInstanceID());
    ReadBytes<StreamReadTransfer>(*source, StoredProceduralTexture(false, 1), kReadWriteFromSerializedFile);
    source->m_SubstanceMaterial = 0; // the file holds the texture alone
    // Copied now because showing a texture empties its stored pixels.
    const std::vector<uint8_t> pixels = source->m_BakedData;

    // A writable array, since mkdtemp replaces the X characters in place with the name it picked.
    char pattern[] = "/tmp/zavel-procedural-reload-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    const std::string dir = pattern, name = "procedural.assets";
    SerializedFileWriter writer;
    TypeTree layout;
    // The layout comes from the same object whose bytes are stored, so the file's description and
    // its contents agree.
    BuildTypeTreeForObject(*source, layout, 0);
    writer.SetTypeTree(186, layout);
    const std::vector<uint8_t> bytes = WriteBytes(*source, kReadWriteFromSerializedFile);
    writer.AddRawObject(1, 186, bytes.data(), bytes.size());
    ASSERT_TRUE(writer.WriteFile(dir + "/" + name));

    RecordingGfxDevice device;
    GfxDevice* previous = GetUncheckedGfxDevice();
    SetGfxDevice(&device);
    // The fixture's mapper steps aside while the persistent manager is in use and is installed
    // again after the manager is gone.
    SetPersistentReferenceMapper(nullptr);
    CreatePersistentManager();
    // Lets the short name stand for the file in the temporary directory, so that the object is
    // requested by name and path id 1.
    GetPersistentManager().SetPathRemap(name, dir + "/" + name);
    // Loading includes activation: the generation texture is there without a call to
    // PostLoadActivate in this test.
    auto* t = dynamic_cast<ProceduralTexture*>(
        Object::FindOrLoadByInstanceID(GetPersistentManager().GetInstanceIDForPath(name.c_str(), 1)));
    ASSERT_NE(nullptr, t);
    Procedural::ProceduralTexture* g = t->FindGenerationTexture();
    ASSERT_NE(nullptr, g);
    // Looks the texture up on the device at each call, because it disappears and returns during
    // the test. Nothing found gives an empty list.
    auto shown = [&]() -> std::vector<uint8_t> {
        auto it = device.textures.find(g->GetTextureID());
        return it != device.textures.end() ? it->second.data : std::vector<uint8_t>();
    };
    EXPECT_EQ(pixels, shown());
    EXPECT_TRUE(g->m_BakedData.empty()) << "dropped once shown";

    // Two ways back: through the engine object, and through the generation side directly.
    const std::function<void()> recreate[] = {[&] { t->UploadToGfxDevice(); }, [&] { g->CreateDeviceTexture(); }};
    for (const auto& again : recreate)
    {
        t->UnloadFromGfxDevice(false);
        // Confirms that the device copy is really gone; otherwise the comparison after re-creation
        // could match the old pixels.
        EXPECT_TRUE(shown().empty());
        again();
        EXPECT_EQ(pixels, shown());
        EXPECT_EQ(3, g->record.textureState);
        EXPECT_EQ(2, g->GetPixelWidth());
        // The pixels read again from the file are dropped once more, so the next round has to go
        // back to the file too.
        EXPECT_TRUE(g->m_BakedData.empty());
    }

    // This object supplied the file's bytes but was not loaded from the file itself, so it serves
    // as the texture made in code.
    source->PostLoadActivate(0);
    Procedural::ProceduralTexture* made = source->FindGenerationTexture();
    ASSERT_NE(nullptr, made);
    source->UnloadFromGfxDevice(false);
    source->UploadToGfxDevice();
    EXPECT_EQ(0u, device.textures.count(made->GetTextureID())) << "a texture made in code has no file to read";

    // Destroyed by hand while the manager and the recording device are still in place; it is not
    // in the fixture's list, so TearDown would not do it.
    t->CleanupBeforeDelete();
    Object::DestroyAndFree(t);
    CleanupPersistentManager();
    SetPersistentReferenceMapper(&m_Mapper);
    SetGfxDevice(previous);
    std::filesystem::remove_all(dir);
}

TEST_F(ProceduralObjectTest, MaterialsKnowTheirTextureObjectsByTheirGenerationSides)
{
    // Created under 5070 because that is the instance the material's stored reference to path 70
    // resolves to. Nothing is created for 5071.
    auto* t = dynamic_cast<ProceduralTexture*>(ClassRegistry::CreateObject(186, 5070, kMemBaseObject, kCreateObjectDefault));
    ASSERT_NE(nullptr, t);
    m_Created.push_back(t->GetInstanceID());
    ProceduralMaterial* m = Make();
    ReadBytes<StreamReadTransfer>(*m, StoredProceduralMaterial(false), kReadWriteFromSerializedFile);
    m->PostLoadActivate(0); // before its texture, as load order may have it
    Procedural::ProceduralMaterial* g = m->GetGenerationMaterial();
    ASSERT_NE(nullptr, g);
    // Already present although the texture has not been activated: activating the material made
    // it.
    Procedural::ProceduralTexture* tg = t->FindGenerationTexture();
    ASSERT_NE(nullptr, tg);
    EXPECT_EQ((std::vector<int32_t>{tg->GetID(), 0}), g->m_Textures) << "the missing texture is no texture";
    EXPECT_EQ(g->GetID(), tg->materialID);
    // Activation must adopt the existing generation texture. A second one would leave the material
    // listing an id the object no longer uses.
    t->PostLoadActivate(0);
    EXPECT_EQ(tg, t->FindGenerationTexture()) << "the texture keeps the generation side the material knows";
}

TEST_F(ProceduralObjectTest, RendererCopiesOfProceduralMaterialsCloneTheirGenerationState)
{
    ProceduralMaterial* m = Make();
    ReadBytes<StreamReadTransfer>(*m, StoredProceduralMaterial(false), kReadWriteFromSerializedFile);
    m->PostLoadActivate(0);
    ::Material* copy = ::Material::GetInstantiatedMaterial(m, 77, true);
    ASSERT_NE(nullptr, copy);
    m_Created.push_back(copy->GetInstanceID());
    auto* procedural = dynamic_cast<ProceduralMaterial*>(copy);
    ASSERT_NE(nullptr, procedural) << "the copy is procedural too";
    EXPECT_STREQ("Stone (Instance)", copy->GetName());
    // The visible name gains a suffix, while the prototype name still names the material the copy
    // came from.
    EXPECT_EQ("Stone", procedural->m_PrototypeName);
    Procedural::ProceduralMaterial* g = procedural->GetGenerationMaterial();
    ASSERT_NE(nullptr, g);
    EXPECT_NE(m->GetGenerationMaterial(), g);
    EXPECT_NE(0u, g->data.m_Flags & Procedural::kMaterialRecreateTextures) << "it makes its own textures";
    // Outputs have to show through the copy's own drawing state, not through the source's.
    EXPECT_EQ(&copy->GetCore(), g->drawingMaterial);

    // A frozen material is not cloned.
    m->GetGenerationMaterial()->data.m_Flags |= Procedural::kMaterialFrozen;
    ::Material* frozenCopy = ::Material::GetInstantiatedMaterial(m, 78, true);
    ASSERT_NE(nullptr, frozenCopy);
    m_Created.push_back(frozenCopy->GetInstanceID());
    // Freezing blocks the cloning of the generation state, not the copy: a material is still
    // returned, without a generation side, and the refusal is logged once.
    EXPECT_EQ(nullptr, static_cast<ProceduralMaterial*>(frozenCopy)->GetGenerationMaterial());
    EXPECT_EQ(1, LogCount("Clone() cannot be used anymore"));
}

// A copy's first request gives it texture objects of its own: new run-time objects the registry
// finds, listed by the copy in place of the source's, showing what the source's texture stored.
TEST_F(ProceduralObjectTest, CopiesMakeTextureObjectsOfTheirOwnThatShowTheSourcesPixels)
{
    RecordingGfxDevice device;
    GfxDevice* previous = GetUncheckedGfxDevice();
    SetGfxDevice(&device);
    auto* source = dynamic_cast<ProceduralTexture*>(ClassRegistry::CreateObject(186, 5070, kMemBaseObject, kCreateObjectDefault));
    ASSERT_NE(nullptr, source);
    m_Created.push_back(source->GetInstanceID());
    ReadBytes<StreamReadTransfer>(*source, StoredProceduralTexture(false, 1), kReadWriteFromSerializedFile);
    ProceduralMaterial* m = Make();
    ReadBytes<StreamReadTransfer>(*m, StoredProceduralMaterial(false), kReadWriteFromSerializedFile);
    m->PostLoadActivate(0); // the texture is not shown yet, so its generation side holds the stored pixels
    auto* copy = dynamic_cast<ProceduralMaterial*>(::Material::GetInstantiatedMaterial(m, 77, true));
    ASSERT_NE(nullptr, copy);
    m_Created.push_back(copy->GetInstanceID());
    // Copying duplicates the list of ids, so both materials refer to the same texture objects at
    // this point.
    EXPECT_EQ(m->m_Textures, copy->m_Textures) << "shared until the first request";

    copy->GetGenerationMaterial()->RequestGeneration();
    ASSERT_EQ(2u, copy->m_Textures.size());
    const InstanceID madeID = copy->m_Textures[0];
    // Resolving the new id through the object lookup shows that the texture was registered, not
    // merely listed by the copy.
    auto* made = FindObjectOfType<ProceduralTexture>(madeID);
    ASSERT_NE(nullptr, made);
    m_Created.push_back(madeID);
    EXPECT_LT(madeID, 0) << "a run-time id";
    EXPECT_NE(source, made);
    EXPECT_EQ((std::vector<InstanceID>{5070, 5071}), m->m_Textures) << "the source keeps its own";
    EXPECT_EQ(5071, copy->m_Textures[1]) << "a missing texture is not replaced";
    // The new texture points back to the copy; pointing at the source would tie it to the wrong
    // material.
    EXPECT_EQ(copy->GetInstanceID(), made->m_SubstanceMaterial);
    EXPECT_STREQ(source->GetName(), made->GetName());
    EXPECT_EQ(source->GetColorSpace(), made->GetColorSpace());
    EXPECT_EQ(source->GetLightmapFormat(), made->GetLightmapFormat());
    EXPECT_EQ(source->m_SubstanceTextureUID, made->m_SubstanceTextureUID);

    Procedural::ProceduralTexture* g = made->FindGenerationTexture();
    ASSERT_NE(nullptr, g);
    EXPECT_NE(source->FindGenerationTexture(), g);
    // The generation side keeps a texture list of its own, and it must name the new texture in the
    // same slot as the object's list.
    EXPECT_EQ(g->GetID(), copy->GetGenerationMaterial()->m_Textures[0]);
    // The record is cloned from the source's, so the texture id inside it has to be rewritten; the
    // uids stay equal because both are the same output of the package.
    EXPECT_EQ(g->GetID(), g->record.texture) << "the copied record names the new texture";
    EXPECT_EQ(source->FindGenerationTexture()->record.linkedUid, g->record.linkedUid);
    EXPECT_EQ(copy->GetGenerationMaterial()->GetID(), g->materialID);
    EXPECT_EQ(madeID, g->ownerInstanceID);
    EXPECT_EQ(4, g->record.textureFlags & 4) << "the copy's properties are re-bound on its first output";
    EXPECT_EQ(3, g->record.textureState);
    auto shown = device.textures.find(made->GetTextureID());
    ASSERT_NE(device.textures.end(), shown);
    // The source was not activated, so its stored pixels are still there to compare with.
    EXPECT_EQ(source->m_BakedData, shown->second.data) << "the source's stored pixels";
    EXPECT_NE(source->FindGenerationTexture()->GetTextureID(), made->GetTextureID());
    // Put back before the local recording device goes out of scope; TearDown destroys the
    // remaining objects afterwards.
    SetGfxDevice(previous);
}
