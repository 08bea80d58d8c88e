// A renderer's sheet merged over its material's values.
#include "Runtime/Graphics/RendererPassProperties.h"

#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

#include <gtest/gtest.h>

using namespace Shaders;

namespace
{
// Stand as the two answers a colour space query can give, 1 for linear and 0 for gamma.
int LinearSpace() { return 1; }
int GammaSpace() { return 0; }

// Returns a pointer into the sheet's own data, or null when the name isn't there under that kind.
const float* Find(const ShaderPropertySheet& s, int kind, const char* name)
{
    const int off = s.FindPropertyOffset(kind, ShaderPropertyID(name));
    return off >= 0 ? s.GetFloatData(off) : nullptr;
}
}

// The renderer's values win, what it leaves alone stays, and what only it has is added. A colour
// is already linear in the renderer's sheet: merged over a material colour it is not converted a
// second time, in either colour space.
TEST(RendererPassProperties, MergeOverwritesAddsAndKeepsStoredColours)
{
    if (!FastPropertyName::RegistryExists())
        FastPropertyName::InitRegistry();
    for (auto space : {&LinearSpace, &GammaSpace})
    {
        // The query is set before the sheets are filled, because the stored form of a colour
        // depends on the space in force when it is set.
        SetColorSpaceQuery(space);
        ShaderPropertySheet material(kMemTempAlloc), renderer(kMemTempAlloc);
        material.SetVector(ShaderPropertyID("_Color"), Vector4f{1, 1, 1, 1}, true);
        material.SetFloat(ShaderPropertyID("_Glossiness"), false, 0.25f);
        // The flag marks a colour here too, so single floats are checked for a second conversion
        // as well as vectors.
        material.SetFloat(ShaderPropertyID("_Tint"), true, 0.5f);
        material.SetTextureIDAndDimension(ShaderPropertyID("_MainTex"), 7, kTexDim2D);
        renderer.SetVector(ShaderPropertyID("_Color"), Vector4f{0.5f, 0.25f, 0, 1}, true);
        renderer.SetFloat(ShaderPropertyID("_Tint"), true, 0.5f);
        renderer.SetFloat(ShaderPropertyID("_Extra"), false, 3.0f);
        renderer.SetTextureIDAndDimension(ShaderPropertyID("_MainTex"), 9, kTexDimCube);
        const float m[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
        renderer.SetMatrix(ShaderPropertyID("_Warp"), m);

        // The first sheet is the destination and is changed in place; the second is only read.
        MergePropertySheet(material, renderer);
        const float* colour = Find(material, kShaderPropVector, "_Color");
        const float* stored = Find(renderer, kShaderPropVector, "_Color");
        ASSERT_NE(colour, nullptr);
        // Compared with what the renderer's sheet stores and not with the 0.5 passed in, since the
        // stored number may differ between the spaces.
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(colour[c], stored[c], 1e-5f) << c;
        EXPECT_NEAR(Find(material, kShaderPropFloat, "_Tint")[0], Find(renderer, kShaderPropFloat, "_Tint")[0], 1e-5f);
        EXPECT_EQ(Find(material, kShaderPropFloat, "_Glossiness")[0], 0.25f);
        EXPECT_EQ(Find(material, kShaderPropFloat, "_Extra")[0], 3.0f);
        const TexEnv* tex = material.GetTexEnv(ShaderPropertyID("_MainTex"));
        ASSERT_NE(tex, nullptr);
        // ID and dimension have to move together: 7 as 2D becomes 9 as a cube.
        EXPECT_EQ(tex->textureID, 9);
        EXPECT_EQ(tex->dimension, kTexDimCube);
        ASSERT_NE(Find(material, kShaderPropMatrix, "_Warp"), nullptr);
        // Element 15 is the last of the matrix, so this shows that the copy reaches its end.
        EXPECT_EQ(Find(material, kShaderPropMatrix, "_Warp")[15], 16.0f);
    }
    // The query is global, so it is removed for the tests that follow.
    SetColorSpaceQuery(nullptr);
}
