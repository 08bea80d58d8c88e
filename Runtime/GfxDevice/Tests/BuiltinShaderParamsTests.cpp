// The built-in shader parameter tables: names, indices and aliases, the per-object matrix
// bindings, and the initial values of the block every device owns.
#include "Runtime/GfxDevice/BuiltinShaderParams.h"

#include <gtest/gtest.h>

#include <string>

TEST(BuiltinShaderParams, NamesAndAliasesFindTheirIndices)
{
    // Selects the lookup function in the switch below. The tables have separate index spaces:
    // index 0 is a light colour among the vectors and "white" among the textures.
    enum Table { kPerObject, kVector, kMatrix, kTexture };
    struct Case { Table table; const char* name; int index; };
    // Literal indices pin the table layout, which the constants alone would not. Light vectors
    // come in groups of eight, colours from 0, positions from 8, spot directions from 16 and
    // attenuations from 24, so light 3's position is 8 + 3 = 11. The first shadow matrix answers
    // to three names, all index 5, and number 3 is 5 + 3 = 8.
    const Case cases[] = {
        {kPerObject, "glstate_matrix_mvp", kBuiltinMatrixMVP},
        {kPerObject, "glstate_matrix_invtrans_modelview0", kBuiltinMatrixInvTransMV},
        {kMatrix, "zavel_MatrixV", kShaderMatView},
        {kMatrix, "glstate_matrix_projection", kShaderMatProj},
        {kMatrix, "_World2Shadow", 5},
        {kMatrix, "zavel_World2Shadow", 5},
        {kMatrix, "zavel_World2Shadow0", 5},
        {kMatrix, "zavel_World2Shadow3", 8},
        {kMatrix, "zavel_CameraInvProjection", 16},
        {kVector, "zavel_LightColor0", 0},
        {kVector, "zavel_LightAtten7", 31},
        {kVector, "glstate_light2_diffuse", 2},
        {kVector, "glstate_light3_position", 11},
        {kVector, "glstate_light1_spotDirection", 17},
        {kVector, "glstate_light0_attenuation", 24},
        {kVector, "_ProjectionParams", kShaderVecProjectionParams},
        {kVector, "zavel_LODFade", kShaderVecLODFade},
        {kVector, "_Time", kShaderVecTime},
        {kVector, "_WorldSpaceCameraPos", kShaderVecWorldSpaceCameraPos},
        {kVector, "zavel_CameraWorldClipPlanes5", 93},
        {kVector, "zavel_BillboardCameraParams", kBuiltinVectorCount - 1},
        {kTexture, "white", 0},
        {kTexture, "grey", 4},
        {kTexture, "_PlanarReflectionTex2", kBuiltinTextureCount - 1},
    };
    for (const Case& c : cases)
    {
        // No table entry has index -1, so a lookup that reports success without storing an index
        // fails the comparison.
        int index = -1;
        bool found = false;
        switch (c.table)
        {
        case kPerObject: found = FindBuiltinPerObjectMatrix(c.name, index); break;
        case kVector: found = FindBuiltinVector(c.name, index); break;
        case kMatrix: found = FindBuiltinMatrix(c.name, index); break;
        case kTexture: found = FindBuiltinTexture(c.name, index); break;
        }
        EXPECT_TRUE(found) << c.name;
        EXPECT_EQ(index, c.index) << c.name;
    }
    // Every table name finds its own index (names are unique within a table).
    for (int i = 0; i < kBuiltinVectorCount; ++i)
    {
        // Reset for every name, so that an index left by the previous one cannot pass.
        int index = -1;
        EXPECT_TRUE(FindBuiltinVector(GetBuiltinVectorName(i), index));
        EXPECT_EQ(index, i) << GetBuiltinVectorName(i);
    }
    for (int i = 0; i < kBuiltinMatrixCount; ++i)
    {
        int index = -1;
        EXPECT_TRUE(FindBuiltinMatrix(GetBuiltinMatrixName(i), index));
        EXPECT_EQ(index, i) << GetBuiltinMatrixName(i);
    }
    // One past the end and -1 are both out of range and give an empty string rather than null, so
    // callers can compare the result directly.
    EXPECT_STREQ(GetBuiltinTextureName(kBuiltinTextureCount), "");
    EXPECT_STREQ(GetBuiltinVectorName(-1), "");
}

TEST(BuiltinShaderParams, OtherNamesAreOrdinaryProperties)
{
    int index = 7;
    // Near misses: a trailing space, a wrong case, an empty name, and light 8 where the lights end
    // at 7. Matching is exact, and what does not match in any table is left to the ordinary
    // properties.
    for (const char* name : {"_Color", "glstate_matrix_mvp ", "_world2shadow", "", "zavel_LightColor8"})
    {
        EXPECT_FALSE(FindBuiltinVector(name, index)) << name;
        EXPECT_FALSE(FindBuiltinMatrix(name, index)) << name;
        EXPECT_FALSE(FindBuiltinPerObjectMatrix(name, index)) << name;
        EXPECT_FALSE(FindBuiltinTexture(name, index)) << name;
    }
    EXPECT_FALSE(FindBuiltinVector(nullptr, index));
    EXPECT_EQ(index, 7) << "a failed lookup leaves the index alone";

    // One binding per per-object matrix, each starting at location -1, which means unbound. The
    // two rejected calls must leave all of them so.
    BuiltinMatrixParam bindings[kBuiltinMatrixParamCount];
    EXPECT_FALSE(SetBuiltinMatrixParam(bindings, "_Color", 3, 4, 4, -1));
    EXPECT_FALSE(SetBuiltinMatrixParam(bindings, "zavel_MatrixV", 3, 4, 4, -1)) << "a shared matrix is not per object";
    for (const BuiltinMatrixParam& b : bindings)
        EXPECT_EQ(b.location, -1);
    // The name picks the slot; location 9, the 3x3 size and constant buffer key 40 are stored in
    // it as given.
    EXPECT_TRUE(SetBuiltinMatrixParam(bindings, "_World2Object", 9, 3, 3, 40));
    EXPECT_EQ(bindings[kBuiltinMatrixWorldToObject].location, 9);
    EXPECT_EQ(bindings[kBuiltinMatrixWorldToObject].rows, 3);
    EXPECT_EQ(bindings[kBuiltinMatrixWorldToObject].cbKey, 40);

    // The lookups come back after a release.
    ReleaseBuiltinParamLookup();
    // The first lookup after the release has to rebuild what was freed. Shadow matrix 2 is 5 + 2 =
    // 7.
    EXPECT_TRUE(FindBuiltinMatrix("zavel_World2Shadow2", index));
    EXPECT_EQ(index, 7);
}

TEST(BuiltinShaderParams, InitialValues)
{
    BuiltinParamValues v;
    for (int i = 0; i < kBuiltinVectorCount; ++i)
        for (int k = 0; k < 4; ++k)
        {
            // Only the x component of the eight light positions starts at 1; every other component
            // of every vector starts at 0.
            const bool lightX = i >= kShaderVecLightPosition0 && i < kShaderVecLightPosition0 + 8 && k == 0;
            // ASSERT stops at the first wrong component, so one misplaced group does not print a
            // failure for each value.
            ASSERT_EQ(v.vectors[i][k], lightX ? 1.0f : 0.0f) << i << "," << k;
        }
    for (const Matrix4x4f& m : v.matrices)
        for (float f : m.m_Data)
            ASSERT_EQ(f, 0.0f);
    // Texture slots do not start as all zeros: a slot has texture ID 0, but its dimension and
    // value2 have defaults of their own, so clearing the block with zeros would not restore this
    // state.
    for (const auto& t : v.textures)
    {
        EXPECT_EQ(t.textureID, 0);
        EXPECT_EQ(t.value1, 0);
        EXPECT_EQ(t.dimension, 5);
        EXPECT_EQ(t.value2, -1);
    }
}
