#include <string>
#include <utility>

#include "Runtime/Core/Allocator/StackAllocator.h"
#include "Runtime/Shaders/Quarnelle/ShaderErrors.h"
#include "Runtime/Shaders/Quarnelle/ShaderParser.h"
#include "Runtime/Shaders/Quarnelle/ShaderScanner.h"
#include "Runtime/Shaders/Tests/ShaderTestSupport.h"

using namespace Quarnelle;

namespace
{
TEST(TokenString, HandedBackOutOfOrderTheArenaUnwindsOnceTheTopGoes)
{
    StackAllocator arena(kTokenStringArenaSize, kMemShader, kTokenStringArenaName);
    TokenString a, b, c;
    ASSERT_TRUE(a.Assign(arena, "first", 5));
    ASSERT_TRUE(b.Assign(arena, "second", 6));
    ASSERT_TRUE(c.Assign(arena, "third", 5));
    const char* bottom = a.c_str();
    EXPECT_EQ(a.view(), "first");
    EXPECT_EQ(b.c_str()[6], '\0');
    EXPECT_EQ(arena.GetAllocationCount(), 3);

    // The middle and the bottom go first: their space stays under the live top.
    b.Release();
    a.Release();
    EXPECT_EQ(arena.GetAllocationCount(), 1);
    EXPECT_EQ(c.view(), "third");
    TokenString d;
    ASSERT_TRUE(d.Assign(arena, "x", 1));
    EXPECT_GT(d.c_str(), c.c_str());

    // Moving hands ownership over once; the moved-from string frees nothing.
    TokenString moved(std::move(d));
    EXPECT_TRUE(d.empty());
    EXPECT_EQ(moved.view(), "x");
    c = std::move(moved);
    EXPECT_EQ(c.view(), "x");
    EXPECT_EQ(arena.GetAllocationCount(), 1);

    // The last one back unwinds the whole stack: the next string starts at the bottom again.
    c.Release();
    EXPECT_EQ(arena.GetAllocationCount(), 0);
    EXPECT_EQ(arena.GetUsedBytes(), 0u);
    TokenString e;
    ASSERT_TRUE(e.Assign(arena, "again", 5));
    EXPECT_EQ(e.c_str(), bottom);
}

TEST(TokenString, TextLongerThanTheBlockGoesToTheFallbackAndComesBack)
{
    StackAllocator arena(kTokenStringArenaSize, kMemShader, kTokenStringArenaName);
    const std::string big(kTokenStringArenaSize + 100, 'q');
    {
        TokenString small, large;
        ASSERT_TRUE(small.Assign(arena, "s", 1));
        ASSERT_TRUE(large.Assign(arena, big.data(), big.size()));
        EXPECT_FALSE(arena.InBlock(large.c_str()));
        EXPECT_EQ(large.view(), big);
        EXPECT_GE(arena.GetOverflowBytes(), big.size() + 1);
        // Reassigning frees the fallback block before taking block space.
        ASSERT_TRUE(large.Assign(arena, "short", 5));
        EXPECT_TRUE(arena.InBlock(large.c_str()));
        EXPECT_EQ(arena.GetOverflowBytes(), 0u);
        ASSERT_TRUE(large.Assign(arena, big.data(), big.size()));
    }
    EXPECT_EQ(arena.GetAllocationCount(), 0);
    EXPECT_EQ(arena.GetOverflowBytes(), 0u);
}

class TokenArenaParse : public ShaderRegistryTest
{
protected:
    std::unique_ptr<ParserShader> Parse(const std::string& text)
    {
        errors = ShaderErrors();
        stats = TokenArenaStats();
        ParseOptions options;
        options.arenaStats = &stats;
        return ParseShaderText(text.data(), text.size(), options, errors);
    }
    static std::string SubProgram(const std::string& code) { return "SubProgram { \"" + code + "\" } "; }
    const ParserPass& FirstPass(const ParserShader& s)
    {
        return static_cast<const ParserPass&>(*s.subShaders[0]->passes[0]);
    }
    ShaderErrors errors;
    TokenArenaStats stats;
};

TEST_F(TokenArenaParse, ProgramTextLargerThanTheArenaIsKeptWhole)
{
    std::string code(40000, 'v');
    code[0] = 'A';
    code.back() = 'Z';
    auto shader = Parse("Shader \"Big\" { SubShader { Pass { Program \"vp\" { " + SubProgram(code) + "} } } }");
    ASSERT_NE(shader, nullptr);
    const ParserSubProgram& vp = *FirstPass(*shader).programs[1][0];
    EXPECT_EQ(std::string(vp.code.begin(), vp.code.end()), code);
    EXPECT_GE(stats.peakOverflowBytes, code.size());
    EXPECT_EQ(stats.liveAtEnd, 0);
    EXPECT_EQ(stats.overflowAtEnd, 0u);
}

TEST_F(TokenArenaParse, StringsAreHandedBackSoManyFitOneBlock)
{
    // 16 sub-programs of 8 KiB each: four times the block in all, but never more than a few
    // strings live at once.
    std::string programs;
    for (int i = 0; i < 16; ++i)
        programs += SubProgram(std::string(8192, char('a' + i)));
    auto shader = Parse("Shader \"Many\" { Properties { _A (\"a\", Float) = 1 } SubShader { Tags { \"Queue\" = \"Geometry\" }"
                        " Pass { Name \"p\" Program \"fp\" { " + programs + "} } } }");
    ASSERT_NE(shader, nullptr);
    const auto& fp = FirstPass(*shader).programs[2];
    ASSERT_EQ(fp.size(), 16u);
    EXPECT_EQ(fp[15]->code.size(), 8192u);
    EXPECT_EQ(fp[15]->code[0], 'p');
    EXPECT_EQ(shader->name, "Many");
    EXPECT_LT(stats.peakBytes, kTokenStringArenaSize);
    EXPECT_EQ(stats.peakOverflowBytes, 0u);
    EXPECT_EQ(stats.liveAtEnd, 0);
}

TEST_F(TokenArenaParse, AParseThatFailsHalfWayLeavesNothingInTheArena)
{
    const std::string big(kTokenStringArenaSize * 2, 'b');
    const std::string cases[] = {
        // Syntax error while the stage name, a big program string and a keyword are held.
        "Shader \"F\" { SubShader { Pass { Program \"vp\" { SubProgram { \"" + big + "\" Keywords { \"K\" oops",
        // Syntax error inside a property holding its name and description.
        "Shader \"F\" { Properties { _Tex (\"Texture\", 2D) = \"white\" { [_Bad] ",
        // Scanner error (unterminated block comment) after strings were taken.
        "Shader \"F\" { SubShader { Tags { \"A\" = \"B\" } Pass { Name \"n\" /* never closed",
        // The text ends inside a binding, an identifier as the last token.
        "Shader \"F\" { SubShader { Pass { BindChannels { Bind \"vertex\", vertex Bind \"" + big + "\"",
        // Trailing text after the shader.
        "Shader \"F\" { } trailing \"" + big + "\"",
    };
    for (const std::string& text : cases)
    {
        EXPECT_EQ(Parse(text), nullptr) << text.substr(0, 80);
        EXPECT_TRUE(errors.HasErrors());
        EXPECT_EQ(stats.liveAtEnd, 0) << text.substr(0, 80);
        EXPECT_EQ(stats.overflowAtEnd, 0u) << text.substr(0, 80);
    }
}
} // namespace
