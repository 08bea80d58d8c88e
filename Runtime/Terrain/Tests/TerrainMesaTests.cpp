// A small terrain drawn on Mesa through the camera's culling and render loop, seen from above.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Graphics/MeshRendering/MeshRenderer.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/MeshComponents.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/GameManager.h"
#include "Runtime/Objects/DestroyObjectImmediate.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Graphics/RendererScene.h"
#include "Runtime/Terrain/QuadTreeNodeRenderer.h"
#include "Runtime/Terrain/SplatMaterials.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Shaders/BuiltinShaders.h"
#include "Runtime/Shaders/MaterialObject.h"
#include "Runtime/Terrain/Terrain.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Terrain/TerrainManager.h"
#include "Runtime/Terrain/TerrainTreeRenderer.h"
#include "Runtime/Terrain/TreeImposter.h"
#include "Runtime/Terrain/TreeInstanceRenderer.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Textures/BuiltinTextures.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/Texture2D.h"
#include "TestSupport/Rendering/MesaScene.h"

void QueueTerrainClassRegistrations();

namespace
{
const bool s_TerrainClasses = (AddMesaSceneClassRegistrations(&QueueTerrainClassRegistrations), true);

class TerrainFrameTest : public MesaSceneTest
{
protected:
    void SetUp() override
    {
        MesaSceneTest::SetUp();
        if (m_Device == nullptr || IsSkipped())
            return;
        CreateTerrainManager();
    }
    void TearDown() override
    {
        MesaSceneTest::TearDown();
        DestroyTerrainManager();
    }
    // A prototype of a box tree 8 high and 4 wide, all leaves of one colour, added to the data.
    void AddBoxTreePrototype(TerrainData& data, ScriptMapper& mapper, const Shaders::Vector4f& colour,
                             const char* shader = "Nature/Soft Occlusion Leaves")
    {
        auto* mesh = Make<Mesh>();
        std::vector<Vector3f> v;
        for (float y : {0.0f, 8.0f})
            for (const Vector3f& c : {Vector3f(-2, 0, -2), Vector3f(2, 0, -2), Vector3f(2, 0, 2), Vector3f(-2, 0, 2)})
                v.push_back(Vector3f(c.x, y, c.z));
        const uint32_t faces[] = {0, 1, 5, 0, 5, 4, 1, 2, 6, 1, 6, 5, 2, 3, 7, 2, 7, 6, 3, 0, 4, 3, 4, 7, 4, 5, 6, 4, 6, 7};
        ASSERT_TRUE(mesh->SetVertices(v.data(), v.size()));
        ASSERT_TRUE(mesh->SetIndices32(faces, std::size(faces), 0, kPrimitiveTriangles));
        mesh->RecalculateBounds();
        auto* leafMaterial = Make<::Material>();
        leafMaterial->SetShader(mapper.FindShader(shader));
        leafMaterial->SetColor(ShaderPropertyID("_Color"), colour);
        auto* prefab = Make<GameObject>();
        prefab->AddComponentInternal(*Make<Transform>());
        auto* filter = Make<MeshFilter>();
        prefab->AttachComponent(*filter);
        filter->SetMesh(mesh);
        auto* meshRenderer = Make<MeshRenderer>();
        prefab->AttachComponent(*meshRenderer);
        meshRenderer->SetMaterialCount(1);
        meshRenderer->SetMaterial(leafMaterial->GetInstanceID(), 0);
        TreePrototype prototype;
        prototype.prefab = PPtr<GameObject>(prefab->GetInstanceID());
        data.GetTreeDatabase().GetPrototypes().push_back(prototype);
    }
    // The pixels of a render texture, RGBA by rows from the bottom.
    std::vector<uint8_t> ReadBack(RenderTexture& texture)
    {
        const int w = texture.GetDataWidth(), h = texture.GetDataHeight();
        std::vector<uint8_t> px(size_t(w) * size_t(h) * 4, 0xCD);
        EXPECT_TRUE(RenderTexture::SetActive(&texture));
        EXPECT_TRUE(m_Device->CaptureScreenshot(0, 0, w, h, px.data(), px.size()));
        RenderTexture::SetActive(nullptr);
        return px;
    }
};
} // namespace

// A flat terrain 8 x 8 units at height 2 whose corner sits at (0, 0, -4), drawn green through a
// template material; the camera 10 above the origin looks straight down (+z up the screen), so
// at the terrain's distance of 8 the view spans [-8, 8]: the terrain fills columns 16..31 and
// rows 8..23 of the 32 x 32 frame. At height 0 it would end at column 28 and start at row 10.
TEST_F(TerrainFrameTest, FlatTerrainFromAboveCoversItsHandComputedRectangle)
{
    auto* data = Make<TerrainData>();
    data->SetName("Ground");
    std::vector<int16_t> samples(17 * 17, 16383);
    ASSERT_TRUE(data->GetHeightmap().SetHeights(17, 17, samples.data(), samples.size(), Vector3f(0.5f, 4.0f, 0.5f)));

    auto* go = Make<GameObject>();
    auto* t = Make<Transform>();
    go->AddComponentInternal(*t);
    go->SetSelfActiveInternal(true);
    go->PostLoadActivate(3);
    t->SetPosition(Vector3f(0, 0, -4));
    auto* terrain = Make<Terrain>();
    terrain->SetDefaultValues();
    terrain->m_MaterialType = 3;
    terrain->SetMaterialTemplate(MakeMaterial(m_Opaque, 0, 1, 0, 1)->GetInstanceID());
    terrain->SetTerrainData(data->GetInstanceID());
    go->AttachComponent(*terrain);
    ASSERT_TRUE(terrain->IsRegistered());

    m_Camera->GetGameObject().GetTransformPtr()->SetLocalPosition(Vector3f(0, 10, 0));
    m_Camera->GetGameObject().GetTransformPtr()->SetLocalEulerAngles(Vector3f(90, 0, 0));
    const std::vector<uint8_t> px = RenderFrame();
    const std::array<int, 3> green{0, 255, 0}, black{0, 0, 0};
    const struct
    {
        int x, y;
        bool inside;
    } probes[] = {
        {24, 16, true}, {17, 16, true}, {30, 16, true}, {24, 9, true}, {24, 22, true},
        {14, 16, false}, {24, 6, false}, {24, 26, false}, {8, 8, false},
    };
    for (const auto& p : probes)
        EXPECT_TRUE(Near(At(px, p.x, p.y), p.inside ? green : black))
            << p.x << ", " << p.y << ": " << At(px, p.x, p.y)[0] << " " << At(px, p.x, p.y)[1] << " " << At(px, p.x, p.y)[2];
    // The patch went to the camera as one per-frame renderer and is gone after the frame.
    EXPECT_EQ(terrain->GetRendererSetCount(), 1u);
}

// The same terrain painted with two layers, red on the left half of its alphamap and blue on the
// right: its splat pass samples the base map blended from them, so the left half of the terrain's
// rectangle (columns 16..23) shows (255 * 255) >> 8 = 254 red and the right half (24..31) blue.
TEST_F(TerrainFrameTest, BaseMapBlendedFromTheLayersIsDrawn)
{
    auto* data = Make<TerrainData>();
    std::vector<int16_t> samples(17 * 17, 16383);
    ASSERT_TRUE(data->GetHeightmap().SetHeights(17, 17, samples.data(), samples.size(), Vector3f(0.5f, 4.0f, 0.5f)));
    SplatDatabase& splats = data->GetSplatDatabase();
    ASSERT_TRUE(splats.SetBaseMapResolution(16));
    ASSERT_TRUE(splats.SetAlphamapResolution(16));
    auto solid = [&](int side, int format, const std::array<uint8_t, 4>& c) {
        auto* texture = Make<Texture2D>();
        EXPECT_TRUE(texture->InitTexture(side, side, format, kTextureInitMipMaps, 1));
        std::vector<uint8_t> px;
        for (int i = 0; i < side * side; ++i)
            px.insert(px.end(), c.begin(), c.end());
        texture->SetPixels32(0, px.data(), side * side);
        return texture;
    };
    for (const std::array<uint8_t, 4>& colour : {std::array<uint8_t, 4>{255, 0, 0, 255}, std::array<uint8_t, 4>{0, 0, 255, 255}})
    {
        SplatPrototype layer;
        layer.texture = PPtr<Texture2D>(solid(4, kTexFormatRGBA32, colour)->GetInstanceID());
        layer.tileSize = Vector2f(8, 8);
        splats.GetSplatPrototypes().push_back(layer);
    }
    Texture2D* alpha = solid(16, kTexFormatARGB32, {0, 0, 0, 0});
    std::vector<uint8_t> weights;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            weights.insert(weights.end(), {uint8_t(x < 8 ? 255 : 0), uint8_t(x < 8 ? 0 : 255), 0, 0});
    alpha->SetPixels32(0, weights.data(), 256);
    splats.GetAlphaTextures().push_back(PPtr<Texture2D>(alpha->GetInstanceID()));
    data->PostLoadActivate(0); // as after loading: the base map is made and uploaded
    ASSERT_NE(splats.GetBaseMap(), nullptr);

    const char* program =
        "#ifdef VERTEX\n#version 300 es\nin vec4 in_POSITION0;\nin vec2 in_TEXCOORD0;\nuniform mat4 glstate_matrix_mvp;\nout vec2 uv;\n"
        "void main() { gl_Position = glstate_matrix_mvp * in_POSITION0; uv = in_TEXCOORD0; }\n#endif\n"
        "#ifdef FRAGMENT\n#version 300 es\nprecision mediump float;\nuniform sampler2D _MainTex;\nin vec2 uv;\nout vec4 color;\n"
        "void main() { color = texture(_MainTex, uv); }\n#endif\n";
    Shader* textured = MakeShader(std::string("Shader \"Test/TerrainTexture\" { Properties { _MainTex (\"Texture\", 2D) = \"white\" {} } "
                                              "SubShader { Pass { Cull Off Program \"vp\" { SubProgram \"gles3 \" { \"") +
                                  program + "\" } } } } }\n");
    auto* go = Make<GameObject>();
    auto* t = Make<Transform>();
    go->AddComponentInternal(*t);
    go->SetSelfActiveInternal(true);
    go->PostLoadActivate(3);
    t->SetPosition(Vector3f(0, 0, -4));
    auto* terrain = Make<Terrain>();
    terrain->SetDefaultValues();
    terrain->m_MaterialType = 3;
    terrain->m_SplatMapDistance = 1000;
    auto* material = Make<::Material>();
    material->SetShader(textured);
    terrain->SetMaterialTemplate(material->GetInstanceID());
    terrain->SetTerrainData(data->GetInstanceID());
    go->AttachComponent(*terrain);
    ASSERT_TRUE(terrain->IsRegistered());

    m_Camera->GetGameObject().GetTransformPtr()->SetLocalPosition(Vector3f(0, 10, 0));
    m_Camera->GetGameObject().GetTransformPtr()->SetLocalEulerAngles(Vector3f(90, 0, 0));
    const std::vector<uint8_t> px = RenderFrame();
    ASSERT_NE(splats.GetBaseMap(), nullptr);
    const std::array<int, 3> red{254, 0, 0}, blue{0, 0, 254}, black{0, 0, 0};
    const struct
    {
        int x, y;
        std::array<int, 3> colour;
    } probes[] = {{18, 16, red}, {21, 10, red}, {26, 16, blue}, {30, 21, blue}, {12, 16, black}};
    for (const auto& p : probes)
        EXPECT_TRUE(Near(At(px, p.x, p.y), p.colour))
            << p.x << ", " << p.y << ": " << At(px, p.x, p.y)[0] << " " << At(px, p.x, p.y)[1] << " " << At(px, p.x, p.y)[2];
}

// The built-in splat shader draws the layers themselves near the camera: the control map's red
// channel picks the red layer on the left, its green channel the blue layer on the right, and
// nothing of one layer shows on the other's side.
TEST_F(TerrainFrameTest, BuiltinSplatShaderDrawsEachLayerWhereTheControlMapPutsIt)
{
    auto* data = Make<TerrainData>();
    std::vector<int16_t> samples(17 * 17, 16383);
    ASSERT_TRUE(data->GetHeightmap().SetHeights(17, 17, samples.data(), samples.size(), Vector3f(0.5f, 4.0f, 0.5f)));
    SplatDatabase& splats = data->GetSplatDatabase();
    ASSERT_TRUE(splats.SetAlphamapResolution(16));
    auto solid = [&](int side, int format, const std::array<uint8_t, 4>& c) {
        auto* texture = Make<Texture2D>();
        EXPECT_TRUE(texture->InitTexture(side, side, format, kTextureInitMipMaps, 1));
        std::vector<uint8_t> px;
        for (int i = 0; i < side * side; ++i)
            px.insert(px.end(), c.begin(), c.end());
        texture->SetPixels32(0, px.data(), side * side);
        texture->Apply(true, false); // the splat pass samples them on the device
        return texture;
    };
    for (const std::array<uint8_t, 4>& colour : {std::array<uint8_t, 4>{255, 0, 0, 255}, std::array<uint8_t, 4>{0, 0, 255, 255}})
    {
        SplatPrototype layer;
        layer.texture = PPtr<Texture2D>(solid(4, kTexFormatRGBA32, colour)->GetInstanceID());
        layer.tileSize = Vector2f(8, 8);
        splats.GetSplatPrototypes().push_back(layer);
    }
    Texture2D* alpha = solid(16, kTexFormatARGB32, {0, 0, 0, 0});
    std::vector<uint8_t> weights;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            weights.insert(weights.end(), {uint8_t(x < 8 ? 255 : 0), uint8_t(x < 8 ? 0 : 255), 0, 0});
    alpha->SetPixels32(0, weights.data(), 256);
    alpha->Apply(true, false);
    splats.GetAlphaTextures().push_back(PPtr<Texture2D>(alpha->GetInstanceID()));
    data->PostLoadActivate(0);

    Shader* splat = MakeShader(Shaders::GetBuiltinShaderText("Nature/Terrain/Diffuse"));
    ASSERT_NE(splat, nullptr);
    auto* go = Make<GameObject>();
    auto* t = Make<Transform>();
    go->AddComponentInternal(*t);
    go->SetSelfActiveInternal(true);
    go->PostLoadActivate(3);
    t->SetPosition(Vector3f(0, 0, -4));
    auto* terrain = Make<Terrain>();
    terrain->SetDefaultValues();
    terrain->m_MaterialType = 3;
    terrain->m_SplatMapDistance = 1000;
    auto* material = Make<::Material>();
    material->SetShader(splat);
    terrain->SetMaterialTemplate(material->GetInstanceID());
    terrain->SetTerrainData(data->GetInstanceID());
    go->AttachComponent(*terrain);
    ASSERT_TRUE(terrain->IsRegistered());

    m_Camera->GetGameObject().GetTransformPtr()->SetLocalPosition(Vector3f(0, 10, 0));
    m_Camera->GetGameObject().GetTransformPtr()->SetLocalEulerAngles(Vector3f(90, 0, 0));
    // Lit by the ambient colour alone: no lights in the scene.
    int ambient = -1;
    ASSERT_TRUE(FindBuiltinVector("zavel_AmbientSky", ambient));
    float* sky = m_Device->GetBuiltinParamValues().vectors[ambient];
    sky[0] = sky[1] = sky[2] = sky[3] = 1.0f;
    const std::vector<uint8_t> px = RenderFrame();
    const std::array<int, 3> left = At(px, 19, 16), right = At(px, 28, 16), outside = At(px, 12, 16);
    EXPECT_GT(left[0], 20) << left[0] << " " << left[1] << " " << left[2];
    EXPECT_EQ(left[1], 0);
    EXPECT_LE(left[2], 1);
    EXPECT_GT(right[2], 20) << right[0] << " " << right[1] << " " << right[2];
    EXPECT_LE(right[0], 1);
    EXPECT_EQ(right[1], 0);
    EXPECT_TRUE(Near(outside, {0, 0, 0}));
}

// A mesh tree reaches the frame through the camera's culling: its persistent instance renderer
// is one of the culled renderers, not a per-frame draw. The tree, a red square 2 units wide held 3
// above its foot, stands on the green terrain of the first test at (2, 2, 0): 5 below the camera,
// where a unit is 3.2 pixels, so it covers columns 19..25 and rows 13..19.
TEST_F(TerrainFrameTest, NearMeshTreeIsCulledAndDrawnAsItsOwnRenderer)
{
    auto* data = Make<TerrainData>();
    std::vector<int16_t> samples(17 * 17, 16383);
    ASSERT_TRUE(data->GetHeightmap().SetHeights(17, 17, samples.data(), samples.size(), Vector3f(0.5f, 4.0f, 0.5f)));

    auto* mesh = Make<Mesh>();
    const Vector3f v[4] = {Vector3f(-1, 3, -1), Vector3f(1, 3, -1), Vector3f(1, 3, 1), Vector3f(-1, 3, 1)};
    const uint16_t tri[12] = {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2}; // both sides
    mesh->SetVertices(v, 4);
    mesh->SetIndices16(tri, 12, 0, kPrimitiveTriangles);
    mesh->RecalculateBounds();
    auto* prefab = Make<GameObject>();
    auto* filter = Make<MeshFilter>();
    prefab->AddComponentInternal(*Make<Transform>());
    prefab->AttachComponent(*filter);
    filter->SetMesh(mesh);
    auto* meshRenderer = Make<MeshRenderer>();
    prefab->AttachComponent(*meshRenderer);
    meshRenderer->SetMaterialCount(1);
    meshRenderer->SetMaterial(MakeMaterial(m_Opaque, 1, 0, 0, 1)->GetInstanceID(), 0);
    TreePrototype prototype;
    prototype.prefab = PPtr<GameObject>(prefab->GetInstanceID());
    data->GetTreeDatabase().GetPrototypes().push_back(prototype);
    TreeInstance tree;
    tree.position = Vector3f(0.25f, 0.5f, 0.5f);
    tree.widthScale = tree.heightScale = 1;
    tree.color = tree.lightmapColor = Color32(255, 255, 255, 255);
    data->GetTreeDatabase().GetInstances().push_back(tree);
    data->GetTreeDatabase().RebuildPrototypeData();

    auto* go = Make<GameObject>();
    auto* t = Make<Transform>();
    go->AddComponentInternal(*t);
    go->SetSelfActiveInternal(true);
    go->PostLoadActivate(3);
    t->SetPosition(Vector3f(0, 0, -4));
    auto* terrain = Make<Terrain>();
    terrain->SetDefaultValues();
    terrain->m_MaterialType = 3;
    terrain->SetMaterialTemplate(MakeMaterial(m_Opaque, 0, 1, 0, 1)->GetInstanceID());
    terrain->SetTerrainData(data->GetInstanceID());
    go->AttachComponent(*terrain);
    ASSERT_TRUE(terrain->IsRegistered());

    m_Camera->GetGameObject().GetTransformPtr()->SetLocalPosition(Vector3f(0, 10, 0));
    m_Camera->GetGameObject().GetTransformPtr()->SetLocalEulerAngles(Vector3f(90, 0, 0));
    const std::vector<uint8_t> px = RenderFrame();
    const std::array<int, 3> red{255, 0, 0}, green{0, 255, 0};
    const struct
    {
        int x, y;
        bool tree;
    } probes[] = {{22, 16, true}, {20, 14, true}, {24, 18, true}, {17, 16, false}, {28, 16, false}, {22, 11, false}};
    for (const auto& p : probes)
        EXPECT_TRUE(Near(At(px, p.x, p.y), p.tree ? red : green))
            << p.x << ", " << p.y << ": " << At(px, p.x, p.y)[0] << " " << At(px, p.x, p.y)[1] << " " << At(px, p.x, p.y)[2];

    // The culling saw the tree's own renderer, which outlives the frame.
    TerrainTreeRenderer* trees = terrain->FindRenderers(*m_Camera)->treeRenderer;
    ASSERT_NE(trees, nullptr);
    TreeIntermediateRenderer* instance = trees->GetInstanceRenderer(0);
    ASSERT_NE(instance, nullptr);
    CullResults results;
    m_Camera->CullStandalone(results, nullptr, "");
    bool culled = false;
    for (const VisibleRenderer& visible : results.visibleNodes)
        culled |= visible.renderer == instance;
    EXPECT_TRUE(culled);
    EXPECT_EQ(trees->GetInstanceRenderer(0), instance);
    data->GetTreeDatabase().DestroyPrototypeMaterials();
}

namespace
{
// The engine's own terrain shaders, found by name as the player finds them (the ones others name
// first, so their dependencies resolve).
ScriptMapper* InstallTerrainShaders(MesaSceneTest& test, const std::function<Shader*(const std::string&)>& make)
{
    (void)test;
    auto* mapper = static_cast<ScriptMapper*>(ClassRegistry::CreateObject(ScriptMapper::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    GetManagerRegistry().Set(kScriptMapperSlot, mapper); // dependencies resolve by name as shaders are made
    for (const char* name : {"Hidden/TerrainEngine/Splatmap/Diffuse-AddPass", "Nature/Terrain/Diffuse", "Hidden/TerrainEngine/BillboardTree",
                             "Nature/Soft Occlusion Bark rendertex", "Nature/Soft Occlusion Leaves rendertex", "Nature/Soft Occlusion Bark", "Nature/Soft Occlusion Leaves",
                             "Hidden/TerrainEngine/Details/BillboardWavingDoublePass", "Hidden/TerrainEngine/Details/Vertexlit",
                             "Hidden/TerrainEngine/Details/WavingDoublePass"})
    {
        Shader* s = make(Shaders::GetBuiltinShaderText(name));
        EXPECT_NE(s, nullptr) << name;
        if (s != nullptr)
            mapper->AddShader(s, name);
    }
    GetManagerRegistry().Set(kScriptMapperSlot, mapper);
    return mapper;
}
} // namespace

// The terrain as the player draws it without a template material: the built-in diffuse splat
// shader, found by name, draws the layer of a one-layer terrain near the camera (a solid red
// texture), not white.
TEST_F(TerrainFrameTest, BuiltinSplatMaterialsWithoutATemplateDrawTheirLayers)
{
    ScriptMapper* mapper = InstallTerrainShaders(*this, [&](const std::string& text) { return MakeShader(text); });
    auto* data = Make<TerrainData>();
    std::vector<int16_t> samples(17 * 17, 16383);
    ASSERT_TRUE(data->GetHeightmap().SetHeights(17, 17, samples.data(), samples.size(), Vector3f(0.5f, 4.0f, 0.5f)));
    SplatDatabase& splats = data->GetSplatDatabase();
    ASSERT_TRUE(splats.SetAlphamapResolution(16));
    auto* layerTexture = Make<Texture2D>();
    ASSERT_TRUE(layerTexture->InitTexture(4, 4, kTexFormatRGB24, kTextureInitMipMaps, 1));
    std::vector<uint8_t> red;
    for (int i = 0; i < 16; ++i)
        red.insert(red.end(), {255, 0, 0, 255});
    layerTexture->SetPixels32(0, red.data(), 16);
    layerTexture->RebuildMipMap();
    layerTexture->PostLoadActivate(0); // uploaded as a loaded texture is
    auto* alpha = Make<Texture2D>();
    ASSERT_TRUE(alpha->InitTexture(16, 16, kTexFormatARGB32, kTextureInitMipMaps, 1));
    std::vector<uint8_t> weights;
    for (int i = 0; i < 256; ++i)
        weights.insert(weights.end(), {255, 0, 0, 0});
    alpha->SetPixels32(0, weights.data(), 256);
    alpha->RebuildMipMap();
    alpha->PostLoadActivate(0);
    splats.GetAlphaTextures().push_back(PPtr<Texture2D>(alpha->GetInstanceID()));
    SplatPrototype layer;
    layer.texture = PPtr<Texture2D>(layerTexture->GetInstanceID());
    splats.GetSplatPrototypes().push_back(layer);
    data->PostLoadActivate(0);

    auto* go = Make<GameObject>();
    auto* t = Make<Transform>();
    go->AddComponentInternal(*t);
    go->SetSelfActiveInternal(true);
    go->PostLoadActivate(3);
    t->SetPosition(Vector3f(0, 0, -4));
    auto* terrain = Make<Terrain>();
    terrain->SetDefaultValues();
    terrain->m_MaterialType = 1;
    terrain->m_SplatMapDistance = 1000;
    terrain->SetTerrainData(data->GetInstanceID());
    go->AttachComponent(*terrain);
    ASSERT_TRUE(terrain->IsRegistered());
    m_Camera->GetGameObject().GetTransformPtr()->SetLocalPosition(Vector3f(0, 10, 0));
    m_Camera->GetGameObject().GetTransformPtr()->SetLocalEulerAngles(Vector3f(90, 0, 0));
    int ambient = -1;
    ASSERT_TRUE(FindBuiltinVector("zavel_AmbientSky", ambient));
    float* sky = m_Device->GetBuiltinParamValues().vectors[ambient];
    sky[0] = sky[1] = sky[2] = sky[3] = 1.0f;
    const std::vector<uint8_t> px = RenderFrame();
    const std::array<int, 3> inside = At(px, 24, 16);
    EXPECT_GT(inside[0], 20) << inside[0] << " " << inside[1] << " " << inside[2];
    EXPECT_LE(inside[1], 1) << inside[0] << " " << inside[1] << " " << inside[2];
    EXPECT_LE(inside[2], 1);
    GetManagerRegistry().Set(kScriptMapperSlot, nullptr);
    (void)mapper;
}

// Six layers in three alphamaps are drawn in three passes of four layers: the later passes with
// the add-pass shader, each a render queue step after the one before, the second's layers 2 and 3 (splat 6 and
// 7) and all of the third's empty; each layer tiles its texture over the terrain by its tile size
// and offset. Down to one alphamap, the materials of passes 1 and 2 are gone.
TEST_F(TerrainFrameTest, SplatLayersAreDrawnInPassesOfFour)
{
    ScriptMapper* mapper = InstallTerrainShaders(*this, [&](const std::string& text) { return MakeShader(text); });
    auto* data = Make<TerrainData>();
    std::vector<int16_t> samples(17 * 17, 0);
    ASSERT_TRUE(data->GetHeightmap().SetHeights(17, 17, samples.data(), samples.size(), Vector3f(600.0f / 16, 1, 300.0f / 16)));
    SplatDatabase& splats = data->GetSplatDatabase();
    ASSERT_TRUE(splats.SetAlphamapResolution(16));
    std::vector<Texture2D*> layers;
    for (int i = 0; i < 6; ++i)
    {
        auto* texture = Make<Texture2D>();
        ASSERT_TRUE(texture->InitTexture(4, 4, kTexFormatRGB24, 0, 1));
        layers.push_back(texture);
        SplatPrototype layer;
        layer.texture = PPtr<Texture2D>(texture->GetInstanceID());
        layer.tileOffset = Vector2f(5, 3);
        splats.GetSplatPrototypes().push_back(layer);
    }
    std::vector<Texture2D*> alphas;
    for (int i = 0; i < 3; ++i)
    {
        auto* alpha = Make<Texture2D>();
        ASSERT_TRUE(alpha->InitTexture(16, 16, kTexFormatARGB32, 0, 1));
        alphas.push_back(alpha);
        splats.GetAlphaTextures().push_back(PPtr<Texture2D>(alpha->GetInstanceID()));
    }
    data->PostLoadActivate(0);
    Terrain* terrain = nullptr;
    {
        auto* go = Make<GameObject>();
        go->AddComponentInternal(*Make<Transform>());
        go->SetSelfActiveInternal(true);
        go->PostLoadActivate(3);
        terrain = Make<Terrain>();
        terrain->SetDefaultValues();
        terrain->m_MaterialType = 1;
        terrain->SetTerrainData(data->GetInstanceID());
        go->AttachComponent(*terrain);
    }
    SplatMaterials* materials = terrain->GetSplatMaterials();
    ASSERT_NE(materials, nullptr);
    ::Material* pass[SplatMaterials::kMaxPasses] = {};
    ASSERT_EQ(materials->GetSplatMaterials(pass), 3);
    EXPECT_EQ(pass[0]->GetShader(), mapper->FindShader("Nature/Terrain/Diffuse"));
    EXPECT_EQ(pass[1]->GetShader(), mapper->FindShader("Hidden/TerrainEngine/Splatmap/Diffuse-AddPass"));
    // Each pass draws after the one before: its shader's queue plus its pass number.
    EXPECT_GT(pass[1]->GetCustomRenderQueue(), pass[0]->GetCustomRenderQueue());
    EXPECT_EQ(pass[2]->GetCustomRenderQueue(), pass[1]->GetCustomRenderQueue() + 1);
    const FastPropertyName control = ShaderPropertyID("_Control"), splat[4] = {ShaderPropertyID("_Splat0"), ShaderPropertyID("_Splat1"),
                                                                               ShaderPropertyID("_Splat2"), ShaderPropertyID("_Splat3")};
    EXPECT_EQ(pass[1]->GetTexture(control), alphas[1]);
    EXPECT_EQ(pass[1]->GetTexture(splat[0]), layers[4]);
    EXPECT_EQ(pass[1]->GetTexture(splat[1]), layers[5]);
    EXPECT_EQ(pass[1]->GetTexture(splat[2]), nullptr);
    EXPECT_EQ(pass[1]->GetTexture(splat[3]), nullptr);
    EXPECT_EQ(pass[2]->GetTexture(splat[0]), nullptr);
    // Tile size (15, 15) on 600 x 300 with offset (5, 3): scale (40, 20), offset (1/3, 0.2).
    const ZavelTexEnv& st = pass[0]->GetSavedProperties().GetOrAddTexEnv(splat[0]);
    EXPECT_FLOAT_EQ(st.scale[0], 40);
    EXPECT_FLOAT_EQ(st.scale[1], 20);
    EXPECT_FLOAT_EQ(st.offset[0], 1.0f / 3);
    EXPECT_FLOAT_EQ(st.offset[1], 0.2f);

    const InstanceID dropped[2] = {pass[1]->GetInstanceID(), pass[2]->GetInstanceID()};
    splats.GetAlphaTextures().resize_initialized(1, PPtr<Texture2D>());
    materials->Update();
    EXPECT_EQ(materials->GetSplatMaterials(pass), 1);
    EXPECT_EQ(FindObjectOfType<::Material>(dropped[0]), nullptr);
    EXPECT_EQ(FindObjectOfType<::Material>(dropped[1]), nullptr);
    EXPECT_EQ(pass[0]->GetTexture(control), alphas[0]);
    GetManagerRegistry().Set(kScriptMapperSlot, nullptr);
}

// With a template material: a change of its values is copied again into the same splat
// material; a change of its shader rebuilds the materials from the new shader.
TEST_F(TerrainFrameTest, ATemplateMaterialIsCopiedAgainOrRebuiltWhenItChanges)
{
    ScriptMapper* mapper = InstallTerrainShaders(*this, [&](const std::string& text) { return MakeShader(text); });
    auto* data = Make<TerrainData>();
    data->PostLoadActivate(0);
    ::Material* templ = ::Material::CreateMaterial(mapper->FindShader("Nature/Terrain/Diffuse"), 61);
    ASSERT_NE(templ, nullptr);
    const FastPropertyName tint = ShaderPropertyID("_Color"), control = ShaderPropertyID("_Control");
    templ->SetColor(tint, Shaders::Vector4f{0.25f, 0, 0, 1});
    SplatMaterials materials(data->GetInstanceID(), templ->GetInstanceID(), GetTerrainShaderNames(1), Color32(), 0);
    ::Material* pass[SplatMaterials::kMaxPasses] = {};
    ASSERT_EQ(materials.GetSplatMaterials(pass), 1) << "no alphamaps: still one pass";
    EXPECT_EQ(pass[0]->GetTexture(control), nullptr);
    EXPECT_EQ(pass[0]->GetColor(tint).x, 0.25f);
    const InstanceID first = pass[0]->GetInstanceID();

    templ->SetColor(tint, Shaders::Vector4f{0, 0.5f, 0, 1});
    materials.Update();
    ASSERT_EQ(materials.GetSplatMaterials(pass), 1);
    EXPECT_EQ(pass[0]->GetInstanceID(), first);
    EXPECT_EQ(pass[0]->GetColor(tint).y, 0.5f) << "the changed value is copied again";

    Shader* other = mapper->FindShader("Hidden/TerrainEngine/Splatmap/Diffuse-AddPass");
    templ->SetShader(other);
    materials.Update();
    EXPECT_EQ(FindObjectOfType<::Material>(first), nullptr);
    ASSERT_EQ(materials.GetSplatMaterials(pass), 1);
    EXPECT_EQ(pass[0]->GetShader(), other);
    DestroyObjectImmediate(templ);
    GetManagerRegistry().Set(kScriptMapperSlot, nullptr);
}

// A tree past the billboard distance is a billboard of the imposter's image: after a frame the
// imposter's atlas exists on the device and holds the prototype, drawn with its colour (a tree
// material without a texture draws white times its colour), opaque inside its rectangle.
TEST_F(TerrainFrameTest, FarTreesAreBillboardsOfTheImpostersImage)
{
    BuiltinTextures::CreateBuiltinTextures(); // the white a tree without a texture is drawn with
    ScriptMapper* mapper = InstallTerrainShaders(*this, [&](const std::string& text) { return MakeShader(text); });
    GetGraphicsCapabilities()->supportsRenderTextureFormat[0] = true;
    auto* data = Make<TerrainData>();
    std::vector<int16_t> samples(17 * 17, 0);
    ASSERT_TRUE(data->GetHeightmap().SetHeights(17, 17, samples.data(), samples.size(), Vector3f(4, 1, 4)));
    AddBoxTreePrototype(*data, *mapper, Shaders::Vector4f{0.1f, 0.9f, 0.1f, 1});
    TreeInstance tree;
    tree.position = Vector3f(0.5f, 0, 40.0f / 64);
    tree.widthScale = tree.heightScale = 1;
    tree.color = tree.lightmapColor = Color32(255, 255, 255, 255);
    data->GetTreeDatabase().GetInstances().push_back(tree);
    data->GetTreeDatabase().RebuildPrototypeData();

    auto* go = Make<GameObject>();
    go->AddComponentInternal(*Make<Transform>());
    go->SetSelfActiveInternal(true);
    go->PostLoadActivate(3);
    auto* terrain = Make<Terrain>();
    terrain->SetDefaultValues();
    terrain->m_MaterialType = 3;
    terrain->SetMaterialTemplate(MakeMaterial(m_Opaque, 0, 0, 1, 1)->GetInstanceID());
    terrain->m_TreeBillboardDistance = 10;
    terrain->SetTerrainData(data->GetInstanceID());
    go->AttachComponent(*terrain);
    m_Camera->GetGameObject().GetTransformPtr()->SetLocalPosition(Vector3f(32, 2, 0));
    RenderFrame();
    TerrainTreeRenderer* trees = terrain->FindRenderers(*m_Camera)->treeRenderer;
    ASSERT_NE(trees, nullptr);
    EXPECT_TRUE(trees->GetMeshTrees().empty()) << "40 ahead: past the billboard distance";
    RenderTexture* atlas = trees->GetImposter()->GetCurrentTexture();
    ASSERT_NE(atlas, nullptr);
    ASSERT_TRUE(atlas->IsCreated());
    const int w = atlas->GetDataWidth(), h = atlas->GetDataHeight();
    const std::vector<uint8_t> px = ReadBack(*atlas);
    const ImposterRect& rect = trees->GetImposter()->GetRect(0);
    const int cx = int((rect.x + rect.width / 2) * float(w)), cy = int((rect.y + rect.height / 2) * float(h));
    const uint8_t* centre = &px[(size_t(cy) * size_t(w) + size_t(cx)) * 4];
    EXPECT_GT(int(centre[1]), int(centre[0]) + 40) << int(centre[0]) << " " << int(centre[1]) << " " << int(centre[2]) << " " << int(centre[3])
                                                  << " at " << cx << "," << cy << " of " << w << "x" << h;
    EXPECT_GE(int(centre[3]), 128);
    data->GetTreeDatabase().DestroyPrototypeMaterials();
    GetManagerRegistry().Set(kScriptMapperSlot, nullptr);
}

// Each prototype's image is drawn into its own rectangle of the atlas: with a green and a red
// tree side by side, the centre of the first rectangle is green and that of the second red, and
// the gap between them keeps the cleared background.
TEST_F(TerrainFrameTest, ImposterDrawsEachPrototypeIntoItsRectangle)
{
    BuiltinTextures::CreateBuiltinTextures();
    ScriptMapper* mapper = InstallTerrainShaders(*this, [&](const std::string& text) { return MakeShader(text); });
    GetGraphicsCapabilities()->supportsRenderTextureFormat[0] = true;
    auto* data = Make<TerrainData>();
    AddBoxTreePrototype(*data, *mapper, Shaders::Vector4f{0.1f, 0.9f, 0.1f, 1});
    AddBoxTreePrototype(*data, *mapper, Shaders::Vector4f{0.9f, 0.1f, 0.1f, 1});
    data->GetTreeDatabase().RebuildPrototypeData();
    {
        TreeImposter imposter(data->GetTreeDatabase());
        ASSERT_TRUE(imposter.IsSupported());
        imposter.UpdateForCamera(*m_Camera);
        RenderTexture* atlas = imposter.GetCurrentTexture();
        ASSERT_NE(atlas, nullptr);
        ASSERT_TRUE(atlas->IsCreated());
        const int w = atlas->GetDataWidth(), h = atlas->GetDataHeight();
        const std::vector<uint8_t> px = ReadBack(*atlas);
        auto at = [&](float u) {
            const uint8_t* p = &px[(size_t(h / 2) * size_t(w) + size_t(u * float(w))) * 4];
            return std::array<int, 3>{p[0], p[1], p[2]};
        };
        const ImposterRect& first = imposter.GetRect(0);
        const ImposterRect& second = imposter.GetRect(1);
        const std::array<int, 3> left = at(first.x + first.width / 2), right = at(second.x + second.width / 2);
        EXPECT_GT(left[1], left[0] + 40) << left[0] << " " << left[1] << " " << left[2];
        EXPECT_GT(right[0], right[1] + 40) << right[0] << " " << right[1] << " " << right[2];
        // Between the rectangles: the background grey (0.2).
        const std::array<int, 3> gap = at(1.0f - 0.5f / float(w));
        EXPECT_NEAR(gap[0], 51, 3);
        EXPECT_NEAR(gap[1], 51, 3);
    }
    data->GetTreeDatabase().DestroyPrototypeMaterials();
    GetManagerRegistry().Set(kScriptMapperSlot, nullptr);
}

// A billboard pass that needs soft vegetation is not drawn on a quality level without it: the
// prototype's rectangle keeps the cleared background.
TEST_F(TerrainFrameTest, ImposterSkipsPassesTheQualityLevelLeavesOut)
{
    BuiltinTextures::CreateBuiltinTextures();
    ScriptMapper* mapper = InstallTerrainShaders(*this, [&](const std::string& text) { return MakeShader(text); });
    GetGraphicsCapabilities()->supportsRenderTextureFormat[0] = true;
    auto renamed = [](std::string text) {
        const std::string from = "Nature/Soft Occlusion Leaves", to = "Test/Soft Leaves";
        for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
        return text;
    };
    std::string soft = renamed(Shaders::GetBuiltinShaderText("Nature/Soft Occlusion Leaves rendertex"));
    const size_t pass = soft.find("Pass { ");
    ASSERT_NE(pass, std::string::npos);
    soft.insert(pass + 7, "Tags { \"RequireOptions\" = \"SoftVegetation\" } ");
    Shader* softBillboard = MakeShader(soft);
    ASSERT_NE(softBillboard, nullptr);
    mapper->AddShader(softBillboard, "Test/Soft Leaves rendertex");
    Shader* leaves = MakeShader(renamed(Shaders::GetBuiltinShaderText("Nature/Soft Occlusion Leaves")));
    ASSERT_NE(leaves, nullptr);
    mapper->AddShader(leaves, "Test/Soft Leaves");
    auto* data = Make<TerrainData>();
    AddBoxTreePrototype(*data, *mapper, Shaders::Vector4f{0.1f, 0.9f, 0.1f, 1}, "Test/Soft Leaves");
    data->GetTreeDatabase().RebuildPrototypeData();
    const TreePrototypeData& q = data->GetTreeDatabase().GetPrototypeData()[0];
    ASSERT_EQ(q.billboardMaterials.size(), 1u);
    ASSERT_EQ(q.billboardMaterials[0]->GetShader(), softBillboard);
    {
        TreeImposter imposter(data->GetTreeDatabase());
        imposter.UpdateForCamera(*m_Camera);
        RenderTexture* atlas = imposter.GetCurrentTexture();
        ASSERT_NE(atlas, nullptr);
        ASSERT_TRUE(atlas->IsCreated());
        const int w = atlas->GetDataWidth(), h = atlas->GetDataHeight();
        const std::vector<uint8_t> px = ReadBack(*atlas);
        const ImposterRect& rect = imposter.GetRect(0);
        const uint8_t* centre = &px[(size_t(h / 2) * size_t(w) + size_t((rect.x + rect.width / 2) * float(w))) * 4];
        EXPECT_NEAR(int(centre[0]), 51, 3);
        EXPECT_NEAR(int(centre[1]), 51, 3) << "the leaves' green would show through a drawn pass";
    }
    data->GetTreeDatabase().DestroyPrototypeMaterials();
    GetManagerRegistry().Set(kScriptMapperSlot, nullptr);
}

// Billboard grass as the player draws it: the built-in grass shader, found by name, is supported
// and opens each patch-mesh quad up from its foot, so grass seen from just above the ground
// covers the view along the horizon (quads left at their foot would draw nothing).
TEST_F(TerrainFrameTest, BillboardGrassStandsUpFromTheGround)
{
    ScriptMapper* mapper = InstallTerrainShaders(*this, [&](const std::string& text) { return MakeShader(text); });
    Shader* grassShader = mapper->FindShader("Hidden/TerrainEngine/Details/BillboardWavingDoublePass");
    ASSERT_NE(grassShader, nullptr);
    EXPECT_TRUE(grassShader->IsSupported());
    auto* data = Make<TerrainData>();
    std::vector<int16_t> samples(17 * 17, 0);
    ASSERT_TRUE(data->GetHeightmap().SetHeights(17, 17, samples.data(), samples.size(), Vector3f(0.5f, 1.0f, 0.5f)));
    DetailDatabase& details = data->GetDetailDatabase();
    ASSERT_TRUE(details.SetPatchGrid(2, 8));
    details.GetDetailPrototypes().resize(1);
    DetailPrototype& grass = details.GetDetailPrototypes()[0];
    grass.renderMode = 0;
    grass.minWidth = grass.maxWidth = 0.4f;
    grass.minHeight = grass.maxHeight = 0.4f;
    grass.healthyColor = grass.dryColor = ColorRGBAf(1, 1, 1, 1);
    auto* blade = Make<Texture2D>();
    ASSERT_TRUE(blade->InitTexture(4, 4, kTexFormatRGBA32, 0, 1));
    const std::vector<uint8_t> white(16 * 4, 255);
    blade->SetPixels32(0, white.data(), 16);
    grass.prototypeTexture = PPtr<Texture2D>(blade);
    for (DetailPatch& patch : details.GetPatches())
    {
        patch.layerIndices.push_back(0);
        patch.numberOfObjects.resize_initialized(64, 2);
    }
    details.RefreshPrototypes();
    data->PostLoadActivate(0);

    auto* go = Make<GameObject>();
    auto* t = Make<Transform>();
    go->AddComponentInternal(*t);
    go->SetSelfActiveInternal(true);
    go->PostLoadActivate(3);
    auto* terrain = Make<Terrain>();
    terrain->SetDefaultValues();
    terrain->m_RenderFlags = Terrain::kRenderDetails; // only the grass: whatever is lit is grass
    terrain->m_DetailObjectDistance = 20;
    terrain->SetTerrainData(data->GetInstanceID());
    go->AttachComponent(*terrain);
    ASSERT_TRUE(terrain->IsRegistered());
    // Eye 0.15 above the middle of the near edge, looking along +z over the field.
    m_Camera->GetGameObject().GetTransformPtr()->SetLocalPosition(Vector3f(4, 0.15f, -0.5f));
    m_Camera->GetGameObject().GetTransformPtr()->SetLocalEulerAngles(Vector3f(0, 0, 0));
    int ambient = -1;
    ASSERT_TRUE(FindBuiltinVector("zavel_AmbientSky", ambient));
    float* sky = m_Device->GetBuiltinParamValues().vectors[ambient];
    sky[0] = sky[1] = sky[2] = sky[3] = 1.0f;
    const std::vector<uint8_t> px = RenderFrame();
    // The horizon row is the frame's middle: blades of 0.4 reach above the eye, their feet below.
    int lit = 0;
    for (int x = 0; x < kSize; ++x)
        for (int y : {kSize / 2 - 1, kSize / 2})
            lit += At(px, x, y)[1] > 100 ? 1 : 0;
    EXPECT_GE(lit, kSize * 2 * 3 / 4) << "grass pixels on the horizon rows";
    if (data->GetDetailDatabase().GetAtlasTexture() != nullptr)
        m_Created.push_back(data->GetDetailDatabase().GetAtlasTexture()->GetInstanceID());
    GetManagerRegistry().Set(kScriptMapperSlot, nullptr);
}

// Each terrain hands the camera its heightmap patches, then its grass, before the next terrain's:
// two grassy terrains side by side give patches, grass, patches, grass in the frame's list.
TEST_F(TerrainFrameTest, EachTerrainSubmitsItsHeightmapThenItsDetails)
{
    ScriptMapper* mapper = InstallTerrainShaders(*this, [&](const std::string& text) { return MakeShader(text); });
    std::vector<TerrainData*> datas;
    for (float x : {0.0f, -8.0f})
    {
        auto* data = Make<TerrainData>();
        std::vector<int16_t> samples(17 * 17, 0);
        ASSERT_TRUE(data->GetHeightmap().SetHeights(17, 17, samples.data(), samples.size(), Vector3f(0.5f, 1.0f, 0.5f)));
        DetailDatabase& details = data->GetDetailDatabase();
        ASSERT_TRUE(details.SetPatchGrid(1, 8));
        details.GetDetailPrototypes().resize(1);
        DetailPrototype& grass = details.GetDetailPrototypes()[0];
        grass.renderMode = 0;
        grass.minWidth = grass.maxWidth = grass.minHeight = grass.maxHeight = 0.4f;
        auto* blade = Make<Texture2D>();
        ASSERT_TRUE(blade->InitTexture(4, 4, kTexFormatRGBA32, 0, 1));
        grass.prototypeTexture = PPtr<Texture2D>(blade);
        for (DetailPatch& patch : details.GetPatches())
        {
            patch.layerIndices.push_back(0);
            patch.numberOfObjects.resize_initialized(64, 1);
        }
        details.RefreshPrototypes();
        data->PostLoadActivate(0);
        datas.push_back(data);

        auto* go = Make<GameObject>();
        auto* t = Make<Transform>();
        go->AddComponentInternal(*t);
        go->SetSelfActiveInternal(true);
        go->PostLoadActivate(3);
        t->SetPosition(Vector3f(x, 0, -4));
        auto* terrain = Make<Terrain>();
        terrain->SetDefaultValues();
        terrain->m_MaterialType = 3;
        terrain->SetMaterialTemplate(MakeMaterial(m_Opaque, 0, 1, 0, 1)->GetInstanceID());
        terrain->m_RenderFlags = Terrain::kRenderHeightmap | Terrain::kRenderDetails;
        terrain->m_DetailObjectDistance = 40;
        terrain->SetTerrainData(data->GetInstanceID());
        go->AttachComponent(*terrain);
        ASSERT_TRUE(terrain->IsRegistered());
    }
    m_Camera->GetGameObject().GetTransformPtr()->SetLocalPosition(Vector3f(0, 10, 0));
    m_Camera->GetGameObject().GetTransformPtr()->SetLocalEulerAngles(Vector3f(90, 0, 0));
    IntermediateRendererList list;
    GetTerrainManager()->CullTerrains(*m_Camera, ~0u, list);
    // The kinds in list order, runs collapsed: P a heightmap patch, D a detail mesh.
    std::string kinds;
    for (size_t i = 0; i < list.Count(); ++i)
    {
        const char kind = dynamic_cast<QuadTreeNodeRenderer*>(list.GetNodes()[i].renderer) != nullptr ? 'P' : 'D';
        if (kinds.empty() || kinds.back() != kind)
            kinds += kind;
    }
    EXPECT_EQ(kinds, "PDPD");
    for (TerrainData* data : datas)
        if (data->GetDetailDatabase().GetAtlasTexture() != nullptr)
            m_Created.push_back(data->GetDetailDatabase().GetAtlasTexture()->GetInstanceID());
    GetManagerRegistry().Set(kScriptMapperSlot, nullptr);
    (void)mapper;
}
