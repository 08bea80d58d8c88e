/*
 * Tests shaders, materials, the name mapper, variant collections and program assets by handing
 * them byte images or shader texts and checking what they parse, build, draw with and write back.
 * Bytes and the Stored... helpers lay out an image, ReadBytes transfers it into an object without
 * activating it, and WriteBytes returns the image the object would save, so a round trip is one
 * vector comparison. The fixture creates objects through the class registry and remembers their
 * instance ids, so that TearDown can destroy the survivors before it clears the shared state:
 * default materials, mapper slot, default runtime and pending queues. Tests that need the error
 * shader install a provider held on their own stack, create the shader at the id the resource
 * manager reports for it, and remove the provider before they return.
 */
#include <cstdarg>
#include <cstdio>
// The shader and material engine objects: its stored form (read from bytes written here by hand, with an LZ4
// sub-program blob built from the table layout), parsing on activation, the error shader's
// default runtime and the pending runtime lists.
#include "Runtime/Shaders/Tests/ShaderTestSupport.h"

#include <lz4.h>

#include <algorithm>
#include <cstring>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixInternalCalls.h"
#include "Platform/Vantix/VantixRuntime.h"
#include "Runtime/Scripting/InternalCallConventions.h"
#include "Runtime/Loading/BuiltinResourceManager.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/ObjectModule.h"
#include "Runtime/Objects/PersistentObjectProvider.h"
#include "Runtime/Serialization/CacheReader.h"
#include "Runtime/Serialization/PPtrRemapTransfer.h"
#include "Runtime/Serialization/SafeReadTransfer.h"
#include "Runtime/Serialization/StreamReadTransfer.h"
#include "Runtime/Serialization/StreamWriteTransfer.h"
#include "Runtime/Serialization/TransferOptions.h"
#include "Runtime/Serialization/TypeTree.h"
#include "Runtime/Serialization/TypeTreeTransfer.h"
#include "Runtime/Shaders/BuiltinShaders.h"
#include "Runtime/Shaders/CGProgram.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/Shaders/ShaderVariantCollection.h"
#include "TestSupport/GfxDevice/RecordingGfxDevice.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/MaterialObject.h"
#include "Runtime/Shaders/Quarnelle/TagRegistry.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Quarnelle/RuntimeShader.h"
#include "Runtime/Shaders/Shader.h"

namespace
{
// Builds expected and input images one field at a time. The writers return the object itself, so a
// record reads as one chain in stored order. Nothing is padded unless Align or Str does it, so a
// caller that appends a single byte decides for itself whether padding follows.
struct Bytes
{
    // Public because flags are stored as single bytes: tests push them straight onto the vector,
    // with or without an Align after them.
    std::vector<uint8_t> b;
    // Writes the low byte first whatever the host's byte order: 2450 is 0x992 and becomes 92 09 00
    // 00.
    Bytes& U32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    // Low word first, then the high one, which together give eight little-endian bytes. The shift
    // is done on the unsigned value, so a negative number is not sign-extended on the way. A null
    // object reference in these images is U32(0).I64(0), twelve zero bytes.
    Bytes& I64(int64_t v)
    {
        U32(uint32_t(uint64_t(v)));
        return U32(uint32_t(uint64_t(v) >> 32));
    }
    // Copies the bit pattern instead of converting the value, so F32(1) stores 0x3F800000 and an
    // exact comparison of images also compares floats exactly.
    Bytes& F32(float v)
    {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        return U32(u);
    }
    // Adds neither a length nor padding; callers store the size themselves. With n of 0 nothing is
    // appended, which is how an empty blob is written.
    Bytes& Raw(const void* p, size_t n)
    {
        b.insert(b.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
        return *this;
    }
    // Pads with zeros to a multiple of four counted from the start of this buffer, not from the
    // last field. A buffer that is already aligned stays as it is.
    Bytes& Align()
    {
        while (b.size() % 4)
            b.push_back(0);
        return *this;
    }
    // Stores the length without the padding, then the characters, then the padding: "Zed" gives 03
    // 00 00 00 'Z' 'e' 'd' 00, eight bytes. An empty string is just its zero length.
    Bytes& Str(const std::string& s) { return U32(uint32_t(s.size())).Raw(s.data(), s.size()).Align(); }
};

// Count, then (offset, size) per entry, then the entry bytes.
std::vector<uint8_t> BlobTable(const std::vector<std::string>& entries)
{
    Bytes t;
    t.U32(uint32_t(entries.size()));
    // Offsets count from the start of the blob, so the first entry follows the count and the
    // 8-byte rows. For "first program" and "second" that is 4 + 16 = 20; the second entry starts
    // at 20 + 13 = 33 and the blob ends at 39.
    uint32_t offset = 4 + 8 * uint32_t(entries.size());
    for (const std::string& e : entries)
    {
        // Entries follow each other without padding, so the running offset grows by the bare size.
        // The second loop has to append them in this same order for the offsets to hold.
        t.U32(offset).U32(uint32_t(e.size()));
        offset += uint32_t(e.size());
    }
    for (const std::string& e : entries)
        t.Raw(e.data(), e.size());
    return t.b;
}

std::vector<uint8_t> Compress(const std::vector<uint8_t>& in)
{
    // The bound is the worst case LZ4 can produce, so the compressor cannot run out of room here.
    std::vector<uint8_t> out(LZ4_compressBound(int(in.size())));
    // The arguments are evaluated before resize runs, so out.size() is still the bound during the
    // compression; afterwards the vector shrinks to the bytes really produced. A raw LZ4 block
    // does not record its decompressed size, which is why StoredShader takes that number
    // separately.
    out.resize(LZ4_compress_default(reinterpret_cast<const char*>(in.data()), reinterpret_cast<char*>(out.data()),
                                     int(in.size()), int(out.size())));
    return out;
}

// Lays out a shader as it is stored: name, text, path name, decompressed size, compressed blob
// with its length, dependency list, baked flag. The decompressed size is an argument of its own,
// not derived from the blob, so that a test can make the two disagree.
std::vector<uint8_t> StoredShader(const std::string& text, uint32_t decompressedSize, const std::vector<uint8_t>& blob,
                                  int dependencies, bool baked)
{
    Bytes w;
    // The stored name "Stored" differs on purpose from the names inside the shader texts: after a
    // parse GetName answers the name from the text, while a later write still puts "Stored" here.
    w.Str("Stored").Str(text).Str("Assets/s.shader");
    // The blob's length is arbitrary, so the padding after it is needed to bring the dependency
    // count back to a four-byte boundary.
    w.U32(decompressedSize).U32(uint32_t(blob.size())).Raw(blob.data(), blob.size()).Align();
    w.U32(uint32_t(dependencies));
    // Each dependency is a null reference of twelve zero bytes; the tests look at how many
    // survive, not at what they point to.
    for (int i = 0; i < dependencies; ++i)
        w.U32(0).I64(0);
    // The flag takes one byte and is padded to four, so the image ends on a boundary.
    w.b.push_back(baked ? 1 : 0);
    return w.Align().b;
}

// Runs the plain streamed read and nothing after it. A shader read this way holds its text
// unparsed until the test calls PostLoadActivate or something looks it up, which several tests
// depend on. The source only refers to the caller's bytes, and Finish ends the cached reading
// while both are still alive.
void ReadBytes(Object& o, const std::vector<uint8_t>& bytes, int32_t options = 0)
{
    MemoryCacherRead source(bytes.data(), bytes.size(), 256);
    StreamReadTransfer transfer;
    transfer.SetupRead(options, kMemTempAlloc, &source, 0, bytes.size());
    o.TransferRead(transfer);
    transfer.GetCache().Finish();
}

// Saves the object into temporary memory and copies the result out after CompleteWriting, since
// the temporary array goes away on return. A plain vector lets EXPECT_EQ compare the image with
// one built by Bytes.
std::vector<uint8_t> WriteBytes(Object& o, int32_t options = 0)
{
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    MemoryCacheWriter sink(bytes);
    StreamWriteTransfer transfer;
    transfer.SetupWrite(options, &sink);
    o.TransferWrite(transfer);
    transfer.CompleteWriting();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// Built-in resources live at fixed ids; nothing is ever loaded from a file here.
class FixedIDProvider : public PersistentObjectProvider
{
public:
    // The loading calls answer "nothing there", so a reference to an id without a live object
    // stays unresolved instead of reaching for a file.
    Object* LoadObject(InstanceID) override { return nullptr; }
    Object* GetOrCreateObject(InstanceID) override { return nullptr; }
    Object* FindReadPendingObject(InstanceID) override { return nullptr; }
    bool IsObjectLoadable(InstanceID) override { return false; }
    void MakeObjectUnpersistent(InstanceID, int) override {}
    // The path is ignored and the id follows from the path id alone: path id 46 gives 2000092.
    // Different path ids therefore get different, even ids, and a repeated query gets the same
    // one.
    InstanceID GetInstanceIDForPath(const char*, int64_t pathID) override { return InstanceID(2000000 + 2 * pathID); }
};

// The smallest text that parses and is supported, with a LightMode tag on the subshader instead of
// on the pass.
const char* const kGood = "Shader \"Obj/Good\" { SubShader { Tags { \"LightMode\" = \"ShadowCaster\" } Pass { Program \"vp\" { SubProgram \"gles3 \" { \"v\" } } } } }";
// Parses as far as its name, but its only subshader borrows a pass from a shader the tests never
// create, so no subshader is usable.
const char* const kNoPasses = "Shader \"Obj/NoPasses\" { SubShader { UsePass \"Other/PASS\" } }";
} // namespace

// Shared set-up for the object tests. Objects come from the class registry as they do in the
// engine, and their ids, not their pointers, are kept, because tests destroy some of them early
// and a stale pointer could not be recognised.
class ShaderObjectTest : public ShaderRegistryTest
{
protected:
    void SetUp() override
    {
        ShaderRegistryTest::SetUp();
        // The registry outlives a single test, so the classes are registered only when Shader is
        // not known yet. The registry is initialised first, then both modules queue their classes,
        // then the queue is registered in one go.
        if (ClassRegistry::FindClass(Shader::kClassID) == nullptr)
        {
            ClassRegistry::StaticInitialize();
            QueueObjectModelClassRegistrations();
            QueueShadersClassRegistrations();
            RegisterQueuedObjectModelClasses();
        }
    }
    void TearDown() override
    {
        // An object a test has already destroyed is no longer found by its id and is skipped.
        for (int id : m_Created)
            if (Object* o = Object::FindLiveObjectLocked(id))
            {
                // Cleanup comes before the memory is freed, because it lets go of what the object
                // holds and of what points at it; for a shader that includes the drawing state
                // materials built on its runtime.
                o->CleanupBeforeDelete();
                Object::DestroyAndFree(o);
            }
        ::Material::ReleaseDefaultMaterial();
        // The mapper, if a test made one, was destroyed by the loop above, so the slot is cleared
        // before anything can look a shader up through it.
        GetManagerRegistry().Set(kScriptMapperSlot, nullptr);
        Shader::ReleaseDefaultRuntime();
        // The pending lists are static. Draining them here lets the next test count from zero, as
        // the one that expects a pending count of exactly 1 requires.
        Shader::ProcessPendingRuntimeChanges();
        ShaderRegistryTest::TearDown();
    }
    // With id 0 the object gets an id of its own, read back for the clean-up list. An explicit id
    // is for built-in resources: a shader created at the id reported for the error shader is the
    // one Shader::GetErrorShader finds.
    Shader* Make(InstanceID id = 0)
    {
        auto* s = static_cast<Shader*>(ClassRegistry::CreateObject(Shader::kClassID, id, kMemBaseObject, kCreateObjectDefault));
        m_Created.push_back(s->GetInstanceID());
        return s;
    }
    ::Material* MakeMaterial()
    {
        // ::Material is the engine object; Shaders::Material, without the leading qualifier's
        // meaning here, is the drawing state that GetCore builds. The new material has no shader
        // set.
        auto* m = static_cast<::Material*>(ClassRegistry::CreateObject(::Material::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        m_Created.push_back(m->GetInstanceID());
        return m;
    }
    // Gives a supported shader whose name comes from the parsed text. The name is pasted in
    // unescaped, so it must not contain a quote.
    Shader* MakeNamed(const std::string& name)
    {
        Shader* s = Make();
        s->SetScript("Shader \"" + name + "\" { SubShader { Pass { Program \"vp\" { SubProgram \"gles3 \" { \"v\" } } } } }", false);
        return s;
    }
    // The mapper is not put in the manager registry. Tests that need the global lookup set
    // kScriptMapperSlot themselves, and TearDown clears it.
    ScriptMapper* MakeMapper()
    {
        auto* m = static_cast<ScriptMapper*>(ClassRegistry::CreateObject(ScriptMapper::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        m_Created.push_back(m->GetInstanceID());
        return m;
    }
    // For destroying a shader in the middle of a test. Its id stays in m_Created, which is
    // harmless because TearDown finds no live object under it.
    void Destroy(Shader* s)
    {
        s->CleanupBeforeDelete();
        Object::DestroyAndFree(s);
    }
    std::vector<int> m_Created;
};

// Follows a sub-program blob through its life: decompressed and indexed by the read, available
// until activation has parsed the text, then freed, and absent from the written image.
TEST_F(ShaderObjectTest, StoredSubProgramsAreReadUntilTheParseAndNeverWritten)
{
    const std::vector<uint8_t> table = BlobTable({"first program", "second"});
    Shader* s = Make();
    ReadBytes(*s, StoredShader(kGood, uint32_t(table.size()), Compress(table), 2, true));
    EXPECT_EQ(kGood, s->GetScript());
    EXPECT_EQ("Assets/s.shader", s->GetPathName());
    EXPECT_TRUE(s->IsBaked());
    EXPECT_EQ(2u, s->GetDependencies().size());
    ASSERT_EQ(2u, s->GetSubProgramBlobEntryCount());
    const uint8_t* data = nullptr;
    size_t size = 0;
    // The table has two entries, so index 1 is the last valid one and index 2 has to return false.
    ASSERT_TRUE(s->GetSubProgramBlobEntry(1, data, size));
    EXPECT_EQ("second", std::string(reinterpret_cast<const char*>(data), size));
    EXPECT_FALSE(s->GetSubProgramBlobEntry(2, data, size));

    s->PostLoadActivate(0);
    EXPECT_TRUE(s->IsSupported());
    EXPECT_STREQ("Obj/Good", s->GetName());
    EXPECT_EQ(0u, s->GetSubProgramBlobEntryCount()); // freed once the runtime exists

    // The write keeps text and references but no sub-programs, and marks the shader baked.
    const std::vector<uint8_t> written = WriteBytes(*s);
    // The expected image has decompressed size 0 and an empty blob, while both null dependencies
    // remain in the list.
    EXPECT_EQ(StoredShader(kGood, 0, {}, 2, true), written);
    Shader* back = Make();
    ReadBytes(*back, written);
    EXPECT_EQ(0u, back->GetSubProgramBlobEntryCount());
    EXPECT_TRUE(back->IsBaked());
}

// Covers texts that give a GpuProgramIndex in place of program source. The index selects an entry
// of the blob read with the shader, and the entry is decoded while the text is parsed, so a bad
// index or bad entry shows up at activation and not at the read.
TEST_F(ShaderObjectTest, ProgramsNamingStoredEntriesAreBuiltFromThemOrReported)
{
    // Entry 0 is not a record; entry 1 is a record of type 4 for keyword "STORED_ON".
    Bytes record;
    // The two strings are padded by Str, so the record stays a multiple of four bytes long: 24
    // bytes of numbers, 16 for the keyword, 8 for "code" and 16 of numbers, 64 in total.
    record.U32(0x0C02C8A6u).U32(4).U32(0).U32(0).U32(0).U32(1).Str("STORED_ON").Str("code").U32(1).U32(0).U32(0).U32(0);
    // The iterator pair keeps the record's zero bytes; building the string from a char pointer
    // would stop at the first of them.
    const std::vector<uint8_t> table = BlobTable({"not a record", std::string(record.b.begin(), record.b.end())});
    auto textFor = [](int index) {
        return "Shader \"Obj/Bin\" { SubShader { Pass { Program \"vp\" { SubProgram \"gles3 \" { GpuProgramIndex " +
               std::to_string(index) + " } } } } }";
    };
    // One good index and two kinds of failure: entry 0 exists but does not decode, and index 2 is
    // just past a table of two. They are reported by different messages, each naming the shader.
    const struct { int index; const char* report; } cases[] = {
        {1, nullptr},
        {0, "Failed to load GpuProgram from binary shader data in 'Obj/Bin'."},
        {2, "Failed to find expected binary shader data in 'Obj/Bin'."},
    };
    for (const auto& c : cases)
    {
        // Cleared for each case, so the count of 1 below belongs to this shader alone.
        CapturedLog().clear();
        Shader* s = Make();
        ReadBytes(*s, StoredShader(textFor(c.index), uint32_t(table.size()), Compress(table), 0, true));
        s->PostLoadActivate(0);
        if (c.report == nullptr)
        {
            ASSERT_TRUE(s->IsSupported());
            // The "vp" program sits in slot 1 of the pass's program array, and its only
            // sub-program was built from entry 1.
            const Quarnelle::SubProgram* sp = s->GetRuntime()->GetSubShader(0).passes[0]->programs[1]->GetSubProgram(0);
            EXPECT_EQ(sp->programType, 4);
            EXPECT_EQ(std::string(sp->code.begin(), sp->code.end()), "code");
            EXPECT_TRUE(sp->keywords.IsEnabled(ShaderKeywordMap::GetOrCreate("STORED_ON")));
            EXPECT_EQ(sp->channels.source[0], 0) << "a record binding nothing reads the position";
        }
        else
        {
            EXPECT_EQ(LogCount(c.report), 1) << c.index;
            EXPECT_FALSE(s->IsSupported()) << c.index;
        }
    }
}

// A blob that cannot be used costs the shader its sub-programs and one error message, nothing
// more; the fields after it still line up because the compressed length is stored separately.
TEST_F(ShaderObjectTest, FaultySubProgramBlobsAreRefusedWithAnError)
{
    // The table for "abc" is 4 + 8 + 3 = 15 bytes, so the first case below promises 23 bytes from
    // a block that holds 15.
    const std::vector<uint8_t> table = BlobTable({"abc"});
    Bytes pastEnd;
    pastEnd.U32(1).U32(4).U32(64); // one entry of 64 bytes in a 12-byte blob
    // The error member separates a refused blob, which logs once, from a blob declared absent by a
    // zero size, which is passed over silently even though compressed bytes follow.
    struct Case { const char* what; uint32_t size; std::vector<uint8_t> blob; bool error; };
    const Case cases[] = {
        {"size larger than the data", uint32_t(table.size()) + 8, Compress(table), true},
        {"not LZ4", uint32_t(table.size()), {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, true},
        {"entry past the end", 12, Compress(pastEnd.b), true},
        {"zero size means no blob", 0, Compress(table), false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CapturedLog().clear();
        Shader* s = Make();
        ReadBytes(*s, StoredShader(kGood, c.size, c.blob, 0, true));
        EXPECT_EQ(0u, s->GetSubProgramBlobEntryCount());
        EXPECT_EQ(c.error ? 1 : 0, LogCount("Shader sub-programs refused"));
        EXPECT_EQ(kGood, s->GetScript()); // the rest of the object still reads
    }
}

// Walks the shared fallback runtime through its whole life: absent, provided by the error shader,
// shared by failed shaders, switched to through the pending queue, outliving the error shader, and
// released. The steps build on each other, so their order matters.
TEST_F(ShaderObjectTest, UnusableShadersShareTheErrorShadersRuntime)
{
    // Before the error shader exists an unusable shader has no runtime at all.
    Shader* early = Make();
    EXPECT_FALSE(early->SetScript(kNoPasses, false));
    EXPECT_EQ(nullptr, early->GetRuntime());

    FixedIDProvider provider;
    // The provider goes in before the resource manager is initialised and comes out after the
    // manager is destroyed. It lives on this stack, so the global pointer to it must be cleared
    // before the test returns.
    SetPersistentObjectProvider(&provider);
    GetBuiltinResourceManager().Initialize();
    const InstanceID errorID = GetBuiltinResourceManager().Find(Shader::kClassID, "Internal-ErrorShader.shader");
    ASSERT_NE(0, errorID);
    // Creating the shader at the built-in id is what makes it the error shader; its text is then
    // parsed like that of other shaders, and the runtime becomes the default one.
    Shader* error = Make(errorID);
    error->SetScript(Shaders::GetBuiltinShaderText("Internal-ErrorShader.shader"), false);
    ASSERT_EQ(error, Shader::GetErrorShader());
    Quarnelle::RuntimeShader* fallback = Shader::GetDefaultRuntime();
    ASSERT_NE(nullptr, fallback);
    EXPECT_EQ(fallback, error->GetRuntime());
    EXPECT_EQ(fallback, Shaders::GetErrorShaderRuntime()); // materials draw with it too

    Shader* bad = Make();
    // SetScript reports the failure, yet the shader is left with a runtime it can draw with.
    // IsSupported is what tells a borrowed runtime from one of its own.
    EXPECT_FALSE(bad->SetScript(kNoPasses, false));
    EXPECT_EQ(fallback, bad->GetRuntime());
    EXPECT_FALSE(bad->IsSupported());
    EXPECT_STREQ("Obj/NoPasses", bad->GetName());
    // A text that fails after its name still names the shader in messages and lookups.
    Shader* broken = Make();
    // "Sideways" is no depth test, so parsing stops inside the pass, after the name has been read.
    EXPECT_FALSE(broken->SetScript("Shader \"Obj/Broken\" { SubShader { Pass { ZTest Sideways } } }", false));
    EXPECT_EQ(fallback, broken->GetRuntime());
    EXPECT_STREQ("Obj/Broken", broken->GetName());
    // Here the text breaks before a name was read, and the name kept from the previous text is
    // cleared instead of surviving.
    EXPECT_FALSE(broken->SetScript("Shader {", false));
    EXPECT_STREQ("", broken->GetName());

    // Read again from its file: the shared runtime is dropped and activation parses anew.
    bad->PostLoadThreaded();
    EXPECT_EQ(nullptr, bad->GetRuntime());
    EXPECT_TRUE(bad->NeedsParse());
    bad->PostLoadActivate(0);
    EXPECT_EQ(fallback, bad->GetRuntime());
    EXPECT_FALSE(bad->NeedsParse());

    // A good shader sent to the default runtime switches at the frame boundary; ids of shaders
    // destroyed meanwhile and null entries are skipped.
    Shader* good = Make();
    EXPECT_TRUE(good->SetScript(kGood, false));
    Shader* gone = Make();
    gone->SetScript(kGood, false);
    // The next three calls queue a live shader, one destroyed before the queue is processed, and a
    // null. The queue is only worked off by ProcessPendingRuntimeChanges, so the Destroy in
    // between is the interesting part.
    Shader::QueueForRebuild(good);
    Shader::QueueForDefaultRuntime(gone);
    Shader::QueueForDefaultRuntime(nullptr);
    Destroy(gone);
    Shader::ProcessPendingRuntimeChanges();
    EXPECT_TRUE(good->IsSupported()); // nothing failed: the rebuild keeps every subshader
    // A material drawing with it leaves the freed runtime too: its state is built on the new one.
    ::Material* user = MakeMaterial();
    user->SetShader(good);
    // GetCore builds the material's drawing state on demand, so from here on the material refers
    // to good's runtime and has to be told when it goes.
    EXPECT_EQ(good->GetRuntime(), user->GetCore().GetShader());
    Shader::QueueForDefaultRuntime(good);
    // Only this request counts, because the earlier call emptied the queue, skipped entries
    // included.
    EXPECT_EQ(1u, Shader::GetPendingCount());
    Shader::ProcessPendingRuntimeChanges();
    EXPECT_EQ(fallback, good->GetRuntime());
    // The material dropped its state when the runtime was replaced; the GetCore call on the next
    // line builds it again on the fallback.
    EXPECT_FALSE(user->IsCoreBuilt());
    EXPECT_EQ(fallback, user->GetCore().GetShader());
    EXPECT_EQ(0u, Shader::GetPendingCount());

    // Deleting the error shader leaves the default runtime to the shutdown release.
    Destroy(error);
    EXPECT_EQ(fallback, Shader::GetDefaultRuntime());
    // Releasing also clears the pointer in the shaders that share the runtime, which the check on
    // bad confirms.
    Shader::ReleaseDefaultRuntime();
    EXPECT_EQ(nullptr, Shader::GetDefaultRuntime());
    EXPECT_EQ(nullptr, bad->GetRuntime()); // nothing left pointing at the freed runtime
    DestroyBuiltinResourceManager();
    SetPersistentObjectProvider(nullptr);
}

namespace
{
// One saved float as name and value, for listing floats in a chosen stored order, repeats
// included.
struct StoredFloat { const char* name; float value; };

// A stored material without a shader reference, field by field.
std::vector<uint8_t> StoredMaterial(const std::vector<StoredFloat>& floats)
{
    Bytes w;
    // Name, null shader reference, keywords joined by a space, lightmap flags 4 and custom render
    // queue 2450.
    w.Str("Brick").U32(0).I64(0).Str("_EMISSION _NORMALMAP").U32(4).U32(2450);
    // Two tag pairs. The second has a value no other text uses, so the read has to register the
    // string itself.
    w.U32(2).Str("RenderType").Str("Opaque").Str("Zed").Str("NeverSeenValue");
    // One texture entry: its name, a null texture reference, scale (2, 3) and offset (0.5, 0.25).
    w.U32(1).Str("_MainTex").U32(0).I64(0).F32(2).F32(3).F32(0.5f).F32(0.25f);
    // Floats come after the textures and before the colours, in exactly the order the caller
    // gives, because the order is what the tests vary.
    w.U32(uint32_t(floats.size()));
    for (const StoredFloat& f : floats)
        w.Str(f.name).F32(f.value);
    w.U32(1).Str("_Color").F32(1).F32(0.5f).F32(0.25f).F32(1);
    return w.b;
}

// Declares a float, a range, a colour and a texture with defaults that differ from zero where it
// matters, and a "Transparent" queue tag, which resolves to 3000.
const char* const kLit =
    "Shader \"Obj/Lit\" { Properties { _Mode (\"m\", Float) = 3 _Glossiness (\"g\", Range(0, 1)) = 0.5"
    " _Cutoff (\"c\", Float) = 0.25 _Color (\"c\", Color) = (1, 1, 1, 1)"
    " _MainTex (\"t\", 2D) = \"white\" {} }"
    " SubShader { Tags { \"Queue\" = \"Transparent\" } Pass { Program \"vp\" { SubProgram \"gles3 \" { \"v\" } } } } }";
} // namespace

// With Fallback Off there is no other shader to borrow from, so dropping the one unusable
// subshader leaves nothing. The text itself parsed, hence the name is known and the message can
// use it.
TEST_F(ShaderObjectTest, AShaderWithFallbacksOffAndNothingUsableIsReportedByName)
{
    Shader* off = Make();
    EXPECT_FALSE(off->SetScript("Shader \"Obj/Off\" { SubShader { UsePass \"Other/PASS\" } Fallback Off }", false));
    EXPECT_EQ(1, LogCount("No valid subshaders in 'Obj/Off'.shader"));
    EXPECT_STREQ("Obj/Off", off->GetName());
    EXPECT_FALSE(off->IsSupported());
}

// Shows two orders at work: within the saved maps entries are keyed by property id, while the file
// lists them by name. A stored name that occurs twice keeps its first value.
TEST_F(ShaderObjectTest, StoredMaterialsReadFirstEntriesAndWriteSortedByName)
{
    // Looking the name up here, before the other one, gives it the lower id although it sorts last
    // by name. Without that, id order and name order would agree and the check on the written
    // image would prove nothing.
    const FastPropertyName mode = ShaderPropertyID("_SortLast"); // an id below "_SortFirst"'s
    ::Material* m = MakeMaterial();
    ReadBytes(*m, StoredMaterial({{"_SortLast", 1}, {"_SortFirst", 0.75f}, {"_SortLast", 7}}));
    EXPECT_EQ("_EMISSION _NORMALMAP", m->GetKeywordString());
    EXPECT_EQ(4u, m->GetLightmapFlags());
    EXPECT_EQ(2450, m->GetCustomRenderQueue());
    const ZavelPropertySheet& saved = m->GetSavedProperties();
    ASSERT_LT(mode, ShaderPropertyID("_SortFirst"));
    EXPECT_EQ(1.0f, saved.floats.at(mode)); // the first of two equal names
    EXPECT_EQ(0.75f, saved.floats.at(ShaderPropertyID("_SortFirst")));
    const ZavelTexEnv& tex = saved.texEnvs.at(ShaderPropertyID("_MainTex"));
    EXPECT_EQ(2.0f, tex.scale[0]);
    EXPECT_EQ(0.25f, tex.offset[1]);
    EXPECT_EQ(0.5f, saved.colors.at(ShaderPropertyID("_Color")).y);
    // The tag map holds ids on both sides: the tag's id leads to the id of its value, which the
    // registry turns back into text.
    const int valueID = m->GetTagMap().at(Quarnelle::TagRegistry::GetID("Zed"));
    EXPECT_EQ("NeverSeenValue", Quarnelle::TagRegistry::GetName(valueID));

    // Saved maps are in id order; the file is in name order.
    EXPECT_EQ(StoredMaterial({{"_SortFirst", 0.75f}, {"_SortLast", 1}}), WriteBytes(*m));
}

// Separates a material's two sets of values. The saved maps hold what goes to the file, including
// values the current shader does not know; the drawing values are built from them for the shader
// in use. Each setter below is checked against both sides.
TEST_F(ShaderObjectTest, MaterialsKeepSavedValuesAcrossShadersAndWriteTheShadersDefaults)
{
    Shader* lit = Make();
    ASSERT_TRUE(lit->SetScript(kLit, false));
    ::Material* m = MakeMaterial();
    // Set before the shader is assigned, so the assignment must not replace 0.9 with the default
    // of 0.5. "_Other" is a property the shader does not have.
    m->GetSavedProperties().floats[ShaderPropertyID("_Glossiness")] = 0.9f;
    m->GetSavedProperties().floats[ShaderPropertyID("_Other")] = 4;
    m->SetShader(lit);
    EXPECT_EQ(lit, m->GetShader());
    // "Transparent" stands for 3000, so the material's queue field now carries the number taken
    // from the shader's tag.
    EXPECT_EQ(3000, m->GetCustomRenderQueue()); // the new shader's queue replaces any custom one

    // Written before ever being built, it still carries every property of its shader.
    ::Material* back = MakeMaterial();
    // Writing merges the shader's properties into the saved ones: the stored 0.9 wins over its
    // default, and the properties not set yet are filled in with theirs.
    ReadBytes(*back, WriteBytes(*m));
    const auto& floats = back->GetSavedProperties().floats;
    EXPECT_EQ(0.9f, floats.at(ShaderPropertyID("_Glossiness")));
    EXPECT_EQ(3.0f, floats.at(ShaderPropertyID("_Mode")));
    EXPECT_EQ(0.25f, floats.at(ShaderPropertyID("_Cutoff")));
    EXPECT_EQ(4.0f, floats.at(ShaderPropertyID("_Other"))); // not the shader's, still kept
    EXPECT_EQ(1u, back->GetSavedProperties().colors.size()); // a texture's "_ST" is no colour
    const ZavelTexEnv& tex = back->GetSavedProperties().texEnvs.at(ShaderPropertyID("_MainTex"));
    // A texture property nobody has set is written with scale 1, offset 0 and no texture.
    EXPECT_EQ(1.0f, tex.scale[0]);
    EXPECT_EQ(0.0f, tex.offset[0]);
    EXPECT_EQ(0, tex.texture.GetInstanceID());

    // Activation builds the drawing state from the saved values.
    m->PostLoadActivate(0);
    EXPECT_EQ(0.9f, m->GetFloat(ShaderPropertyID("_Glossiness")));
    EXPECT_EQ(0.0f, m->GetFloat(ShaderPropertyID("_Other"))); // saved, but not the shader's
    EXPECT_EQ(1u, m->GetSavedProperties().floats.count(ShaderPropertyID("_Other")));
    // A declared property is changed in both places at once, so a save directly after the setter
    // already holds the 2.
    m->SetFloat(ShaderPropertyID("_Mode"), 2);
    EXPECT_EQ(2.0f, m->GetSavedProperties().floats.at(ShaderPropertyID("_Mode")));
    // A changed tiling and offset reach the passes and survive a save.
    m->SetTextureScaleAndOffset(ShaderPropertyID("_MainTex"), 3, 4, 0.5f, 0.25f);
    // Tiling travels as one vector under the texture's name plus "_ST": x and y are the scale, z
    // and w the offset, so (3, 4, 0.5, 0.25) gives y = 4 and w = 0.25.
    EXPECT_EQ(4.0f, m->GetColor(ShaderPropertyID("_MainTex_ST")).y);
    EXPECT_EQ(0.25f, m->GetColor(ShaderPropertyID("_MainTex_ST")).w);
    ::Material* tiled = MakeMaterial();
    ReadBytes(*tiled, WriteBytes(*m));
    const ZavelTexEnv& saved = tiled->GetSavedProperties().texEnvs.at(ShaderPropertyID("_MainTex"));
    EXPECT_EQ((std::vector<float>{3, 4, 0.5f, 0.25f}), (std::vector<float>{saved.scale[0], saved.scale[1], saved.offset[0], saved.offset[1]}));
    // For a texture the shader does not declare no saved entry is created, and the file does not
    // grow.
    m->SetTextureScaleAndOffset(ShaderPropertyID("_NotDeclared"), 2, 2, 0, 0);
    EXPECT_EQ(0u, m->GetSavedProperties().texEnvs.count(ShaderPropertyID("_NotDeclared")));
    // A colour the shader does not declare reaches the passes but not the file.
    m->SetColor(ShaderPropertyID("_Tint"), Shaders::Vector4f{0, 1, 0, 1});
    EXPECT_EQ(1.0f, m->GetColor(ShaderPropertyID("_Tint")).y);
    EXPECT_EQ(0u, m->GetSavedProperties().colors.count(ShaderPropertyID("_Tint")));

    // Reset to defaults: the shader's values and queue again, nothing else saved.
    m->EnableKeyword("KW_KEPT");
    m->SetCustomRenderQueue(2100);
    // Drops the saved values, "_Other" included, and refills them from the shader, so
    // "_Glossiness" goes from 0.9 to 0.5. Shader and keywords stay.
    m->SetDefaultValues();
    EXPECT_EQ(lit, m->GetShader());
    // -1 means no custom queue. The actual queue two checks further on is then read from the
    // shader's tag, 3000 again.
    EXPECT_EQ(-1, m->GetCustomRenderQueue());
    EXPECT_EQ(0.5f, m->GetSavedProperties().floats.at(ShaderPropertyID("_Glossiness")));
    EXPECT_EQ(0u, m->GetSavedProperties().floats.count(ShaderPropertyID("_Other")));
    EXPECT_EQ(0.5f, m->GetFloat(ShaderPropertyID("_Glossiness")));
    EXPECT_EQ(3000, m->GetActualRenderQueue());
    EXPECT_EQ(m->GetShaderKeywords(), std::vector<std::string>{"KW_KEPT"});
    m->CleanupBeforeDelete();
    EXPECT_FALSE(m->IsCoreBuilt()) << "the drawing state goes before the material";
}

// The alias lookup is an exact comparison: letter case and a trailing space count, and " Diffuse"
// matches only because it is an entry with a leading space. A name without an entry, one that is
// already an alias among them, gives null.
TEST_F(ShaderObjectTest, LegacyShaderNamesHaveFixedAliases)
{
    struct Case { const char* name; const char* alias; };
    const Case cases[] = {
        {"Bumped Diffuse", "Legacy Shaders/Bumped Diffuse"},
        {"Diffuse Fast", "Legacy Shaders/Diffuse Fast"},
        {" Diffuse", "Legacy Shaders/Diffuse"},
        {"Diffuse ", nullptr},
        {"diffuse", nullptr},
        {"RenderFX/Skybox", "Skybox/6 Sided"},
        {"Hidden/TerrainEngine/Splatmap/Lightmap-AddPass", "Hidden/TerrainEngine/Splatmap/Diffuse-AddPass"},
        {"Legacy Shaders/Diffuse", nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const char* alias = LookupLegacyShaderAlias(c.name);
        // Compares only whether both are null. The string comparison below runs when neither is,
        // since a null would make the difference already reported here unreadable.
        EXPECT_EQ(c.alias == nullptr, alias == nullptr);
        if (c.alias != nullptr && alias != nullptr)
        {
            EXPECT_STREQ(c.alias, alias);
        }
    }
}

// Covers the whole name lookup: reading the stored map, twins under one name, legacy aliases, the
// written order, and how dependency lists combine with the mapper.
TEST_F(ShaderObjectTest, TheScriptMapperFindsShadersByNameFromItsStoredMap)
{
    Shader* a = MakeNamed("Obj/Twin");
    Shader* b = MakeNamed("Obj/Twin");
    // The two twins are told apart by instance id, because the results below depend on which id is
    // greater and the ids are not known beforehand.
    Shader* low = a->GetInstanceID() < b->GetInstanceID() ? a : b;
    Shader* high = low == a ? b : a;
    Shader* legacy = MakeNamed("Legacy Shaders/Bumped Diffuse");
    // Outside a serialized file a reference's file id is the instance id. The repeated
    // reference is dropped.
    Bytes w;
    // Four entries for three shaders: the last one repeats low under a second name, and the entry
    // that came first is kept.
    w.U32(4);
    w.U32(uint32_t(high->GetInstanceID())).I64(0).Str("Obj/Twin");
    w.U32(uint32_t(legacy->GetInstanceID())).I64(0).Str("Legacy Shaders/Bumped Diffuse");
    w.U32(uint32_t(low->GetInstanceID())).I64(0).Str("Obj/Twin");
    w.U32(uint32_t(low->GetInstanceID())).I64(0).Str("Obj/Other");
    w.b.push_back(1);

    ScriptMapper* mapper = MakeMapper();
    ReadBytes(*mapper, w.b);
    // Read twice on purpose: the index must be replaced by the second read, not extended, so its
    // size stays 3 and does not become 6.
    ReadBytes(*mapper, w.b);
    EXPECT_EQ(3u, mapper->GetNameIndexSize());
    EXPECT_TRUE(mapper->GetPreloadShaders());
    EXPECT_EQ(nullptr, mapper->FindShader("Obj/Other"));

    // While both twins are visible the lookup answers the one with the higher id.
    EXPECT_EQ(high, mapper->FindShader("Obj/Twin"));
    high->SetHideFlags(61); // hidden and unsaved: only taken when found first
    EXPECT_EQ(low, mapper->FindShader("Obj/Twin"));
    // The mapper has no shader of this name; the lookup succeeds through the alias "Legacy
    // Shaders/Bumped Diffuse". Changing the case loses the alias as well.
    EXPECT_EQ(legacy, mapper->FindShader("Bumped Diffuse"));
    EXPECT_EQ(nullptr, mapper->FindShader("bumped diffuse"));

    // Written in id order; with the omit option and no preloading only the flag is kept.
    const std::vector<uint8_t> out = WriteBytes(*mapper);
    ASSERT_GT(out.size(), 8u);
    int32_t count = 0, firstID = 0;
    // The image starts with the entry count, followed by the first reference's file id, so eight
    // bytes are enough to see the order of the references.
    std::memcpy(&count, out.data(), 4);
    std::memcpy(&firstID, out.data() + 4, 4);
    EXPECT_EQ(3, count);
    EXPECT_EQ(std::min({low->GetInstanceID(), high->GetInstanceID(), legacy->GetInstanceID()}), firstID);
    // The preload flag is the last byte and has no padding after it, in contrast to the flag in a
    // stored shader.
    EXPECT_EQ(1, out.back());
    ScriptMapper* quiet = MakeMapper();
    // The result is a single byte: neither an empty map count nor padding is written.
    EXPECT_EQ(std::vector<uint8_t>{0}, WriteBytes(*quiet, 0x2000000));

    // Dependencies: an authoritative list alone decides; otherwise the mapper's find joins it.
    GetManagerRegistry().Set(kScriptMapperSlot, mapper);
    std::vector<PPtr<Shader>> deps{PPtr<Shader>(legacy)};
    // The aliases apply to the listed shaders too, so the old name finds the legacy shader without
    // the mapper.
    EXPECT_EQ(legacy, FindDependencyShader("Bumped Diffuse", deps, true));
    EXPECT_EQ(nullptr, FindDependencyShader("Obj/Twin", deps, true));
    // The last argument says whether the list is authoritative. With false the mapper is asked
    // after the list fails, and its answer, low because high is hidden, is appended.
    EXPECT_EQ(low, FindDependencyShader("Obj/Twin", deps, false));
    EXPECT_EQ(2u, deps.size());
    // Now the list itself answers, so the reference is not added a second time.
    FindDependencyShader("Obj/Twin", deps, false);
    EXPECT_EQ(2u, deps.size());
    // A listed shader read but not yet activated is parsed before its name is compared.
    Shader* pending = Make();
    ReadBytes(*pending, StoredShader("Shader \"Obj/Pending\" { SubShader { Pass { Program \"vp\" { SubProgram \"gles3 \" { \"v\" } } } } }", 0, {}, 0, true));
    ASSERT_TRUE(pending->NeedsParse());
    std::vector<PPtr<Shader>> pendingDeps{PPtr<Shader>(pending)};
    EXPECT_EQ(pending, FindDependencyShader("Obj/Pending", pendingDeps, true));
    EXPECT_FALSE(pending->NeedsParse());

    // A shader's own "Dependency" lines: a baked shader looks only in its list.
    Shader* user = Make();
    ASSERT_TRUE(user->SetScript("Shader \"Obj/User\" { SubShader { Pass { Program \"vp\" { SubProgram \"gles3 \" { \"v\" } } } } Dependency \"Base\" = \"Obj/Twin\" }", false));
    // The shader's text was set with the baked argument false, so the name is resolved through the
    // mapper and the find is recorded as its one dependency.
    EXPECT_EQ(low, user->GetDependency("Base"));
    EXPECT_EQ(1u, user->GetDependencies().size());
    EXPECT_EQ(nullptr, user->GetDependency("Missing"));
    // The same text, now stored as baked with an empty list. The mapper could still answer
    // "Obj/Twin", but it is no longer asked.
    ReadBytes(*user, StoredShader(user->GetScript(), 0, {}, 0, true));
    user->PostLoadActivate(0);
    EXPECT_EQ(nullptr, user->GetDependency("Base"));
}

namespace
{
// The manager's stored layout written out by hand, for the type tree of a converting read.
struct StoredMapper
{
    // The type strings end up in the type tree built from this struct and have to match those of
    // the real mapper, since the converting read pairs nodes by name and type.
    static const char* GetTypeString() { return "ScriptMapper"; }
    struct Shaders
    {
        static const char* GetTypeString() { return "NameToObjectMap"; }
        // Ordered by the same comparison type the shader references use, so the map's entries are
        // visited by reference and not by insertion.
        std::map<PPtr<Shader>, std::string, ShaderRefLess> objectToName;
        template<class T> void Transfer(T& t) { t.Transfer(objectToName, "m_ObjectToName"); }
    } shaders;
    bool preload = false;
    // The order of the calls is the stored order: the nested map first, then the flag.
    template<class T> void Transfer(T& t)
    {
        t.Transfer(shaders, "m_Shaders");
        t.Transfer(preload, "m_PreloadShaders");
    }
};

// Exchanges two ids and returns others unchanged, which makes the smallest remapping where each
// new id is already in use.
struct SwapIDs : GenerateIDFunctor
{
    int32_t a = 0, b = 0;
    // The second argument plays no part, and a and b must be set before the functor is used for a
    // remap.
    int32_t GenerateInstanceID(int32_t id, uint32_t) override { return id == a ? b : id == b ? a : id; }
};
} // namespace

// Checks that the mapper's layout is the same in its type tree, in a converting read, in the
// written image and after references are remapped, with the name index following the map each
// time.
TEST_F(ShaderObjectTest, TheScriptMapperKeepsItsShadersInANameToObjectMap)
{
    Shader* first = MakeNamed("Obj/First");
    Shader* second = MakeNamed("Obj/Second");
    ScriptMapper* mapper = MakeMapper();

    // The type tree nests the map under "m_Shaders", then the unaligned flag.
    TypeTree tree;
    TypeTreeTransfer types(tree, 0, mapper, sizeof(ScriptMapper));
    mapper->TransferTypeTree(types);
    TypeTreeCursor shaders = tree.Root().FirstChild();
    ASSERT_TRUE(shaders.IsValid());
    EXPECT_STREQ("m_Shaders", shaders.GetName());
    EXPECT_STREQ("NameToObjectMap", shaders.GetTypeName());
    EXPECT_STREQ("m_ObjectToName", shaders.FirstChild().GetName());
    EXPECT_STREQ("map", shaders.FirstChild().GetTypeName());
    EXPECT_STREQ("m_PreloadShaders", shaders.NextSibling().GetName());
    // Exactly two children: nothing may follow the flag.
    EXPECT_FALSE(shaders.NextSibling().NextSibling().IsValid());
    TypeTree omitted;
    TypeTreeTransfer omittedTypes(omitted, 0x2000000, mapper, sizeof(ScriptMapper));
    mapper->TransferTypeTree(omittedTypes);
    // With the omit option the map's node is left out of the tree as well, so the tree still
    // describes what is written.
    EXPECT_STREQ("m_PreloadShaders", omitted.Root().FirstChild().GetName());

    // A converting read finds the entries inside "m_Shaders" and rebuilds the name index.
    StoredMapper stored;
    stored.shaders.objectToName.emplace(PPtr<Shader>(first), "Obj/First");
    stored.shaders.objectToName.emplace(PPtr<Shader>(second), "Obj/Second");
    stored.preload = true;
    TypeTree storedTree;
    // The struct only supplies the layout for the tree; the values that are read come from the
    // bytes laid out below.
    BuildTypeTreeForStruct(stored, storedTree, 0);
    // The ids are sorted first because the same bytes serve as the expected output at the end, and
    // the mapper writes in id order.
    const InstanceID lo = std::min(first->GetInstanceID(), second->GetInstanceID());
    const InstanceID hi = std::max(first->GetInstanceID(), second->GetInstanceID());
    Bytes w;
    w.U32(2);
    w.U32(uint32_t(lo)).I64(0).Str(lo == first->GetInstanceID() ? "Obj/First" : "Obj/Second");
    w.U32(uint32_t(hi)).I64(0).Str(hi == first->GetInstanceID() ? "Obj/First" : "Obj/Second");
    w.b.push_back(1);
    MemoryCacherRead source(w.b.data(), w.b.size(), 256);
    SafeReadTransfer converting;
    converting.SetupRead(storedTree.Root(), &source, 0, w.b.size(), 0, kMemTempAlloc);
    // Goes through the safe read, which follows the stored tree instead of assuming the current
    // layout. Like the streamed read it has to rebuild the name index, or the two lookups below
    // would find nothing.
    mapper->TransferSafeRead(converting);
    EXPECT_EQ(2u, mapper->GetNameIndexSize());
    EXPECT_TRUE(mapper->GetPreloadShaders());
    EXPECT_EQ(first, mapper->FindShader("Obj/First"));
    EXPECT_EQ(second, mapper->FindShader("Obj/Second"));
    EXPECT_EQ(w.b, WriteBytes(*mapper));

    // Remapped references reorder the map, and the name index follows them; a pass that only
    // collects leaves the map as it was.
    SwapIDs swap;
    swap.a = first->GetInstanceID();
    swap.b = second->GetInstanceID();
    // The last argument decides whether new ids are written back. With false the functor is
    // consulted and the map has to stay untouched.
    PPtrRemapTransfer collect(0, &swap, false);
    mapper->TransferRemapPPtrs(collect);
    EXPECT_EQ(first, mapper->FindShader("Obj/First"));
    PPtrRemapTransfer remap(0, &swap, true);
    // A swap is the demanding case: the new key of the first entry equals a key still in the map.
    // Changing entries one by one in place could merge them, so the count of 2 at the end matters
    // as much as the names.
    mapper->TransferRemapPPtrs(remap);
    EXPECT_EQ(second, mapper->FindShader("Obj/First"));
    EXPECT_EQ(first, mapper->FindShader("Obj/Second"));
    EXPECT_EQ(2u, mapper->GetShaderCount());
}

// The default material is created on first request, with the shader the mapper knows as
// "Standard", so mapper and slot must be in place before the first call.
TEST_F(ShaderObjectTest, TheDefaultMaterialDrawsWithStandard)
{
    Shader* standard = Make();
    ASSERT_TRUE(standard->SetScript(Shaders::GetBuiltinShaderText("Standard"), false));
    ScriptMapper* mapper = MakeMapper();
    mapper->AddShader(standard, "Standard");
    GetManagerRegistry().Set(kScriptMapperSlot, mapper);
    ::Material* m = ::Material::GetDefaultMaterial();
    ASSERT_NE(nullptr, m);
    EXPECT_EQ(standard, m->GetShader());
    // The five hide flag bits of 61 (32 + 16 + 8 + 4 + 1) must all be set; other bits are not
    // looked at.
    EXPECT_EQ(61, m->GetHideFlags() & 61);
    // The second request returns the same object. TearDown releases it, because it is not in
    // m_Created.
    EXPECT_EQ(m, ::Material::GetDefaultMaterial());
    EXPECT_EQ(standard->GetRuntime(), m->GetCore().GetShader());
}

// A program asset shares its whole stored form with a text asset. The test reads one image into
// both classes and compares their output and their type trees node by node.
TEST_F(ShaderObjectTest, ProgramAssetsAreStoredAsTextAssets)
{
    Bytes w;
    // Three strings: name, text and path name.
    w.Str("Lighting").Str("float4 f() { return 1; }").Str("Assets/Lighting.cginc");
    auto* p = static_cast<CGProgram*>(ClassRegistry::CreateObject(CGProgram::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    ASSERT_NE(nullptr, p);
    m_Created.push_back(p->GetInstanceID());
    ReadBytes(*p, w.b);
    EXPECT_EQ("float4 f() { return 1; }", p->GetScript());
    // GetName stays empty although the image contains a name, yet the next check gets that name
    // back in the written bytes: it is kept for the file without becoming the object's name.
    EXPECT_STREQ("", p->GetName());
    EXPECT_EQ(w.b, WriteBytes(*p));

    // Described exactly as a text asset, root included, so readers take one for the other.
    auto* text = static_cast<TextAsset*>(ClassRegistry::CreateObject(TextAsset::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    ASSERT_NE(nullptr, text);
    m_Created.push_back(text->GetInstanceID());
    ReadBytes(*text, w.b);
    EXPECT_EQ(WriteBytes(*text), WriteBytes(*p));
    TypeTree programTree, textTree;
    TypeTreeTransfer programTypes(programTree, 0, p, sizeof(CGProgram));
    p->TransferTypeTree(programTypes);
    TypeTreeTransfer textTypes(textTree, 0, text, sizeof(TextAsset));
    text->TransferTypeTree(textTypes);
    EXPECT_STREQ("Base", programTree.Root().GetName());
    EXPECT_STREQ("TextAsset", programTree.Root().GetTypeName());
    TypeTreeCursor a = programTree.Root().FirstChild(), b = textTree.Root().FirstChild();
    // Both trees are walked in step along their top-level nodes. The loop stops at the end of the
    // shorter one, so the check after it is needed to catch a tree with extra nodes.
    for (; a.IsValid() && b.IsValid(); a = a.NextSibling(), b = b.NextSibling())
    {
        EXPECT_STREQ(b.GetName(), a.GetName());
        EXPECT_STREQ(b.GetTypeName(), a.GetTypeName());
    }
    EXPECT_FALSE(a.IsValid() || b.IsValid());

    // The registered factory: the label kept, 16-byte aligned, nothing assigned.
    EXPECT_EQ(&CGProgram::Produce, ClassRegistry::FindClass(CGProgram::kClassID)->factory);
    // Called directly and not through the registry's CreateObject, so the object is not in
    // m_Created and is destroyed at the end of this test.
    Object* made = CreateCGProgram(kMemBaseObject);
    ASSERT_NE(nullptr, made);
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(made) % 16);
    EXPECT_EQ(CGProgram::kClassID, made->GetDynamicClassID());
    EXPECT_EQ(kMemBaseObject, made->GetMemoryLabel());
    EXPECT_STREQ("", static_cast<CGProgram*>(made)->GetName());
    EXPECT_TRUE(static_cast<CGProgram*>(made)->GetScript().empty());
    Object::DestroyAndFree(made);
}

namespace
{
// Counts the programs warm-up creates.
class ProgramCountingDevice : public RecordingGfxDevice
{
public:
    // Not the null device, which draws (and so warms) nothing.
    ProgramCountingDevice() { m_Renderer = kGfxRendererOpenGLES3x; }
    // The arguments are ignored; the plain object is enough to count creations and to give the
    // sub-program something non-null to hold.
    GpuProgram* CreateGpuProgram(int, const char*, size_t, GpuProgramParameters*) override
    {
        ++created;
        return new GpuProgram();
    }
    // Pairs with the new in CreateGpuProgram. Shaders that warmed on a device give their programs
    // back here, so the device has to outlive them.
    void DestroyGpuProgram(GpuProgram* program) override { delete program; }
    int created = 0;
};

// Its programs report the vertex channels they bound: position and the first texture coordinate.
class ChannelReportingDevice : public ProgramCountingDevice
{
public:
    struct Program : GpuProgram
    {
        Program()
        {
            channels.Bind(0, kShaderChannelVertex);
            channels.Bind(1, kShaderChannelTexCoord0);
        }
        // Points into the program itself, so the answer is valid only as long as the program is.
        const ChannelAssignment* GetVertexChannels() const override { return &channels; }
        ChannelAssignment channels;
    };
    GpuProgram* CreateGpuProgram(int, const char*, size_t, GpuProgramParameters*) override
    {
        // Keeps the inherited counter going, since this override replaces the one that increments
        // it.
        ++created;
        return new Program();
    }
};

// One stored variant: its keywords separated by spaces, and the number of its pass type.
struct StoredVariantRow { const char* keywords; int32_t passType; };

// Appends one shader's entry: reference, number of variants, then keywords and pass type of each.
// The collection's name and the number of shaders are the caller's part.
void PutVariants(Bytes& w, int32_t shaderID, const std::vector<StoredVariantRow>& rows)
{
    w.U32(uint32_t(shaderID)).I64(0).U32(uint32_t(rows.size()));
    for (const StoredVariantRow& r : rows)
        w.Str(r.keywords).U32(uint32_t(r.passType));
}
} // namespace

// Warming goes through the stored variants, picks a subshader that has a pass of the variant's
// type, and makes one draw so that the device creates the program. The test also checks that
// warming leaves the global state as it was, runs once, and respects the level of detail limit.
TEST_F(ShaderObjectTest, VariantCollectionsWarmTheFirstSubShaderWithTheirPassTypeOnce)
{
    const std::string program = " Program \"vp\" { SubProgram \"gles3 \" { \"void main() {}\" } }";
    Shader* shader = Make();
    // The two subshaders have different pass types, so a variant can be matched by only one of
    // them and the choice is visible.
    ASSERT_TRUE(shader->SetScript("Shader \"Obj/Warm\" {"
                                  " SubShader { Pass { Tags { \"LightMode\" = \"Always\" }" + program + " } }"
                                  " SubShader { Pass { Tags { \"LightMode\" = \"ForwardBase\" }" + program + " } } }",
                                  false));
    const int32_t id = shader->GetInstanceID();
    Bytes w;
    w.Str("Warm").U32(2);
    PutVariants(w, id, {{"", 4}, {"FOG_ON", 0}, {"", 12}, {"", 5}});
    PutVariants(w, id, {{"", 0}}); // the same shader again: the first list is kept
    ShaderVariantCollection* c = static_cast<ShaderVariantCollection*>(
        ClassRegistry::CreateObject(ShaderVariantCollection::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    m_Created.push_back(c->GetInstanceID());
    ReadBytes(*c, w.b);
    // The shader appears twice in the image but once in the collection, with the four variants of
    // its first entry in their stored order.
    ASSERT_EQ(1u, c->GetShaders().size());
    const auto& variants = c->GetShaders().begin()->second.variants;
    ASSERT_EQ(4u, variants.size());
    EXPECT_EQ("FOG_ON", variants[1].keywords.ToString());

    Bytes expected;
    expected.Str("Warm").U32(1);
    PutVariants(expected, id, {{"", 4}, {"FOG_ON", 0}, {"", 12}, {"", 5}});
    // Writing shows the merge as well: one shader instead of two, and the unusable variants are
    // kept, not filtered out.
    EXPECT_EQ(expected.b, WriteBytes(*c));

    // Type 4 is only in the second subshader, type 0 in the first; 12 is no type and nothing
    // has 5. Each warmed variant draws one degenerate triangle inside a frame of its own, and the
    // global keywords and matrices are as before.
    ProgramCountingDevice device;
    const int fogOn = ShaderKeywordMap::GetOrCreate("FOG_ON");
    // Emptied beforehand, so that finding FOG_ON off after the warm-up shows it was switched off
    // again and had not been on already.
    Shaders::GetDefaultPassContext().keywords = ShaderKeywordSet();
    Matrix4x4f projection;
    // A matrix with recognisable values: element (1, 1) is 3 and would be 1 if warming left an
    // identity matrix behind.
    projection.SetScale(Vector3f(2, 3, 4));
    device.SetProjectionMatrix(projection);
    // Two of the four variants can be warmed, one in each subshader. The return value, the
    // programs created and the draws have to agree on that.
    EXPECT_EQ(2, c->WarmUp(device));
    EXPECT_EQ(2, device.created);
    ASSERT_EQ(2u, device.draws.size());
    EXPECT_EQ(3, device.draws[0].vertexCount);
    EXPECT_EQ(kPrimitiveTriangleStrip, device.draws[0].topology);
    EXPECT_EQ("BeginFrame", device.log.front());
    EXPECT_EQ("EndFrame", device.log.back());
    EXPECT_FALSE(Shaders::GetDefaultPassContext().keywords.IsEnabled(fogOn));
    EXPECT_EQ(projection.Get(1, 1), device.GetProjectionMatrix().Get(1, 1));
    EXPECT_TRUE(c->IsWarmedUp());
    // The collection remembers that it was warmed, so a second call neither draws nor creates
    // programs.
    EXPECT_EQ(0, c->WarmUp(device));
    EXPECT_EQ(2, device.created);

    // The warm-up draw feeds the channels the device bound for the program.
    Shaders::GetDefaultPassContext().keywords = ShaderKeywordSet();
    // A new collection over the same bytes is needed, because the first one would do nothing when
    // asked again.
    ShaderVariantCollection* reported = static_cast<ShaderVariantCollection*>(
        ClassRegistry::CreateObject(ShaderVariantCollection::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    m_Created.push_back(reported->GetInstanceID());
    ReadBytes(*reported, w.b);
    ChannelReportingDevice reporting;
    EXPECT_EQ(2, reported->WarmUp(reporting));
    ASSERT_EQ(2u, reporting.draws.size());
    // The mask has one bit per channel, shifted by the channel's number, and contains both
    // channels the program reported.
    EXPECT_EQ(reporting.draws[0].channelMask, (1u << kShaderChannelVertex) | (1u << kShaderChannelTexCoord0));

    // A device in a bad state draws nothing, yet the collection counts as warmed.
    ShaderVariantCollection* lost = static_cast<ShaderVariantCollection*>(
        ClassRegistry::CreateObject(ShaderVariantCollection::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    m_Created.push_back(lost->GetInstanceID());
    ReadBytes(*lost, w.b);
    ProgramCountingDevice invalid;
    invalid.valid = false;
    EXPECT_EQ(0, lost->WarmUp(invalid));
    EXPECT_TRUE(lost->IsWarmedUp());
    EXPECT_TRUE(invalid.draws.empty());
    // The programs belong to the shader; they go with it, through this device.
    Destroy(shader);

    // Subshaders above the global level of detail are passed over for the next one.
    Shader* lod = Make();
    // Both subshaders match the pass type, so only the level of detail decides between them.
    ASSERT_TRUE(lod->SetScript("Shader \"Obj/WarmLod\" {"
                               " SubShader { LOD 400 Pass { Tags { \"LightMode\" = \"Always\" }" + program + " } }"
                               " SubShader { LOD 100 Pass { Tags { \"LightMode\" = \"Always\" }" + program + " } } }",
                               false));
    Bytes l;
    l.Str("WarmLod").U32(1);
    PutVariants(l, lod->GetInstanceID(), {{"", 0}});
    ShaderVariantCollection* lc = static_cast<ShaderVariantCollection*>(
        ClassRegistry::CreateObject(ShaderVariantCollection::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    m_Created.push_back(lc->GetInstanceID());
    ReadBytes(*lc, l.b);
    // Under a limit of 200 the subshader with 400 is skipped and the one with 100 is used.
    Shader::SetGlobalMaximumLOD(200);
    EXPECT_EQ(1, lc->WarmUp(device));
    // The limit is global, so it is lifted again at once; 2147483647, the largest 32-bit signed
    // value, excludes no subshader.
    Shader::SetGlobalMaximumLOD(2147483647);
    const Quarnelle::Program& first = *lod->GetRuntime()->GetSubShader(0).passes[0]->programs[1];
    const Quarnelle::Program& second = *lod->GetRuntime()->GetSubShader(1).passes[0]->programs[1];
    // The program pointers show which subshader was warmed: null in the first, set in the second.
    EXPECT_EQ(first.GetSubProgram(0)->gpuProgram, nullptr);
    EXPECT_NE(second.GetSubProgram(0)->gpuProgram, nullptr);
    // The shader goes while the device, a local of this test, still exists to take the program
    // back. Waiting for TearDown would be too late.
    Destroy(lod);
}

// Two lookups made from the runtime, the shadow caster pass and the subshader carrying a tag, have
// to be right after the first parse and again after a second one with another text.
TEST_F(ShaderObjectTest, TheShadowCasterPassAndTaggedSubShadersAreFoundAfterEachParse)
{
    Shader* s = Make();
    ASSERT_TRUE(s->SetScript("Shader \"Obj/Shadows\" { SubShader { Pass { Program \"vp\" { SubProgram \"gles3 \" { \"v\" } } } }"
                             " SubShader { Tags { \"RenderType\" = \"Opaque\" } Pass { Program \"vp\" { SubProgram \"gles3 \" { \"v\" } } }"
                             " Pass { Tags { \"LightMode\" = \"shadowcaster\" } Program \"vp\" { SubProgram \"gles3 \" { \"v\" } } } } }",
                             false));
    using Quarnelle::TagRegistry;
    // The result is the index of the first subshader whose tag has this value, or -1 when there is
    // none. Tag and value are passed as registry ids.
    EXPECT_EQ(1, s->FindSubShaderWithTag(TagRegistry::GetID("RenderType"), TagRegistry::GetID("Opaque")));
    EXPECT_EQ(-1, s->FindSubShaderWithTag(TagRegistry::GetID("RenderType"), TagRegistry::GetID("Transparent")));
    // The caster is found in the second subshader although the first one has none, and although
    // the tag's value is written in lower case.
    ASSERT_NE(nullptr, s->GetShadowCasterPass());
    EXPECT_EQ(s->GetRuntime()->GetSubShader(1).passes[1].get(), s->GetShadowCasterPass());
    EXPECT_EQ(1, s->GetShadowCasterPassIndex());

    EXPECT_TRUE(s->SetScript("Shader \"Obj/Plain\" { SubShader { Pass { Program \"vp\" { SubProgram \"gles3 \" { \"v\" } } } } }", false));
    // The second text has no caster, so the pointer into the old runtime must not survive. The
    // index goes back to 0, which is why the pointer and not the index tells whether there is a
    // caster.
    EXPECT_EQ(nullptr, s->GetShadowCasterPass());
    EXPECT_EQ(0, s->GetShadowCasterPassIndex());
}

// A material built on a shader's runtime draws with the shader's new runtime after the text is
// parsed again or the runtime replaced, never with the one destroyed.
TEST_F(ShaderObjectTest, MaterialsLetGoOfARuntimeTheirShaderDestroys)
{
    Shader* s = Make();
    ASSERT_TRUE(s->SetScript("Shader \"Obj/Once\" { SubShader { Pass { Program \"vp\" { SubProgram \"gles3 \" { \"v\" } } } } }", false));
    ::Material* m = ::Material::CreateMaterial(s, 0);
    m_Created.push_back(m->GetInstanceID());
    // Asking for the pass count builds the drawing state, so the material now refers to the
    // shader's current runtime.
    ASSERT_EQ(m->GetPassCount(), 1);
    ASSERT_TRUE(s->SetScript("Shader \"Obj/Twice\" { SubShader { Pass { Program \"vp\" { SubProgram \"gles3 \" { \"v\" } } }"
                             " Pass { Program \"vp\" { SubProgram \"gles3 \" { \"v\" } } } } }",
                             false));
    // Parsing again replaced the runtime, and the material dropped its state at that moment, not
    // at its next use. The count of 2 below comes from a fresh build.
    EXPECT_FALSE(m->IsCoreBuilt());
    EXPECT_EQ(m->GetPassCount(), 2);
    EXPECT_EQ(m->GetCore().GetShader(), s->GetRuntime());
    Destroy(s);
    EXPECT_FALSE(m->IsCoreBuilt()) << "the shader's runtime went with it";
}

namespace
{
// Collects what the hook receives. It is a file-level variable because the hook is a plain
// function pointer and cannot carry any state.
std::string s_ShaderConsole;
// Formats one message and appends it. vsnprintf limits a message to 1023 characters plus the
// terminator and cuts longer ones off.
int KeepShaderConsole(int, const char* format, va_list args)
{
    char line[1024];
    vsnprintf(line, sizeof(line), format, args);
    s_ShaderConsole += line;
    return 0;
}
} // namespace

// Two shaders that name each other as fallback must not recurse without end. The outer one gets
// the inner one's subshaders, the inner one keeps only its own, and the shared passes then serve
// to check shadow casters and level of detail.
TEST_F(ShaderObjectTest, FallbackCyclesEndAfterOneLevelAndShadowCastersFollowTheSubShader)
{
    ScriptMapper* mapper = MakeMapper();
    GetManagerRegistry().Set(kScriptMapperSlot, mapper);
    Shader* a = Make();
    Shader* b = Make();
    // The names are entered by hand, so each shader can be found before its own text has been
    // parsed.
    mapper->AddShader(a, "Obj/A");
    mapper->AddShader(b, "Obj/B");
    // Both wait for their parse, as after a load: building A parses B, which finds A mid-build.
    ReadBytes(*a, StoredShader("Shader \"Obj/A\" { SubShader { Pass { Program \"vp\" { SubProgram \"gles3 \" { \"v\" } } } } SubShader { LOD 500 Pass { Program \"vp\" { SubProgram \"gles3 \" { \"v\" } } } } Fallback \"Obj/B\" }",
                               0, {}, 0, false));
    ReadBytes(*b, StoredShader("Shader \"Obj/B\" { SubShader { Tags { \"ForceNoShadowCasting\" = \"True\" } Pass { Program \"vp\" { SubProgram \"gles3 \" { \"v\" } } } } "
                               "SubShader { Pass { Program \"vp\" { SubProgram \"gles3 \" { \"v\" } } } Pass { Tags { \"LightMode\" = \"ShadowCaster\" } Program \"vp\" { SubProgram \"gles3 \" { \"v\" } } } } Fallback \"Obj/A\" }",
                               0, {}, 0, false));
    s_ShaderConsole.clear();
    // The hook is installed only around the activation, so the collected text contains nothing
    // from the set-up or from later steps.
    SetConsoleHook(&KeepShaderConsole);
    a->PostLoadActivate(0);
    SetConsoleHook(nullptr);
    EXPECT_NE(s_ShaderConsole.find("Shader 'Obj/B': failed to set fallback shader 'Obj/A'"), std::string::npos) << s_ShaderConsole;
    ASSERT_TRUE(a->IsSupported());
    ASSERT_TRUE(b->IsSupported());
    EXPECT_EQ(b->GetRuntime()->GetSubShaderCount(), 2u);
    // A's own two subshaders come first, followed by B's two. B itself stays at two, because A had
    // no finished runtime to offer when B asked for it.
    ASSERT_EQ(a->GetRuntime()->GetSubShaderCount(), 4u);
    // The very same pass object, not an equal one: a fallback's subshaders share their passes with
    // the shader they come from.
    EXPECT_EQ(a->GetRuntime()->GetSubShader(3).passes[1].get(), b->GetRuntime()->GetSubShader(1).passes[1].get());
    // The fallback found through the mapper is recorded among A's dependencies.
    EXPECT_EQ(std::vector<PPtr<Shader>>{PPtr<Shader>(b)}, a->GetDependencies());

    // A subshader without its own caster uses the shader-wide one; one that casts no shadows, none.
    int index = -1;
    // Subshader 0 has no caster, so it borrows pass 1 of subshader 3, the only caster in this
    // runtime. The index starts as -1 to show that the call sets it.
    EXPECT_EQ(a->GetShadowCasterPassToUse(0, index), a->GetShadowCasterPass());
    EXPECT_EQ(index, 1);
    // Subshader 2 is B's first one, tagged to cast no shadows. It must not borrow the shader-wide
    // caster, and its index is 0.
    EXPECT_EQ(a->GetShadowCasterPassToUse(2, index), nullptr);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(a->GetShadowCasterPassToUse(3, index), a->GetRuntime()->GetSubShader(3).passes[1].get());
    // An index past the four subshaders gives no pass.
    EXPECT_EQ(a->GetShadowCasterPassToUse(9, index), nullptr);

    // Level of detail: the LOD 500 subshader is skipped under a lower global limit.
    a->SetMaximumLOD(400);
    EXPECT_EQ(a->GetActiveSubShaderIndex(), 0);
    a->SetMaximumLOD(-1);
    // A limit of 0 still admits subshaders that state no level of detail.
    Shader::SetGlobalMaximumLOD(0);
    EXPECT_EQ(b->GetActiveSubShaderIndex(), 0);
    Shader::SetGlobalMaximumLOD(2147483647);
    EXPECT_FALSE(a->IsBatchingDisabled(1.0f));
}

// Recomputes the hash from hand-laid bytes, which pins down both the set of hashed fields and
// their order. A change in either would alter the hash of every saved material.
TEST_F(ShaderObjectTest, ContentHashesCoverTheShaderKeywordsAndSavedValuesInIdOrder)
{
    ::Material* m = MakeMaterial();
    // The names are looked up in the order B, A, so id order and name order differ; the hash
    // follows the ids.
    const FastPropertyName later = ShaderPropertyID("_HashB"), earlier = ShaderPropertyID("_HashA");
    m->GetSavedProperties().floats[earlier] = 0.5f;
    m->GetSavedProperties().floats[later] = 2;
    m->GetSavedProperties().colors[earlier] = Shaders::Vector4f{1, 0, 0, 1};
    ZavelTexEnv env;
    // Only the first scale component is changed. The other scale is 1 and the offsets are 0 by
    // default, as the expected bytes spell out.
    env.scale[0] = 3;
    m->GetSavedProperties().texEnvs[later] = env;

    // CRC-32 (start ~0, final complement) of the fields laid out by hand.
    Bytes w;
    w.U32(0).U32(0).U32(0).U32(0).U32(0); // no shader, no keywords
    // Textures come first, each as property id, scale, offset and texture id; floats follow and
    // colours come last.
    w.U32(uint32_t(later.index)).F32(3).F32(1).F32(0).F32(0).U32(0);
    // The list is put in ascending id order by hand, whichever of the two ids is the smaller.
    for (FastPropertyName id : {std::min(earlier, later), std::max(earlier, later)})
        w.U32(uint32_t(id.index)).F32(id == earlier ? 0.5f : 2.0f);
    w.U32(uint32_t(earlier.index)).F32(1).F32(0).F32(0).F32(1);
    uint32_t crc = 0xFFFFFFFFu;
    for (uint8_t byte : w.b)
    {
        crc ^= byte;
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    EXPECT_EQ(~crc, m->ComputeContentHash());

    const uint32_t before = m->ComputeContentHash();
    m->GetSavedProperties().floats[later] = 2.5f;
    EXPECT_NE(before, m->ComputeContentHash());
}

// A renderer that changes its material gets a copy marked with the renderer's id. The mark decides
// whether a later request copies again, so callers have to keep the material they were given.
TEST_F(ShaderObjectTest, RenderersGetTheirOwnNamedMaterialCopies)
{
    Shader* lit = Make();
    ASSERT_TRUE(lit->SetScript(kLit, false));
    ::Material* shared = MakeMaterial();
    shared->SetName("Paint");
    shared->SetShader(lit);
    shared->SetFloat(ShaderPropertyID("_Glossiness"), 0.25f);
    // A value only the drawing values hold (the shader does not declare it) is copied too.
    shared->SetColor(ShaderPropertyID("_UndeclaredTint"), Shaders::Vector4f{0.5f, 0.25f, 1, 1});

    ::Material* mine = ::Material::GetInstantiatedMaterial(shared, 77, true);
    ASSERT_NE(shared, mine);
    m_Created.push_back(mine->GetInstanceID());
    // The copy's name is the source's with " (Instance)" added.
    EXPECT_STREQ("Paint (Instance)", mine->GetName());
    EXPECT_EQ(lit, mine->GetShader());
    EXPECT_EQ(77, mine->GetOwnerRendererID());
    EXPECT_EQ(0.25f, mine->GetFloat(ShaderPropertyID("_Glossiness")));
    EXPECT_EQ((Shaders::Vector4f{0.5f, 0.25f, 1, 1}), mine->GetColor(ShaderPropertyID("_UndeclaredTint")));
    // The material already belongs to renderer 77, so it is returned as it is and not copied a
    // second time.
    EXPECT_EQ(mine, ::Material::GetInstantiatedMaterial(mine, 77, true));
    ::Material* again = ::Material::GetInstantiatedMaterial(shared, 77, true);
    m_Created.push_back(again->GetInstanceID());
    // Asking with the shared source again makes another copy: earlier copies are not remembered by
    // their source.
    EXPECT_NE(mine, again);

    // The player always runs in play mode: copies made there are not reported.
    ASSERT_TRUE(GetRuntimeModeFlag());
    ::Material* played = ::Material::GetInstantiatedMaterial(shared, 78, false);
    m_Created.push_back(played->GetInstanceID());
    EXPECT_EQ(0, LogCount("Instantiating material"));

    // The copy is independent of its source.
    mine->SetFloat(ShaderPropertyID("_Glossiness"), 1);
    EXPECT_EQ(0.25f, shared->GetFloat(ShaderPropertyID("_Glossiness")));
}

// Covers the saved maps on their own and then their relation to the drawing values in linear
// colour space, where the two differ.
TEST_F(ShaderObjectTest, SavedEntriesAreAddedOnDemandListedByNameAndColoursStayInGammaSpace)
{
    ZavelPropertySheet saved;
    const FastPropertyName shininess = ShaderPropertyID("_ShininessZ"), dst = ShaderPropertyID("_DstBlendZ"),
                           cutoff = ShaderPropertyID("_CutoffZ");
    // Returns a reference to the entry and creates it first if needed, so it can be assigned to
    // directly. A fresh float is 0, a fresh texture entry has scale 1 and no texture.
    saved.GetOrAddFloat(shininess) = 1;
    saved.GetOrAddFloat(dst) = 2;
    EXPECT_EQ(saved.GetOrAddFloat(cutoff), 0.0f);
    EXPECT_EQ(saved.GetOrAddFloat(dst), 2.0f) << "an existing entry is returned as it is";
    saved.GetOrAddColor(ShaderPropertyID("_TintZ")) = Shaders::Vector4f{0.5f, 0.5f, 0.5f, 1};
    const ZavelTexEnv& fresh = saved.GetOrAddTexEnv(ShaderPropertyID("_DetailZ"));
    EXPECT_EQ(fresh.scale[0], 1.0f);
    EXPECT_EQ(fresh.texture.GetInstanceID(), 0);
    std::vector<std::string> order;
    // The three names were looked up in the opposite of alphabetical order, so a listing by id
    // would come out reversed.
    for (const auto& [id, v] : saved.GetSortedFloats())
        order.push_back(FastPropertyName::LookupName(id));
    EXPECT_EQ(order, (std::vector<std::string>{"_CutoffZ", "_DstBlendZ", "_ShininessZ"}));
    EXPECT_EQ(saved.GetSortedColors().size(), 1u);
    EXPECT_EQ(saved.GetSortedTexEnvs().size(), 1u);

    // In linear space the sheet holds linear values, the saved maps and getters gamma ones.
    Shaders::SetColorSpaceQuery([] { return 1; });
    Shader* s = Make();
    ASSERT_TRUE(s->SetScript("Shader \"Obj/Grey\" { Properties { _Grey (\"g\", Color) = (0.5, 0.5, 0.5, 1) } SubShader { Pass { Program \"vp\" { SubProgram \"gles3 \" { \"v\" } } } } }", false));
    ::Material* m = MakeMaterial();
    m->SetShader(s);
    Shaders::Material& core = m->GetCore();
    EXPECT_NEAR(m->GetSavedProperties().colors.at(ShaderPropertyID("_Grey")).x, 0.5f, 1e-5f);
    EXPECT_NEAR(m->GetColor(ShaderPropertyID("_Grey")).x, 0.5f, 1e-5f);
    // Hands out a reference that the caller has to give back with Release, using the same memory
    // label.
    Shaders::SharedMaterialData* drawn = core.AcquireSharedMaterialDataForRender();
    const int pos = drawn->properties.FindPosition(Shaders::kShaderPropVector, ShaderPropertyID("_Grey"));
    EXPECT_GE(pos, 0);
    // A plain if after a non-fatal check: a fatal one would leave the test here and skip the
    // Release below.
    if (pos >= 0)
    {
        // Gamma 0.5 in linear space is ((0.5 + 0.055) / 1.055) ^ 2.4, about 0.2140.
        EXPECT_NEAR(drawn->properties.GetFloatData(drawn->properties.OffsetAt(pos))[0], 0.2140411f, 1e-4f);
    }
    drawn->Release(kMemMaterial);
    m->SetColor(ShaderPropertyID("_Grey"), Shaders::Vector4f{0.25f, 0.25f, 0.25f, 1});
    EXPECT_NEAR(m->GetColor(ShaderPropertyID("_Grey")).y, 0.25f, 1e-5f);
    // Compared exactly, unlike the getter above: the saved map keeps the colour as it was given,
    // while the getter's value has been to linear space and back.
    EXPECT_EQ(m->GetSavedProperties().colors.at(ShaderPropertyID("_Grey")).y, 0.25f);
}

// Saved values reach a sheet only under the kind the sheet holds; a texture that cannot be
// found sets none but keeps its scale and offset.
TEST_F(ShaderObjectTest, SavedValuesApplyOnlyUnderTheirKindAndKeepScaleOffsetWithoutATexture)
{
    const FastPropertyName value = ShaderPropertyID("_ValueK"), tex = ShaderPropertyID("_TexK");
    ZavelPropertySheet saved;
    // The same property id is saved as a float and as a colour, as happens when a property changed
    // its kind. The sheet knows it as a float only.
    saved.GetOrAddFloat(value) = 1.0f;
    saved.GetOrAddColor(value) = Shaders::Vector4f{5, 5, 5, 5}; // the shader's is a float
    ZavelTexEnv& env = saved.GetOrAddTexEnv(tex);
    // The id is not that of a live object, so the reference cannot be resolved when the values are
    // applied.
    env.texture = PPtr<Texture>(987654); // nothing has this id
    env.scale[0] = 2, env.scale[1] = 3, env.offset[0] = 0.5f, env.offset[1] = 0.25f;
    Shaders::ShaderPropertySheet sheet(kMemMaterial);
    sheet.SetFloat(value, false, 0.25f);
    Shaders::TexEnv record;
    // A texture id that is there beforehand, to show that the unresolved reference clears it to 0
    // and does not leave the old texture in place.
    record.textureID = 7;
    sheet.AddTextureProperty(tex, record);
    saved.ApplyToSheet(sheet);
    EXPECT_EQ(sheet.GetFloatAt(sheet.FindPosition(Shaders::kShaderPropFloat, value)), 1.0f);
    // FindPosition answers a negative number for a property the sheet does not have under this
    // kind.
    EXPECT_LT(sheet.FindPosition(Shaders::kShaderPropVector, value), 0) << "the colour was not added";
    ASSERT_NE(sheet.GetTexEnv(tex), nullptr);
    EXPECT_EQ(sheet.GetTexEnv(tex)->textureID, 0);
    const std::string st = std::string("_TexK") + "_ST";
    // Scale and offset arrive in the vector named "_TexK_ST" in the order scale x, scale y, offset
    // x, offset y, even though no texture was set.
    const Shaders::Vector4f so = sheet.GetVectorAt(sheet.FindPosition(Shaders::kShaderPropVector, ShaderPropertyID(st.c_str())));
    EXPECT_EQ((std::vector<float>{so.x, so.y, so.z, so.w}), (std::vector<float>{2, 3, 0.5f, 0.25f}));
}

// Goes through the material operations scripts rely on: keywords, tags, queue, copying and
// blending. Keyword changes have to reach the saved string and the drawing state alike.
TEST_F(ShaderObjectTest, MaterialKeywordsTagsCopiesAndBlends)
{
    Shader* s = Make();
    ASSERT_TRUE(s->SetScript("Shader \"Obj/K\" { Properties { _V (\"v\", Float) = 1 } SubShader { Tags { \"RenderType\" = \"Opaque\" } Pass { Program \"vp\" { SubProgram \"gles3 \" { \"v\" } } } } }", false));
    ::Material* m = ::Material::CreateMaterial(s, 0);
    m_Created.push_back(m->GetInstanceID());
    // A material created from a shader takes the shader's name.
    EXPECT_STREQ(m->GetName(), "Obj/K");
    m->EnableKeyword("KW_B");
    m->EnableKeyword("KW_A");
    m->EnableKeyword("KW_A");
    // Enabling KW_A a second time adds nothing, so two keywords are listed, not three.
    EXPECT_EQ(m->GetShaderKeywords().size(), 2u);
    EXPECT_TRUE(m->GetCore().GetKeywords().IsEnabled(ShaderKeywordMap::GetOrCreate("KW_A")));
    m->DisableKeyword("KW_B");
    EXPECT_EQ(m->GetShaderKeywords(), std::vector<std::string>{"KW_A"});
    EXPECT_EQ(m->GetKeywordString(), "KW_A");
    // Replaces the whole set: KW_A is gone from the drawing state too, not just joined by the new
    // ones.
    m->SetShaderKeywords({"KW_C", "KW_D"});
    EXPECT_EQ(m->GetShaderKeywords(), (std::vector<std::string>{"KW_C", "KW_D"}));
    EXPECT_FALSE(m->GetCore().GetKeywords().IsEnabled(ShaderKeywordMap::GetOrCreate("KW_A")));

    // The tag is found in the shader because the second argument allows it; without a find the
    // last argument is returned.
    EXPECT_EQ(m->GetTag("RenderType", true, "none"), "Opaque");
    EXPECT_EQ(m->GetOwnTagValue(Quarnelle::TagRegistry::GetID("RenderType")), -1) << "the shader's tag is not the material's own";
    EXPECT_EQ(m->GetTag("Missing", false, "none"), "none");
    m->SetCustomRenderQueue(2100);
    EXPECT_EQ(m->GetActualRenderQueue(), 2100);

    // A copy carries the source's values, not the shader's defaults.
    m->SetFloat(ShaderPropertyID("_V"), 5);
    ::Material* copy = ::Material::CreateMaterialCopy(*m, 0);
    m_Created.push_back(copy->GetInstanceID());
    EXPECT_EQ(copy->GetFloat(ShaderPropertyID("_V")), 5.0f);
    EXPECT_EQ(copy->GetShaderKeywords(), (std::vector<std::string>{"KW_C", "KW_D"}));
    EXPECT_EQ(copy->GetActualRenderQueue(), 2100);

    ::Material* low = ::Material::CreateMaterial(s, 0);
    m_Created.push_back(low->GetInstanceID());
    low->SetFloat(ShaderPropertyID("_V"), 1);
    copy->Lerp(*low, *m, 0.5f);
    // Halfway between 1 and 5: 1 + (5 - 1) * 0.5 = 3. The copy's own value of 5 does not enter
    // into it.
    EXPECT_EQ(copy->GetFloat(ShaderPropertyID("_V")), 3.0f);
    copy->Lerp(*low, *m, 7.0f);
    // A factor of 7 is taken as 1 and gives the second material's value; unclamped it would be 1 +
    // 4 * 7 = 29.
    EXPECT_EQ(copy->GetFloat(ShaderPropertyID("_V")), 5.0f) << "the factor is clamped";
}

// A material takes another's values (saved and drawing ones, a value set only on the drawing
// sheet included), keywords, queue and tags, and keeps its own shader; it reports its shader and
// saved textures as what it keeps alive.
TEST_F(ShaderObjectTest, MaterialsCopyAnothersPropertiesAndReportTheirDependencies)
{
    Shader* s = Make();
    ASSERT_TRUE(s->SetScript("Shader \"Obj/Copy\" { Properties { _V (\"v\", Float) = 1 _C (\"c\", Color) = (1, 1, 1, 1) "
                             "_T (\"t\", 2D) = \"white\" {} } SubShader { Pass { Program \"vp\" { SubProgram \"gles3 \" { \"v\" } } } } }", false));
    ::Material* source = ::Material::CreateMaterial(s, 0);
    ::Material* target = ::Material::CreateMaterial(s, 0);
    m_Created.push_back(source->GetInstanceID());
    m_Created.push_back(target->GetInstanceID());
    source->SetFloat(ShaderPropertyID("_V"), 4);
    source->SetColor(ShaderPropertyID("_C"), Shaders::Vector4f{0, 0.5f, 1, 1});
    // Not declared by the shader, so it exists only among the drawing values. A copy made from the
    // saved maps alone would lose it.
    source->SetColor(ShaderPropertyID("_Undeclared"), Shaders::Vector4f{3, 3, 3, 3});
    source->EnableKeyword("KW_COPY");
    source->SetCustomRenderQueue(2450);

    target->CopyPropertiesFromMaterial(*source);
    EXPECT_EQ(target->GetFloat(ShaderPropertyID("_V")), 4.0f);
    EXPECT_EQ(target->GetColor(ShaderPropertyID("_C")), (Shaders::Vector4f{0, 0.5f, 1, 1}));
    EXPECT_EQ(target->GetColor(ShaderPropertyID("_Undeclared")), (Shaders::Vector4f{3, 3, 3, 3}));
    // Checked on the saved side as well, because the getter above reads the drawing values only.
    EXPECT_EQ(target->GetSavedProperties().floats.at(ShaderPropertyID("_V")), 4.0f);
    EXPECT_EQ(target->GetShaderKeywords(), std::vector<std::string>{"KW_COPY"});
    EXPECT_EQ(target->GetActualRenderQueue(), 2450);
    EXPECT_EQ(target->GetShader(), s);
    // Later changes to the source stay there.
    source->SetFloat(ShaderPropertyID("_V"), 9);
    EXPECT_EQ(target->GetFloat(ShaderPropertyID("_V")), 4.0f);

    std::vector<InstanceID> marked;
    // Nothing lives under this id. Dependencies are reported as ids, so the texture does not have
    // to be loaded to be marked.
    target->GetSavedProperties().texEnvs[ShaderPropertyID("_T")].texture = PPtr<Texture>(InstanceID(4242));
    target->MarkDependencies([&marked](InstanceID id) { marked.push_back(id); });
    // The shader is reported first and the saved texture after it.
    EXPECT_EQ(marked, (std::vector<InstanceID>{s->GetInstanceID(), 4242}));
}

void RegisterShadersInternalCalls();

// Renderer slots without a material share one that is created on first request and hidden from the
// user. Releasing the default material frees this one as well.
TEST_F(ShaderObjectTest, EmptyRendererSlotsShareOneHiddenMaterialWithoutAShader)
{
    ::Material* missing = ::Material::GetMissingSlotMaterial();
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing, ::Material::GetMissingSlotMaterial());
    EXPECT_EQ(missing->GetHideFlags() & 61, 61);
    // No error shader has been created in this test, so there is nothing for the material to
    // answer in place of its missing shader.
    EXPECT_EQ(missing->GetShader(), nullptr);
    // The id is kept because the pointer may not be used once the material has been released.
    const InstanceID id = missing->GetInstanceID();
    ::Material::ReleaseDefaultMaterial();
    EXPECT_EQ(Object::FindLiveObjectLocked(id), nullptr);
}

// Calls the registered functions the way managed code does: looked up by name, cast to their
// signature and given managed objects. The runtime must be initialised, the thread attached and
// the calls registered before the first lookup.
TEST_F(ShaderObjectTest, ManagedCallsReachShadersAndMaterials)
{
    Vantix::InitializeCore();
    Vantix::AttachCurrentThread();
    RegisterShadersInternalCalls();
    // Returns the bare address. The cast at the place of the call has to repeat the registered
    // function's signature exactly, because nothing checks it.
    auto call = [](const char* name) {
        const void* f = Vantix::LookupInternalCall(name);
        EXPECT_NE(f, nullptr) << name;
        return const_cast<void*>(f);
    };
    auto str = [](const char* s) { return reinterpret_cast<RtObject*>(Scripting::NewString(s)); };

    auto propertyToID = reinterpret_cast<int32_t (*)(RtObject*)>(call("ZavelEngine.Shader::PropertyToID"));
    // A null name gives -1, whereas the empty string is a name like others and gets a valid id of
    // 0 or more.
    EXPECT_EQ(propertyToID(nullptr), -1);
    EXPECT_EQ(propertyToID(str("_BindingColour")), ShaderPropertyID("_BindingColour").index);
    EXPECT_EQ(propertyToID(str("")), ShaderPropertyID("").index);
    EXPECT_GE(propertyToID(str("")), 0);

    // The managed self of an engine object: its wrapper's cached native pointer.
    Shader* s = Make();
    ASSERT_TRUE(s->SetScript("Shader \"Obj/Bound\" { Properties { _C (\"c\", Color) = (1, 1, 1, 1) _F (\"f\", Float) = 2 }"
                             " SubShader { LOD 300 Pass { Program \"vp\" { SubProgram \"gles3 \" { \"v\" } } } } SubShader { Pass { Program \"vp\" { SubProgram \"gles3 \" { \"v\" } } } Pass { Program \"vp\" { SubProgram \"gles3 \" { \"v\" } } } } }", false));
    ::Material* m = ::Material::CreateMaterial(s, 0);
    m_Created.push_back(m->GetInstanceID());
    alignas(8) unsigned char shaderSelf[32] = {}, materialSelf[32] = {};
    // The pointers are converted to Object* first and then copied as bytes, so the stored value is
    // the base pointer and not one of the derived type.
    Object* native[2] = {s, m};
    std::memcpy(shaderSelf + Scripting::kWrapperCachedPtrOffset, &native[0], sizeof(void*));
    std::memcpy(materialSelf + Scripting::kWrapperCachedPtrOffset, &native[1], sizeof(void*));
    auto* shaderObj = reinterpret_cast<RtObject*>(shaderSelf);
    auto* self = reinterpret_cast<RtObject*>(materialSelf);

    reinterpret_cast<void (*)(RtObject*, int32_t)>(call("ZavelEngine.Shader::set_maximumLOD"))(shaderObj, 200);
    // A limit of 200 rules out the first subshader with its 300, so the second is active, and its
    // two passes are what the material's pass count reports next.
    EXPECT_EQ(s->GetActiveSubShaderIndex(), 1);
    EXPECT_EQ(reinterpret_cast<int32_t (*)(RtObject*)>(call("ZavelEngine.Material::get_passCount"))(self), 2);

    reinterpret_cast<void (*)(RtObject*, RtObject*, float)>(call("ZavelEngine.Material::SetFloat"))(self, str("_F"), 6);
    EXPECT_EQ(reinterpret_cast<float (*)(RtObject*, RtObject*)>(call("ZavelEngine.Material::GetFloat"))(self, str("_F")), 6.0f);
    // Booleans cross this boundary as 32-bit integers, hence the comparison with 0.
    EXPECT_EQ(reinterpret_cast<int32_t (*)(RtObject*, RtObject*)>(call("ZavelEngine.Material::HasProperty"))(self, str("_Nope")), 0);
    const float colour[4] = {0.25f, 0.5f, 0.75f, 1};
    // Colours are passed by pointer to four floats, for the setter and for the getter alike.
    reinterpret_cast<void (*)(RtObject*, RtObject*, const float*)>(call("ZavelEngine.Material::INTERNAL_CALL_SetColor"))(self, str("_C"), colour);
    float back[4] = {};
    reinterpret_cast<void (*)(RtObject*, RtObject*, float*)>(call("ZavelEngine.Material::INTERNAL_CALL_GetColor"))(self, str("_C"), back);
    EXPECT_EQ(back[2], 0.75f);

    reinterpret_cast<void (*)(RtObject*, RtObject*)>(call("ZavelEngine.Material::EnableKeyword"))(self, str("KW_BOUND"));
    auto* names = reinterpret_cast<ScriptingArrayPtr>(
        reinterpret_cast<RtObject* (*)(RtObject*)>(call("ZavelEngine.Material::get_shaderKeywords"))(self));
    ASSERT_EQ(Scripting::GetArrayLengthNoCheck(names), 1u);
    EXPECT_EQ(Scripting::StringToUTF8(reinterpret_cast<ScriptingStringPtr>(Scripting::GetArrayElementRef(names, 0))), "KW_BOUND");
    // A null array stands for no keywords and clears the set; it does not raise as a null self
    // does.
    reinterpret_cast<void (*)(RtObject*, RtObject*)>(call("ZavelEngine.Material::set_shaderKeywords"))(self, nullptr);
    EXPECT_TRUE(m->GetShaderKeywords().empty());

    reinterpret_cast<void (*)(RtObject*, int32_t)>(call("ZavelEngine.Material::set_renderQueue"))(self, 2500);
    EXPECT_EQ(reinterpret_cast<int32_t (*)(RtObject*)>(call("ZavelEngine.Material::get_renderQueue"))(self), 2500);
    auto getTag = reinterpret_cast<RtObject* (*)(RtObject*, RtObject*, int32_t, RtObject*)>(call("ZavelEngine.Material::GetTag"));
    // Neither the shader nor the material has a "Queue" tag, so the given default comes back, even
    // though a custom queue was set just before.
    EXPECT_EQ(Scripting::StringToUTF8(reinterpret_cast<ScriptingStringPtr>(getTag(self, str("Queue"), 1, str("none")))), "none");
    // A null self raises before anything is touched.
    bool raised = false;
    try
    {
        reinterpret_cast<int32_t (*)(RtObject*)>(call("ZavelEngine.Material::get_passCount"))(nullptr);
    }
    catch (const Vantix::ManagedException&)
    {
        raised = true;
    }
    EXPECT_TRUE(raised);
    // A material of no shader, or a copy of no material, is refused as a null self is, and
    // nothing is made.
    auto materialCount = [] {
        dynamic_array<Object*> all(kMemTempAlloc);
        Object::FindAllObjectsOfClass(::Material::kClassID, all, false);
        return all.size();
    };
    // Counted before the refused calls, so that a material created and then abandoned on the way
    // to the exception would be noticed.
    const size_t materialsBefore = materialCount();
    for (const char* constructor : {"ZavelEngine.Material::Internal_CreateWithShader", "ZavelEngine.Material::Internal_CreateWithMaterial"})
    {
        // A zeroed self, as for a managed object whose native part has not been created yet.
        alignas(8) unsigned char self[32] = {};
        try
        {
            reinterpret_cast<void (*)(RtObject*, RtObject*)>(call(constructor))(reinterpret_cast<RtObject*>(self), nullptr);
            // Reached only when the call returned normally, which is the failure being tested for.
            ADD_FAILURE() << constructor << " made a material of nothing";
        }
        catch (const Vantix::ManagedException& e)
        {
            EXPECT_TRUE(e.Is<System::NullReferenceException>()) << constructor;
            EXPECT_EQ(e.Message(), "") << constructor;
        }
    }
    EXPECT_EQ(materialCount(), materialsBefore);
}

// The lift of the global limit is armed by the shutdown release and used up by the first shader
// created after it. Repeated graphics start-ups must therefore not undo a limit that was set in
// between.
TEST_F(ShaderObjectTest, TheGlobalLODLimitIsLiftedOnceAfterEachStartUp)
{
    // Shutdown arms the lift; the first shader made without a default runtime performs it.
    Shader::ReleaseDefaultRuntime();
    ASSERT_EQ(nullptr, Shader::GetDefaultRuntime());
    Shader::SetGlobalMaximumLOD(300);
    // There is no default runtime at this point, so creating this shader performs the lift and the
    // 300 set just before is gone.
    Make();
    EXPECT_EQ(2147483647, Shader::GetGlobalMaximumLOD());
    // A limit set after that survives later shaders and later graphics start-ups of this run.
    Shader::SetGlobalMaximumLOD(300);
    Make();
    // The lift has been used up, so this call changes nothing and the limit stays at 300.
    Quarnelle::RuntimeShader::ResetGlobalMaximumLOD();
    EXPECT_EQ(300, Shader::GetGlobalMaximumLOD());
    // Arms the lift again, so the same call now takes the limit back to its largest value.
    Quarnelle::ClearCurrentShaderName();
    Quarnelle::RuntimeShader::ResetGlobalMaximumLOD();
    EXPECT_EQ(2147483647, Shader::GetGlobalMaximumLOD());
}

// The memory a material reports follows its built drawing values: none while they are cleared,
// more than a bare sheet once they exist, and none again after the next clear.
TEST_F(ShaderObjectTest, AMaterialCountsItsBuiltValuesOnlyWhileTheyAreBuilt)
{
    Shader* s = Make();
    ASSERT_TRUE(s->SetScript("Shader \"Obj/Mem\" { Properties { _Color (\"c\", Color) = (1, 1, 1, 1) } SubShader { Pass { Program \"vp\" { SubProgram \"gles3 \" { \"v\" } } } } }", false));
    ::Material* m = MakeMaterial();
    m->SetShader(s);
    m->ClearBuiltProperties();
    EXPECT_EQ(0u, m->GetExtraMemoryUsage());
    // The returned colour is not needed; a getter is simply the shortest way to have the values
    // built.
    m->GetColor(ShaderPropertyID("_Color")); // builds them
    const size_t built = m->GetExtraMemoryUsage();
    EXPECT_GT(built, sizeof(Shaders::ShaderPropertySheet));
    m->ClearBuiltProperties();
    EXPECT_EQ(0u, m->GetExtraMemoryUsage());
}

// A material whose shader is gone, or that never had one, answers the error shader, and keeps
// what it stored: its new copies and its file name no shader of their own.
TEST_F(ShaderObjectTest, AMaterialWithoutAShaderAnswersTheErrorShaderAndKeepsItsOwnReference)
{
    ::Material* none = MakeMaterial();
    Shader* lit = Make();
    ASSERT_TRUE(lit->SetScript(kLit, false));
    ::Material* orphan = MakeMaterial();
    orphan->SetShader(lit);
    // Taken while the shader is still alive, to check later that the material kept the reference
    // to it.
    const InstanceID litID = lit->GetInstanceID();
    lit->CleanupBeforeDelete();
    Object::DestroyAndFree(lit);
    EXPECT_EQ(nullptr, orphan->GetShader()); // no error shader loaded: nothing to answer

    FixedIDProvider provider;
    SetPersistentObjectProvider(&provider);
    GetBuiltinResourceManager().Initialize();
    // Creates the error shader only now, after the material has lost its own, so the answers
    // before and after can be compared.
    Shader* error = Make(GetBuiltinResourceManager().Find(Shader::kClassID, "Internal-ErrorShader.shader"));
    error->SetScript(Shaders::GetBuiltinShaderText("Internal-ErrorShader.shader"), false);
    ASSERT_EQ(error, Shader::GetErrorShader());

    EXPECT_EQ(error, orphan->GetShader());
    // GetShader substitutes the error shader in its answer only. The stored id is still that of
    // the destroyed shader, so the original reference is not lost when the material is saved.
    EXPECT_EQ(litID, orphan->GetShaderInstanceID());
    EXPECT_EQ(error, none->GetShader());
    EXPECT_EQ(0, none->GetShaderInstanceID());
    // A new material and a copy of one without a shader store none.
    ::Material* fresh = MakeMaterial();
    EXPECT_EQ(0, fresh->GetShaderInstanceID());
    ::Material* copy = ::Material::CreateMaterialCopy(*none, 0);
    ASSERT_NE(nullptr, copy);
    m_Created.push_back(copy->GetInstanceID());
    // The copy takes the source's stored reference, which is empty, and not the shader the source
    // answers with.
    EXPECT_EQ(0, copy->GetShaderInstanceID());
    EXPECT_EQ(error, copy->GetShader());
    SetPersistentObjectProvider(nullptr);
}

// The way an object is created decides when it is ready. One made in code never gets an
// activation, so it has to look up the default runtime's passes itself; one made for loading
// leaves that until its data is in.
TEST_F(ShaderObjectTest, AShaderMadeInCodeStartsReadyOnTheDefaultRuntimeAndOneMadeForLoadingWaits)
{
    FixedIDProvider provider;
    SetPersistentObjectProvider(&provider);
    GetBuiltinResourceManager().Initialize();
    const InstanceID errorID = GetBuiltinResourceManager().Find(Shader::kClassID, "Internal-ErrorShader.shader");
    ASSERT_NE(0, errorID);
    Shader* error = Make(errorID);
    // The error shader gets a text of its own here, with the shadow caster as pass 1, so that a
    // found caster has an index different from the default of 0.
    ASSERT_TRUE(error->SetScript("Shader \"Obj/Fallback\" { SubShader { Pass { Program \"vp\" { SubProgram \"gles3 \" { \"v\" } } } Pass { Tags { \"LightMode\" = \"ShadowCaster\" } Program \"vp\" { SubProgram \"gles3 \" { \"v\" } } } } }", false));
    ASSERT_EQ(error, Shader::GetErrorShader());
    ASSERT_EQ(error->GetRuntime(), Shader::GetDefaultRuntime());

    // Made in code: the default runtime's passes are found at once.
    Shader* made = Make();
    EXPECT_EQ(Shader::GetDefaultRuntime(), made->GetRuntime());
    ASSERT_NE(nullptr, made->GetShadowCasterPass());
    EXPECT_EQ(1, made->GetShadowCasterPassIndex());

    // Made for loading: nothing is looked up until its data has been read.
    auto* loading = static_cast<Shader*>(ClassRegistry::CreateObject(Shader::kClassID, 0, kMemBaseObject, kCreateObjectFromNonMainThread));
    ASSERT_NE(nullptr, loading);
    m_Created.push_back(loading->GetInstanceID());
    EXPECT_EQ(nullptr, loading->GetShadowCasterPass());
    SetPersistentObjectProvider(nullptr);
}

// A pass's soft-vegetation requirement is taken from its "RequireOptions" tag, whatever the case
// of its value, and kept with the pass.
TEST_F(ShaderObjectTest, PassesKeepTheirSoftVegetationRequirement)
{
    const std::string program = " Program \"vp\" { SubProgram \"gles3 \" { \"void main() {}\" } }";
    Shader* shader = Make();
    // Four passes: the tag as usual, the tag and its value in other letter cases, another value,
    // and no tag. Only the first two require soft vegetation.
    ASSERT_TRUE(shader->SetScript("Shader \"Obj/Soft\" { SubShader {"
                                  " Pass { Tags { \"RequireOptions\" = \"SoftVegetation\" }" + program + " }"
                                  " Pass { Tags { \"REQUIREOPTIONS\" = \"softvegetation\" }" + program + " }"
                                  " Pass { Tags { \"RequireOptions\" = \"Other\" }" + program + " }"
                                  " Pass {" + program + " } } }",
                                  false));
    // A reference into the shader's runtime, so it must not be used after the Destroy at the end.
    const auto& passes = shader->GetRuntime()->GetSubShader(0).passes;
    ASSERT_EQ(4u, passes.size());
    const bool expected[4] = {true, true, false, false};
    for (size_t i = 0; i < 4; ++i)
    {
        // The flag stored with the pass and the function that works it out are both checked, so
        // the two cannot drift apart unnoticed.
        EXPECT_EQ(expected[i], passes[i]->softVegetation) << i;
        EXPECT_EQ(expected[i], Quarnelle::PassRequiresSoftVegetation(*passes[i])) << i;
    }
    Destroy(shader);
}
