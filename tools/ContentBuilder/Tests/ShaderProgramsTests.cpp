// The builder's SPIR-V step: the programs a player's parse finds, each compiled and stored once.
#include "tools/ContentBuilder/ShaderPrograms.h"

#include "Runtime/GfxDevice/Vulkan/SpirvProgramStore.h"

#include <gtest/gtest.h>

namespace
{
    // Both stages sit in one text, told apart by the VERTEX and FRAGMENT defines. The test looks
    // the stored program up by these exact bytes, so the same string has to go into the shader and
    // into Find.
    const std::string kRed =
        "#ifdef VERTEX\n#version 300 es\nin vec4 in_POSITION0;\nvoid main() { gl_Position = in_POSITION0; }\n#endif\n"
        "#ifdef FRAGMENT\n#version 300 es\nprecision mediump float;\nout vec4 c;\nvoid main() { c = vec4(1.0, 0.0, 0.0, 1.0); }\n#endif\n";
    // The name nothing is never declared, so the vertex stage cannot compile.
    const std::string kBroken = "#ifdef VERTEX\nvoid main() { gl_Position = nothing; }\n#endif\n#ifdef FRAGMENT\nvoid main() {}\n#endif\n";
    // Nothing is escaped, so the text passed in must not hold a double quote itself.
    std::string Quoted(const std::string& glsl) { return "\"" + glsl + "\""; }
}

TEST(ShaderProgramStore, EveryProgramThePlayersParseFindsIsStoredOnceAndAFailureIsAWarning)
{
    // Cuts kRed just before its colour value and appends another. The search text includes the
    // numbers so that it passes over the earlier "in vec4" and "out vec4" declarations.
    const std::string green = kRed.substr(0, kRed.find("vec4(1.0, 0.0")) + "vec4(0.0, 1.0, 0.0, 1.0); }\n#endif\n";
    // Two passes share a program; another platform's block and a program that does not compile.
    const std::string shader =
        "Shader \"Test/Programs\" {\nSubShader {\n"
        "Pass { Program \"vp\" { SubProgram \"gles3 \" { " + Quoted(kRed) + " } "
        "SubProgram \"gles3 \" { Keywords { \"GREEN\" } " + Quoted(green) + " } "
        "SubProgram \"metal \" { " + Quoted("not a program of this device") + " } } }\n"
        "Pass { Program \"vp\" { SubProgram \"gles3 \" { " + Quoted(kRed) + " } } }\n"
        "Pass { Program \"vp\" { SubProgram \"gles3 \" { " + Quoted(kBroken) + " } } }\n"
        "}\n}\n";
    // The second source ends inside an open SubShader, so it cannot be parsed; the first source's
    // programs must be stored all the same.
    const ShaderProgramStoreReport report = BuildShaderProgramStore({shader, "Shader \"Test/Unreadable\" { SubShader {"});
    // Of the five subprograms, red appears twice and counts once, green counts once, and the metal
    // and broken ones are left out: 2.
    EXPECT_EQ(report.programs, 2);
    // One warning is for the broken program and one for the unreadable shader. The metal block is
    // passed over without one.
    ASSERT_EQ(report.warnings.size(), 2u);
    EXPECT_NE(report.warnings[0].find("shader 'Test/Programs': a program does not compile"), std::string::npos) << report.warnings[0];
    EXPECT_NE(report.warnings[1].find("'Test/Unreadable' does not parse"), std::string::npos) << report.warnings[1];
    spirv::ProgramStore store;
    std::string error;
    // Reads the bytes back through the runtime's own store, so the builder's output is checked
    // against its reader.
    ASSERT_TRUE(store.Read(report.store.data(), report.store.size(), error)) << error;
    EXPECT_EQ(store.GetCount(), 2u);
    EXPECT_NE(store.Find(kRed.data(), kRed.size()), nullptr);
    EXPECT_NE(store.Find(green.data(), green.size()), nullptr);
    EXPECT_EQ(store.Find(kBroken.data(), kBroken.size()), nullptr);
}
