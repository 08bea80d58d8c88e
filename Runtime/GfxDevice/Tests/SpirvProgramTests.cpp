// The SPIR-V side of programs for the Vulkan device: the compiler's interface locations, the
// stored form and the reflection of a program's bindings.
#include "Runtime/GfxDevice/Vulkan/SpirvProgram.h"
#include "Runtime/GfxDevice/Vulkan/SpirvProgramStore.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>

namespace
{
    // The vertex stage declares uv before t and the fragment stage declares t before uv, so a
    // match by position would cross them. _Unread is declared and not sampled, and _Tint is an
    // array of which one element is read. The location test and the reflection test both count on
    // these details, so an edit here changes their expected numbers.
    const char* kProgram =
        "#ifdef VERTEX\n#version 300 es\nin vec4 in_POSITION0;\nin vec2 in_TEXCOORD0;\nin vec4 in_TANGENT0;\nout vec2 uv;\nout vec4 t;\n"
        "uniform mat4 glstate_matrix_mvp;\nuniform vec4 _MainTex_ST;\n"
        "void main() { gl_Position = glstate_matrix_mvp * in_POSITION0; uv = in_TEXCOORD0 * _MainTex_ST.xy; t = in_TANGENT0; }\n#endif\n"
        "#ifdef FRAGMENT\n#version 300 es\nprecision mediump float;\nin vec4 t;\nin vec2 uv;\nuniform sampler2D _MainTex;\n"
        "uniform samplerCube _Cube;\nuniform sampler2D _Unread;\nuniform vec4 _Tint[2];\nout vec4 color;\n"
        "void main() { color = texture(_MainTex, uv) * _Tint[1] + texture(_Cube, t.xyz); }\n#endif\n";

    // The stored form written from its table by hand: "ZSPV", version 1, two modules of five
    // words each (a SPIR-V header: magic, version 1.0, generator, bound, schema).
    const uint8_t kStoredFixture[] = {
        'Z', 'S', 'P', 'V', 1, 0, 0, 0, 5, 0, 0, 0, 5, 0, 0, 0,
        0x03, 0x02, 0x23, 0x07, 0x00, 0x00, 0x01, 0x00, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0,
        0x03, 0x02, 0x23, 0x07, 0x00, 0x00, 0x01, 0x00, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0,
    };

    // A program store written by hand: "ZSPS", version 1, one entry for the one-byte text "a"
    // (its FNV-1a hash 0xaf63dc4c8601ec8c, length 1, the blob at byte 32, 56 bytes), then the
    // stored program above.
    std::vector<uint8_t> StoreFixture()
    {
        // Twelve header bytes (magic, version, entry count) and one entry of twenty: eight of
        // hash, then length, blob offset and blob size at four each, low byte first. 12 + 20 = 32
        // is therefore both the end of the table and the blob offset the entry gives.
        const uint8_t head[32] = {
            'Z', 'S', 'P', 'S', 1, 0, 0, 0, 1, 0, 0, 0,
            0x8c, 0xec, 0x01, 0x86, 0x4c, 0xdc, 0x63, 0xaf, 1, 0, 0, 0, 32, 0, 0, 0, 56, 0, 0, 0,
        };
        // 32 + 56 gives 88 bytes. The malformed-store test works out its offsets and cuts from
        // that total, so the size may not change without its table of cases.
        std::vector<uint8_t> bytes(sizeof(head) + sizeof(kStoredFixture));
        memcpy(bytes.data(), head, sizeof(head));
        memcpy(bytes.data() + sizeof(head), kStoredFixture, sizeof(kStoredFixture));
        return bytes;
    }
}

// Looks only at the text PrepareStageSources returns for each stage, so a wrong location shows
// here by name before a compiler has to deal with it.
TEST(SpirvProgram, VaryingsAreMatchedByNameAndAttributesKeepTheirTableLocations)
{
    std::string vs, fs, error;
    ASSERT_TRUE(spirv::PrepareStageSources(kProgram, vs, fs, error)) << error;
    // The fragment stage declares its inputs in another order than the vertex stage writes them.
    EXPECT_NE(vs.find("layout(location = 0) out vec2 uv"), std::string::npos) << vs;
    // uv is the second input the fragment stage declares, yet it takes location 0, the place the
    // vertex stage gave it. Numbered by its own order it would get 1 and read the data of t.
    EXPECT_NE(fs.find("layout(location = 0) in vec2 uv"), std::string::npos) << fs;
    EXPECT_NE(fs.find("layout(location = 1) in vec4 t"), std::string::npos) << fs;
    // in_TEXCOORD0 is the second attribute in the text and still lands on 3: an attribute's
    // location comes from a table, not from the order of declaration.
    EXPECT_NE(vs.find("layout(location = 3) in vec2 in_TEXCOORD0"), std::string::npos) << vs;
    // The tangent takes the first texture-coordinate location the program leaves free.
    EXPECT_NE(vs.find("layout(location = 5) in vec4 in_TANGENT0"), std::string::npos) << vs;
    // The input says 300 es. GLSL ES takes layout locations on the varyings between two stages
    // only from 3.10 on, so the version line has to be raised along with them.
    EXPECT_NE(vs.find("#version 310 es"), std::string::npos);

    const char* unmatched = "#ifdef VERTEX\nvoid main() { gl_Position = vec4(0.0); }\n#endif\n"
                            "#ifdef FRAGMENT\nprecision mediump float;\nin vec4 missing;\nout vec4 c;\nvoid main() { c = missing; }\n#endif\n";
    // The same strings are passed again after the successful call, so error has to be filled by
    // this one. The fragment input has no vertex output of its name, and the message has to quote
    // that name.
    EXPECT_FALSE(spirv::PrepareStageSources(unmatched, vs, fs, error));
    EXPECT_NE(error.find("'missing'"), std::string::npos) << error;
}

// Goes from GLSL to modules to reflection, so the expected values depend on the compile step as
// well as on the reader of the modules. Both steps share the error string, and each is asserted
// because the next one needs its result.
TEST(SpirvProgram, ACompiledProgramReflectsItsBlockSamplersAndInputs)
{
    spirv::ProgramModules modules;
    std::string error;
    ASSERT_TRUE(spirv::CompileGlslProgram(kProgram, modules, error)) << error;
    spirv::Reflection r;
    ASSERT_TRUE(spirv::ReflectProgram(modules, r, error)) << error;
    // glstate_matrix_mvp and _MainTex_ST come from the vertex stage and _Tint from the fragment
    // stage. The assertion stops the test before blocks[0] is read from an empty list.
    ASSERT_EQ(r.blocks.size(), 1u) << "the loose uniforms of both stages share one block";
    const spirv::Block& b = r.blocks[0];
    EXPECT_EQ(b.binding, spirv::kDefaultBlockBinding);
    // Members are looked up by name, so their order in the block is free to change. The pointers
    // refer into r and hold only as long as r is left alone.
    const spirv::BlockMember* mvp = nullptr;
    const spirv::BlockMember* tint = nullptr;
    for (const spirv::BlockMember& m : b.members)
    {
        if (m.name == "glstate_matrix_mvp")
            mvp = &m;
        if (m.name == "_Tint")
            tint = &m;
    }
    ASSERT_NE(mvp, nullptr);
    EXPECT_EQ(mvp->columns, 4);
    EXPECT_EQ(mvp->components, 4);
    ASSERT_NE(tint, nullptr);
    EXPECT_EQ(tint->arraySize, 2);
    EXPECT_EQ(tint->arrayStride, 16u);
    // Two elements at a stride of 16 take 32 bytes, so the block has to reach at least that far
    // past the array's offset. It may be larger, since other members can follow.
    EXPECT_GE(b.size, tint->offset + 32);
    // _Unread is declared and never sampled: the compiler gives it no binding, and it has none.
    ASSERT_EQ(r.samplers.size(), 2u);
    for (const spirv::Sampler& s : r.samplers)
    {
        EXPECT_GE(s.binding, spirv::kFirstSamplerBinding);
        // A cube sampler reports dimension 4 and a 2D sampler 2, so _Cube is told apart from
        // _MainTex whichever of them is listed first.
        EXPECT_EQ(s.dimension, s.name == "_Cube" ? 4 : 2) << s.name;
    }
    EXPECT_NE(r.samplers[0].binding, r.samplers[1].binding);
    // The three vertex attributes. The fragment stage's uv and t are inputs of a stage too, but
    // counting them would give five.
    ASSERT_EQ(r.inputs.size(), 3u);

    // A compile error names the stage and numbers the source lines.
    const char* bad = "#ifdef VERTEX\nvoid main() { gl_Position = nonsense; }\n#endif\n#ifdef FRAGMENT\nvoid main() {}\n#endif\n";
    EXPECT_FALSE(spirv::CompileGlslProgram(bad, modules, error));
    EXPECT_NE(error.find("vertex stage"), std::string::npos) << error;
    EXPECT_NE(error.find("   2: void main()"), std::string::npos) << error;
}

// Reads the hand-written bytes first and writes them back second, so reader and writer are each
// held to the fixture and cannot agree on a shared mistake.
TEST(SpirvProgram, TheStoredFormRoundTripsAndRefusesWhatDoesNotAddUp)
{
    spirv::ProgramModules read;
    std::string error;
    ASSERT_TRUE(spirv::ReadProgramBlob(kStoredFixture, sizeof(kStoredFixture), read, error)) << error;
    EXPECT_EQ(read.vertex.size(), 5u);
    // The bytes 03 02 23 07 are read low byte first, which gives the word 0x07230203, the SPIR-V
    // magic number.
    EXPECT_EQ(read.fragment[0], 0x07230203u);
    const std::vector<uint8_t> written = spirv::WriteProgramBlob(read);
    ASSERT_EQ(written.size(), sizeof(kStoredFixture));
    EXPECT_EQ(memcmp(written.data(), kStoredFixture, written.size()), 0);

    // Each case overwrites the byte at offset with value, then drops cut bytes from the end. A
    // case that is only a cut writes back the 'Z' already at offset 0.
    struct Case { const char* what; size_t offset; uint8_t value; size_t cut; };
    // The header is 16 bytes: magic, version and the two word counts. A vertex count of 200 asks
    // for 800 bytes from a blob of 56. Offset 16 is the first byte of the vertex module, and the
    // last case keeps exactly the 16 header bytes.
    const Case cases[] = {
        {"bad magic", 0, 'Y', 0},
        {"unknown version", 4, 2, 0},
        {"vertex count past the data", 8, 200, 0},
        {"module without the SPIR-V magic", 16, 0, 0},
        {"cut short", 0, 'Z', 4},
        {"only a header", 0, 'Z', sizeof(kStoredFixture) - 16},
    };
    for (const Case& c : cases)
    {
        std::vector<uint8_t> bytes(kStoredFixture, kStoredFixture + sizeof(kStoredFixture));
        bytes[c.offset] = c.value;
        bytes.resize(bytes.size() - c.cut);
        // read still holds the program from the successful read when the first case runs, so the
        // check for an empty vertex module shows that a refused blob also clears what the caller
        // passed in.
        EXPECT_FALSE(spirv::ReadProgramBlob(bytes.data(), bytes.size(), read, error)) << c.what;
        EXPECT_TRUE(read.vertex.empty()) << c.what;
    }
    // A module whose instruction runs past its end is refused by the reflection.
    spirv::ProgramModules broken;
    // Five header words and one instruction word. The upper half of an instruction word is its
    // length in words and the lower half its opcode, so this one claims 9 words where only one is
    // left.
    broken.vertex = {0x07230203u, 0x00010000u, 0, 1, 0, (9u << 16) | 5u};
    broken.fragment = broken.vertex;
    spirv::Reflection r;
    EXPECT_FALSE(spirv::ReflectProgram(broken, r, error));
    EXPECT_NE(error.find("runs past the end"), std::string::npos);
}

TEST(SpirvProgramStore, TheStoreFindsAProgramByItsTextAndRoundTrips)
{
    // The fixture is read in place of a store made by the writer, so Find is tested against a hash
    // and layout that WriteProgramStore had no part in.
    const std::vector<uint8_t> fixture = StoreFixture();
    spirv::ProgramStore store;
    std::string error;
    ASSERT_TRUE(store.Read(fixture.data(), fixture.size(), error)) << error;
    ASSERT_EQ(store.GetCount(), 1u);
    const spirv::ProgramModules* found = store.Find("a", 1);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->vertex.size(), 5u);
    EXPECT_EQ(store.Find("b", 1), nullptr);
    // The text is two characters long, but with a length of 1 only "a" is looked up. The result is
    // the same pointer as before, into the store's own modules.
    EXPECT_EQ(store.Find("ab", 1), found) << "only the given length counts";
    EXPECT_EQ(store.Find("a", 0), nullptr) << "the length is part of the key";

    // Written from programs: each text once, each found again with its own modules.
    spirv::StoredProgramSource a{"a", found ? *found : spirv::ProgramModules()};
    spirv::StoredProgramSource b{"another text", a.modules};
    // One more word makes the two programs differ in content and size. If an entry pointed at the
    // wrong blob, the last fragment word read back would not be 7.
    b.modules.fragment.push_back(7);
    // a is listed twice on purpose. The writer has to drop the repeat itself, since the reader
    // refuses a store that holds one program twice.
    const std::vector<uint8_t> written = spirv::WriteProgramStore({a, b, a});
    EXPECT_EQ(spirv::WriteProgramStore({a}), fixture) << "the writer lays out what the fixture holds";
    spirv::ProgramStore again;
    ASSERT_TRUE(again.Read(written.data(), written.size(), error)) << error;
    EXPECT_EQ(again.GetCount(), 2u);
    ASSERT_NE(again.Find("another text", 12), nullptr);
    EXPECT_EQ(again.Find("another text", 12)->fragment.back(), 7u);
}

TEST(SpirvProgramStore, AMalformedStoreIsRefusedWithItsReason)
{
    struct Case { const char* what; size_t offset; uint8_t value; size_t cut; const char* reason; };
    // Offset 8 is the entry count, 24 the blob's offset, 28 its size and 32 its first byte. Four
    // entries need 12 + 4 * 20 = 92 bytes of 88, and a size of 57 ends at 32 + 57 = 89. The two
    // cuts leave 8 bytes, less than a header, and 20 bytes, less than header and table.
    const Case cases[] = {
        {"bad magic", 0, 'Y', 0, "bad magic"},
        {"unknown version", 4, 9, 0, "version 9"},
        {"more entries than fit", 8, 4, 0, "do not fit"},
        {"blob before the table's end", 24, 20, 0, "outside the data"},
        {"blob past the end", 28, 57, 0, "outside the data"},
        {"blob offset past the end", 24, 200, 0, "outside the data"},
        {"damaged blob", 32, 'Q', 0, "entry 0: SPIR-V program"},
        {"header cut short", 0, 'Z', 88 - 8, "header"},
        {"entry table cut short", 0, 'Z', 88 - 20, "do not fit"},
    };
    for (const Case& c : cases)
    {
        std::vector<uint8_t> bytes = StoreFixture();
        ASSERT_EQ(bytes.size(), 88u);
        bytes[c.offset] = c.value;
        bytes.resize(bytes.size() - c.cut);
        spirv::ProgramStore store;
        std::string error;
        EXPECT_FALSE(store.Read(bytes.data(), bytes.size(), error)) << c.what;
        // The reason is checked as well as the refusal. Otherwise a case could pass because an
        // earlier check stopped it and the check it is meant for would go untested.
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
        EXPECT_EQ(store.GetCount(), 0u) << c.what;
    }
    // The same program twice.
    std::vector<uint8_t> twice = StoreFixture();
    twice[8] = 2;
    // The entry is copied out first because a vector may not be given a range of its own elements
    // to insert. With the second entry the table ends at 12 + 2 * 20 = 52, where both offsets are
    // then pointed, so the repeated key is all that is left to refuse.
    const std::vector<uint8_t> entry(twice.begin() + 12, twice.begin() + 32);
    twice.insert(twice.begin() + 32, entry.begin(), entry.end());
    twice[24 + 20] = 52; // both entries' blob now starts after the longer table
    twice[24] = 52;
    spirv::ProgramStore store;
    std::string error;
    EXPECT_FALSE(store.Read(twice.data(), twice.size(), error));
    EXPECT_NE(error.find("repeats a program"), std::string::npos) << error;
}

TEST(SpirvProgram, EveryUniformBlockHasABindingOfItsOwnAndABlockBothStagesDeclareOneForBoth)
{
    // Five live declarations give four blocks, as Shared stands in both stages. The block inside
    // the comment has to be left out, and Pinned brings a binding of its own that the numbers
    // handed out to the others must avoid.
    const char* source =
        "#ifdef VERTEX\n#version 300 es\nin vec4 in_POSITION0;\n"
        "layout(std140) uniform VertexProps { mat4 _Place; };\nuniform Shared { vec4 _Both; };\n"
        "void main() { gl_Position = _Place * in_POSITION0 + _Both; }\n#endif\n"
        "#ifdef FRAGMENT\n#version 300 es\nprecision mediump float;\nout vec4 color;\n"
        "// uniform Commented { vec4 _No; };\nuniform Shared { vec4 _Both; };\n"
        "layout(std140, binding = 2) uniform Pinned { vec4 _Pin; };\nlayout(std140) uniform FragmentProps { vec4 _Tint; };\n"
        "void main() { color = _Tint + _Both + _Pin; }\n#endif\n";
    spirv::ProgramModules modules;
    std::string error;
    ASSERT_TRUE(spirv::CompileGlslProgram(source, modules, error)) << error;
    spirv::Reflection r;
    ASSERT_TRUE(spirv::ReflectProgram(modules, r, error)) << error;
    std::map<std::string, int> bindings;
    for (const spirv::Block& b : r.blocks)
        bindings[b.name] = b.binding;
    ASSERT_EQ(bindings.size(), 4u) << "VertexProps, Shared, Pinned and FragmentProps";
    EXPECT_EQ(bindings["Pinned"], 2 + spirv::kFirstBlockBinding) << "a binding the text gives is kept (after the blocks' shift)";
    std::set<int> distinct;
    for (const auto& [name, binding] : bindings)
    {
        // The blocks have to fit strictly between the binding of the loose uniforms' block and the
        // first sampler binding. A number outside that range would collide with one of the two.
        EXPECT_GT(binding, spirv::kDefaultBlockBinding) << name;
        EXPECT_LT(binding, spirv::kFirstSamplerBinding) << name;
        distinct.insert(binding);
    }
    EXPECT_EQ(distinct.size(), 4u);
}

TEST(SpirvProgram, AtomicCountersBecomeStorageValuesAndWhatTheRewriteLeavesIsRefused)
{
    // Put in front of each kernel below. Its buffer Out begins like the counter Out_counter, so a
    // rewrite that matched part of a name would damage one of them.
    const std::string head = "#version 310 es\nlayout(local_size_x = 1) in;\nlayout(std430, binding = 0) buffer Out { uint o[]; };\n";
    // Offsets follow GL's rule: one not given is the next after the binding's last; a comment
    // naming a counter is no use of it.
    spirv::ComputeKernel kernel;
    std::string error;
    // At binding 2, a is placed at 4, b follows at 8, and Out_counter, from a later declaration,
    // continues at 12. Binding 0 counts for itself, so c starts at 0.
    ASSERT_TRUE(spirv::CompileGlslCompute(head +
                                              "layout(binding = 2, offset = 4) uniform atomic_uint a, b; // a b\n"
                                              "layout(binding = 2) uniform atomic_uint Out_counter;\n"
                                              "layout(binding = 0) uniform atomic_uint c;\n"
                                              "void main() { o[0] = atomicCounterIncrement(a) + atomicCounterDecrement( b ) + atomicCounter(c)\n"
                                              "  + atomicCounter(Out_counter); }\n",
                                          kernel, error))
        << error;
    ASSERT_EQ(kernel.counters.size(), 4u);
    std::vector<std::string> seen;
    for (const spirv::ComputeCounter& c : kernel.counters)
        seen.push_back(c.name + "@" + std::to_string(c.binding) + ":" + std::to_string(c.offset));
    EXPECT_EQ(seen, (std::vector<std::string>{"a@2:4", "b@2:8", "Out_counter@2:12", "c@0:0"}));
    // The bindings come sorted and once each, although 2 is declared first and has three counters,
    // while the counters themselves keep the order of declaration.
    EXPECT_EQ(kernel.counterBindings, (std::vector<int>{0, 2}));
    ASSERT_EQ(kernel.buffers.size(), 1u) << "the counters' buffers are not the kernel's own";
    EXPECT_EQ(kernel.buffers[0].name, "Out");

    struct Case { const char* what; const char* text; const char* reason; };
    // The limits are tested at the first refused value: binding 8 where 7 is the last, and offset
    // 1024 where a four-byte counter can start at 1020 at most.
    const Case cases[] = {
        {"an array", "layout(binding = 0) uniform atomic_uint c[2];\nvoid main() { o[0] = atomicCounterIncrement(c[0]); }\n",
         "arrays of counters are not rewritten"},
        {"a function's parameter", "layout(binding = 0) uniform atomic_uint c;\nuint f(atomic_uint x) { return atomicCounter(x); }\nvoid main() { o[0] = f(c); }\n",
         "not as a function's parameter"},
        {"a binding past the last", "layout(binding = 8) uniform atomic_uint c;\nvoid main() { o[0] = atomicCounter(c); }\n", "counter bindings go from 0 to 7"},
        {"an offset past the buffer", "layout(binding = 0, offset = 1024) uniform atomic_uint c;\nvoid main() { o[0] = atomicCounter(c); }\n",
         "below 1024"},
        {"an unaligned offset", "layout(binding = 0, offset = 2) uniform atomic_uint c;\nvoid main() { o[0] = atomicCounter(c); }\n", "a multiple of 4"},
    };
    for (const Case& c : cases)
    {
        EXPECT_FALSE(spirv::CompileGlslCompute(head + c.text, kernel, error)) << c.what;
        EXPECT_NE(error.find("Vulkan has no atomic counters"), std::string::npos) << c.what << ": " << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
    }
}

TEST(SpirvProgram, StorageBlocksImagesAndCountersOfEitherStageTakeTheirOwnBindings)
{
    // The vertex stage reads a block the fragment stage writes; the fragment stage counts into
    // "Out_counter" (binding 1, byte 8) and reads an image at unit 3.
    const char* source =
        "#ifdef VERTEX\n#version 310 es\nlayout(std430, binding = 2) readonly buffer Offsets { vec4 offsets[]; };\n"
        "layout(std430, binding = 0) buffer Out { uint written[]; };\n"
        "void main() { gl_Position = offsets[gl_VertexID]; }\n#endif\n"
        "#ifdef FRAGMENT\n#version 310 es\nprecision highp float;\n"
        "layout(binding = 1, offset = 8) uniform atomic_uint Out_counter;\n"
        "layout(std430, binding = 0) buffer Out { uint written[]; };\n"
        "layout(rgba8, binding = 3) uniform readonly highp image2D _Picture;\nout vec4 color;\n"
        "void main() { written[atomicCounterIncrement(Out_counter)] = 1u; color = imageLoad(_Picture, ivec2(0)); }\n#endif\n";
    spirv::ProgramModules modules;
    std::string error;
    ASSERT_TRUE(spirv::CompileGlslProgram(source, modules, error)) << error;
    spirv::Reflection r;
    ASSERT_TRUE(spirv::ReflectProgram(modules, r, error)) << error;
    std::map<std::string, std::pair<int, bool>> storage;
    // The flag belongs to the whole program: Out counts as written because the fragment stage
    // stores into it, although the vertex stage only declares it. Offsets is readonly and stays
    // false.
    for (const spirv::StorageBinding& s : r.storage)
        storage[s.name] = {s.binding, s.writes};
    EXPECT_EQ(storage, (std::map<std::string, std::pair<int, bool>>{{"Offsets", {2, false}}, {"Out", {0, true}}}))
        << "a block both stages declare appears once; the counters' buffer is not among them";
    ASSERT_EQ(r.images.size(), 1u);
    EXPECT_EQ(r.images[0].name, "_Picture");
    EXPECT_EQ(r.images[0].binding, 3);
    // 4 is the number SPIR-V gives the Rgba8 image format.
    EXPECT_EQ(r.images[0].format, 4u) << "rgba8";
    EXPECT_FALSE(r.images[0].writes);
    EXPECT_EQ(r.counterBindings, (std::vector<int>{1}));
    EXPECT_TRUE(r.blocks.empty());

    std::vector<spirv::ComputeCounter> counters;
    // Works from the source text. The reflection above gives only the counter's binding, so the
    // name and the byte offset are checked here.
    ASSERT_TRUE(spirv::FindProgramCounters(source, counters, error)) << error;
    ASSERT_EQ(counters.size(), 1u);
    EXPECT_EQ(counters[0].name, "Out_counter");
    EXPECT_EQ(counters[0].binding, 1);
    EXPECT_EQ(counters[0].offset, 8);

    // A counter the rewrite cannot take names its stage.
    const char* array = "#ifdef VERTEX\n#version 310 es\nvoid main() { gl_Position = vec4(0.0); }\n#endif\n"
                        "#ifdef FRAGMENT\n#version 310 es\nprecision highp float;\nlayout(binding = 0) uniform atomic_uint c[2];\n"
                        "out vec4 color;\nvoid main() { color = vec4(float(atomicCounter(c[0]))); }\n#endif\n";
    EXPECT_FALSE(spirv::CompileGlslProgram(array, modules, error));
    EXPECT_NE(error.find("fragment stage"), std::string::npos) << error;
    EXPECT_NE(error.find("arrays of counters are not rewritten"), std::string::npos) << error;
}
