// The water components in a scene rendered by a camera: the auxiliary cameras' matrices against
// values worked out by hand (Game/Tests/water_expected.py), the modes the device and the material
// allow, the textures' lives, a water seen by water cameras not processed again, the tiled
// water's reflection once per camera and frame, and the quality, keyword and light switches.
#include <string>
#include <vector>

#include "Game/Tests/WaterTestSupport.h"
#include "Game/World/WaterNames.h"
#include "Game/World/WaterSurface.h"
#include "Game/World/WaterTiles.h"
#include "Managed/ZavelEngine/Diagnostics/Application.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixFormat.h"
#include "Platform/Vantix/VantixRoot.h"
#include "Runtime/Shaders/BuiltinShaders.h"
#include "Runtime/Shaders/Shader.h"

namespace WaterTest
{
// Counts the renders of the camera on its object.
struct RenderCounter : ZE::CodeBehaviour
{
    VANTIX_OBJECT(RenderCounter);
    // Counts finished renders from the moment the probe is added. The tests add it to a mirror
    // that an earlier render has already made, so that earlier render is not in the count.
    VANTIX_FIELD(int32_t, renders) = 0;
    // Starts at -1, a value the tests never expect, so a probe whose OnPreRender did not run
    // cannot pass for one that saw 0 pixel lights.
    VANTIX_FIELD(int32_t, pixelLights) = -1;
    void OnPostRender() { ++renders; }
    // The count is read before the camera draws, while the water's temporary setting is in force.
    // After the eye's render it is back at its old value and would tell nothing.
    void OnPreRender() { pixelLights = ZE::QualitySettings::get_pixelLightCount(); }
};
} // namespace WaterTest

// Stands at global scope between the two WaterTest blocks, so it gives the class by its full name.
// The strings repeat the namespace and class name and have to follow a renaming of the struct.
VANTIX_DEFINE(WaterTest::RenderCounter, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "WaterTest", "RenderCounter", Vantix::kTypePublic) {}

namespace WaterTest
{
namespace
{
using Game::SurfaceReflection;
using Game::WaterMode;
using Game::WaterQuality;
using Game::WaterSurface;
using ZE::Matrix4x4;
using ZE::Vector3;
namespace Names = Game::WaterNames;

// Builds the two kinds of water the tests share. Surface() gives a single plane that keeps its
// auxiliary cameras in maps by eye, and Tiles() gives a parent whose pieces share one reflection
// camera.
class WaterScene : public WaterFixture
{
protected:
    void SetUp() override
    {
        // RenderCounter belongs to these tests alone, so it is registered here. The tests then add
        // it to mirror cameras with AddComponent.
        Vantix::RegisterManagedClass<RenderCounter>();
        WaterFixture::SetUp();
    }
    // A water surface plane at the height, in the mode.
    Ref<WaterSurface> Surface(const char* name, Vector3 at, WaterMode mode, int32_t layer = Names::kSurfaceLayerIndex)
    {
        // The layer defaults to the water's own. A test that wants waters to appear in each
        // other's auxiliary cameras passes another layer.
        Ref<ZE::GameObject> go = Plane(name, at, WaterMaterial(Names::kSurfaceShader), layer);
        Ref<WaterSurface> water = go->AddComponent<WaterSurface>();
        // Set after the component is added, which is early enough: the auxiliary cameras and
        // textures are made when a camera renders the surface, as the tests that call Render()
        // straight after this show.
        water->waterMode = mode;
        return water;
    }
    // The tiled water: a parent with quality and reflection over four pieces around the place.
    Ref<SurfaceReflection> Tiles(Vector3 at, Ref<ZE::Material> material)
    {
        Ref<ZE::GameObject> parent = Wrapper<ZE::GameObject>(MakeGameObject("Harbour"));
        parent->get_transform()->set_position(at);
        Ref<WaterQuality> quality = parent->AddComponent<WaterQuality>();
        quality->sharedMaterial = material;
        Ref<SurfaceReflection> reflection = parent->AddComponent<SurfaceReflection>();
        // All 32 layer bits are set. The reflection takes the water's own layer out by itself,
        // which TilesReflectOncePerCameraAndFrame checks on the mirror's culling mask.
        reflection->reflectionMask = -1;
        for (int i = 0; i < 4; ++i)
        {
            // The low bit of i picks the x side and its upper half the z side: 0 is at (-5, -5), 1
            // at (5, -5), 2 at (-5, 5) and 3 at (5, 5) around the place.
            const Vector3 offset(i % 2 == 0 ? -5.0f : 5.0f, 0, i < 2 ? -5.0f : 5.0f);
            Plane("Patch", at + offset, material, Names::kSurfaceLayerIndex, parent)->AddComponent<Game::WaterPatch>();
        }
        return reflection;
    }
    // A missing map counts as empty, so a test need not care whether a water without cameras holds
    // an empty map or none.
    static int32_t Entries(const WaterSurface::CameraMap& cameras) { return cameras == nullptr ? 0 : cameras->Count(); }
    static Ref<ZE::Camera> For(const WaterSurface::CameraMap& cameras, Ref<ZE::Camera> eye)
    {
        // Stays null when the map is missing or holds no camera for this eye. Callers test the
        // result with OperatorBool, which is false for a null reference and for a destroyed object
        // alike.
        Ref<ZE::Camera> found;
        if (cameras != nullptr)
            cameras->TryGetValue(eye, found);
        return found;
    }
};

// The components' texts are the shaders' own: every property a component writes is declared,
// every keyword it switches names variants, and the tag names the sub-shaders.
TEST_F(WaterScene, ComponentTextsAreTheShadersOwn)
{
    // Properties are asked of a live material, while keywords and tag texts are looked up in the
    // shader's source. A new name that a component writes belongs in the row of its shader.
    const struct
    {
        const char* shader;
        std::vector<const char*> properties, keywords;
    } cases[] = {
        {Names::kSurfaceShader,
         {Names::kReflectionTexture, Names::kRefractionTexture, Names::kWaveSpeed, Names::kWaveSize, Names::kWaveShift, Names::kWaveSize4},
         {Names::kSurfaceSimple, Names::kSurfaceReflective, Names::kSurfaceRefractive, Names::kModeTag, Names::kModeTagRefractive,
          Names::kModeTagReflective}},
        {Names::kTilesShader,
         {Names::kReflectionTexture, Names::kWaveSpeed, Names::kWaveSize, Names::kWaveShift, Names::kSunDirection},
         {Names::kTilesSimple, Names::kTilesReflective, Names::kEdgeBlendOn, Names::kEdgeBlendOff, Names::kDisplacementOn,
          Names::kDisplacementOff, Names::kModeTag}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.shader);
        Ref<ZE::Material> material = WaterMaterial(c.shader);
        // Makes sure the material really has the shader of this row before its properties are
        // judged.
        EXPECT_EQ(c.shader, material->get_shader()->get_name()->ToUTF8());
        for (const char* p : c.properties)
            EXPECT_TRUE(material->HasProperty(Vantix::Str(p))) << p;
        const std::string& text = Shaders::GetBuiltinShaderText(c.shader);
        // The quotes are part of the search, so a text that is only a piece of a longer name in
        // the shader does not count as found.
        for (const char* k : c.keywords)
            EXPECT_NE(text.find(std::string("\"") + k + "\""), std::string::npos) << k;
    }
}

// ---- Matrices --------------------------------------------------------------------------------
struct MirrorCase
{
    // Position and Euler angles in degrees of the eye. The rows cover a level view, one pitched
    // down by 30, and one pitched by 45 and turned by 90, so that each axis takes part in the
    // mirroring.
    Vector3 eye, euler;
    float waterHeight;
    // The eye's own view applied after the mirroring. In the first row the y line is (0, -1, 0,
    // -1.86), which takes the mirrored eye's height -1.86 to 1.86 - 1.86 = 0, the camera's origin.
    float worldToCamera[4][4]; // the reflection camera's, rows
    // Mirrored about the clip plane and not about the water itself: y = 2 * (waterHeight + 0.07) -
    // eye.y. The second row gives 2 * 1.07 - 6 = -3.86; x and z stay as they are.
    Vector3 mirroredEye;
    // The camera-space clip plane scaled, minus the projection's fourth row. In the first row the
    // plane is (0, -1, 0, -1.93) and the scale 3.58391, so y is -3.58391, z is 0 - (-1) = 1 and w
    // is -1.93 * 3.58391 = -6.91694.
    float nearRow[4]; // the oblique projection's third row
};
// A clip plane 0.07 above the water; the eye's projection: field of view 60, aspect 2, planes
// 0.3 and 100.
const MirrorCase kMirrorCases[] = {
    {Vector3(0, 2, -5), Vector3(0, 0, 0), 0.0f, {{1, 0, 0, 0}, {0, -1, 0, -1.86f}, {0, 0, -1, -5}, {0, 0, 0, 1}}, Vector3(0, -1.86f, -5),
     {0, -3.58391f, 1, -6.91694f}},
    {Vector3(3, 6, -8), Vector3(30, 0, 0), 1.0f,
     {{1, 0, 0, -3}, {0, -0.866025f, 0.5f, 0.657142f}, {0, -0.5f, -0.866025f, -8.8582f}, {0, 0, 0, 1}}, Vector3(3, -3.86f, -8),
     {0, -1.82187f, -0.0518565f, -10.3713f}},
    {Vector3(1, 4, 2), Vector3(45, 90, 0), 0.5f,
     {{0, 0, -1, 2}, {0.707107f, -0.707107f, 0, -2.72943f}, {-0.707107f, -0.707107f, 0, -1.31522f}, {0, 0, 0, 1}}, Vector3(1, -2.86f, 2),
     {0, -1.30818f, -0.308179f, -6.34565f}},
};
// The eye's projection before clipping. With cot(30) = 1.73205, x is 1.73205 / 2 = 0.866025; the
// depth terms are -100.3 / 99.7 = -1.00602 and -2 * 100 * 0.3 / 99.7 = -0.601805.
const float kProjection[4][4] = {{0.866025f, 0, 0, 0}, {0, 1.73205f, 0, 0}, {0, 0, -1.00602f, -0.601805f}, {0, 0, -1, 0}};

// The expected values are rounded to about six figures, which for -10.3713 alone may be off by
// 0.00005, so the tolerance is wider than for positions.
void ExpectMatrix(const float (&expected)[4][4], const Matrix4x4& m, const char* what)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(expected[r][c], m.GetItemRowColumn(r, c), 2e-4f) << what << " row " << r << " column " << c;
}

void ExpectProjection(const MirrorCase& c, const Matrix4x4& m, const char* what)
{
    float expected[4][4];
    // An oblique near plane changes only the depth row. The other three rows must still be the
    // eye's, or the picture in the texture would no longer line up with the screen.
    for (int r = 0; r < 4; ++r)
        for (int col = 0; col < 4; ++col)
            expected[r][col] = r == 2 ? c.nearRow[col] : kProjection[r][col];
    ExpectMatrix(expected, m, what);
}

void ExpectAt(Vector3 expected, Vector3 actual, const char* what)
{
    EXPECT_NEAR(expected.x, actual.x, 1e-4f) << what;
    EXPECT_NEAR(expected.y, actual.y, 1e-4f) << what;
    EXPECT_NEAR(expected.z, actual.z, 1e-4f) << what;
}

// Each case renders the eye once and then reads what that render left on the auxiliary cameras.
// Their matrices stay set afterwards, so they can be checked without a hook inside the render.
TEST_F(WaterScene, SurfaceCamerasMirrorAndClipAtTheWater)
{
    for (const MirrorCase& c : kMirrorCases)
    {
        SCOPED_TRACE(testing::Message() << "eye " << c.eye.x << " " << c.eye.y << " " << c.eye.z);
        Ref<WaterSurface> water = Surface("Pond", Vector3(0, c.waterHeight, 0), WaterMode::Refractive);
        Ref<ZE::Camera> eye = Eye(c.eye, c.euler);
        eye->Render();
        Ref<ZE::Camera> mirror = For(water->get_reflectionCameras(), eye);
        Ref<ZE::Camera> below = For(water->get_refractionCameras(), eye);
        // Everything below dereferences both cameras, so the test stops here if the render made
        // only one of them or none.
        ASSERT_TRUE(ZE::Object::OperatorBool(mirror) && ZE::Object::OperatorBool(below));
        ExpectMatrix(c.worldToCamera, mirror->get_worldToCameraMatrix(), "reflection world to camera");
        ExpectProjection(c, mirror->get_projectionMatrix(), "reflection projection");
        // The view matrix checked above is still the mirrored one although the transform is at the
        // eye again. It is therefore a matrix set on the camera, not one derived from the
        // transform.
        ExpectAt(c.eye, mirror->get_transform()->get_position(), "moved back to the eye after rendering");
        // The refraction sees as the eye does, clipped on the other side of the same plane.
        const Matrix4x4 view = eye->get_worldToCameraMatrix(), belowView = below->get_worldToCameraMatrix();
        // Compared within a few units in the last place, far tighter than the hand-worked values
        // allow, because both sides come from the same eye.
        for (int i = 0; i < 16; ++i)
            EXPECT_FLOAT_EQ(view.GetItem(i), belowView.GetItem(i)) << i;
        // The same expected row serves both cameras. For the level eye the plane facing down is
        // (0, -1, 0, -1.93), and the plane facing up seen from the mirrored eye has exactly these
        // numbers, since mirroring swaps the two sides.
        ExpectProjection(c, below->get_projectionMatrix(), "refraction projection");
        // Destroyed at once, so that the next case's eye does not also render this case's water at
        // another height.
        ZE::Object::DestroyImmediate(water->get_gameObject());
        ZE::Object::DestroyImmediate(eye->get_gameObject());
    }
}

// Takes the same cases as the surface test, since both waters mirror about a plane 0.07 above
// themselves. What differs is the set-up and where the mirror's transform is left.
TEST_F(WaterScene, TileReflectionMirrorsAndClipsAtTheWater)
{
    for (const MirrorCase& c : kMirrorCases)
    {
        SCOPED_TRACE(testing::Message() << "eye " << c.eye.x << " " << c.eye.y << " " << c.eye.z);
        Ref<SurfaceReflection> reflection = Tiles(Vector3(0, c.waterHeight, 0), WaterMaterial(Names::kTilesShader));
        Ref<ZE::Camera> eye = Eye(c.eye, c.euler);
        // The tiled water needs one frame to start before it can answer a render; the single
        // surface above works without it.
        Frame();
        eye->Render();
        Ref<ZE::Camera> mirror = reflection->get_reflectionCamera();
        ASSERT_TRUE(ZE::Object::OperatorBool(mirror));
        ExpectMatrix(c.worldToCamera, mirror->get_worldToCameraMatrix(), "reflection world to camera");
        ExpectProjection(c, mirror->get_projectionMatrix(), "reflection projection");
        // Unlike the single surface, which moves its camera back to the eye, the tiled water
        // leaves its transform where the view matrix has it.
        ExpectAt(c.mirroredEye, mirror->get_transform()->get_position(), "left at the mirrored eye");
        // The mirror is an object of its own and is fetched through the reflection, so it is
        // destroyed first, while the reference to it is still at hand.
        ZE::Object::DestroyImmediate(mirror->get_gameObject());
        ZE::Object::DestroyImmediate(reflection->get_gameObject());
        ZE::Object::DestroyImmediate(eye->get_gameObject());
    }
}

// ---- Modes and textures ------------------------------------------------------------------------
TEST_F(WaterScene, TheModeDrawnIsTheOneTheDeviceAndTheMaterialAllow)
{
    // The drawn mode is the lowest of what is asked, what the device can do and what the
    // material's active sub-shader is tagged for. A level-of-detail cap of 250 leaves the
    // reflective sub-shader and 150 an untagged one, so a refractive request under 250 ends as
    // reflective.
    const struct
    {
        const char* name;
        bool renderTextures;
        int32_t shaderLOD; // -1: the shader's best sub-shader, tagged "refract"
        WaterMode requested;
        bool reflection, refraction;
        const char* keyword;
    } cases[] = {
        {"no render textures", false, -1, WaterMode::Refractive, false, false, Names::kSurfaceSimple},
        {"refractive material", true, -1, WaterMode::Refractive, true, true, Names::kSurfaceRefractive},
        {"reflective material asked to refract", true, 250, WaterMode::Refractive, true, false, Names::kSurfaceReflective},
        {"untagged material asked to reflect", true, 150, WaterMode::Reflective, false, false, Names::kSurfaceSimple},
        {"asked to reflect", true, -1, WaterMode::Reflective, true, false, Names::kSurfaceReflective},
        {"asked for the plain colour", true, -1, WaterMode::Simple, false, false, Names::kSurfaceSimple},
    };
    const int32_t reflectionTexture = ZE::Shader::PropertyToID(Vantix::Str(Names::kReflectionTexture));
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Device capabilities are global. Each row writes its own value, and the last rows leave
        // render textures switched on.
        GetGraphicsCaps().supportsRenderTextures = c.renderTextures;
        // A count other than 0, so that a water which switches pixel lights off and forgets to put
        // them back is noticed below.
        ZE::QualitySettings::set_pixelLightCount(3);
        Ref<WaterSurface> water = Surface("Pond", Vector3(0, 0, 0), c.requested);
        Ref<ZE::Material> material = water->GetComponent<ZE::Renderer>()->get_sharedMaterial();
        // Written in every row, -1 included, so that no cap from the row before can remain. It has
        // to come before the render, which is when the mode is settled.
        material->get_shader()->set_maximumLOD(c.shaderLOD);
        Ref<ZE::Camera> eye = Eye(Vector3(0, 2, -5), Vector3(10, 0, 0));
        eye->Render();

        // A mode has a camera and a texture for each picture it needs and neither for the others.
        // The plain mode has none at all, which is what a device without render textures falls
        // back to.
        EXPECT_EQ(c.reflection, ZE::Object::OperatorBool(For(water->get_reflectionCameras(), eye)));
        EXPECT_EQ(c.refraction, ZE::Object::OperatorBool(For(water->get_refractionCameras(), eye)));
        EXPECT_EQ(c.reflection, ZE::Object::OperatorBool(water->get_reflectionTexture()));
        EXPECT_EQ(c.refraction, ZE::Object::OperatorBool(water->get_refractionTexture()));
        // Exactly one of the three keywords is on. The comparison is of pointers and not of text,
        // which works because the table and this list take the same constants from Names; a
        // literal typed into the table need not match.
        for (const char* k : {Names::kSurfaceSimple, Names::kSurfaceReflective, Names::kSurfaceRefractive})
            EXPECT_EQ(KeywordOn(k), k == c.keyword) << k;
        EXPECT_EQ(3, ZE::QualitySettings::get_pixelLightCount()) << "the pixel lights come back after the auxiliary renders";
        // A mirrored view turns the winding of triangles round. Culling left inverted after the
        // reflection would make the eye's own picture show back faces.
        EXPECT_FALSE(ZE::GL::get_invertCulling());
        if (c.reflection)
        {
            Ref<ZE::RenderTexture> texture = water->get_reflectionTexture();
            // The test sets no textureSize here, so 256 by 256 is what a fresh surface uses.
            EXPECT_EQ(256, texture->get_width());
            EXPECT_EQ(256, texture->get_height());
            EXPECT_EQ(ZE::HideFlags::DontSave, texture->get_hideFlags());
            // The instance id in the name keeps the textures of several waters apart.
            EXPECT_EQ(Vantix::Format("{0}{1}", Vantix::Str(Names::kSurfaceReflectionTexture), water->GetInstanceID())->ToUTF8(),
                      texture->get_name()->ToUTF8());
            EXPECT_TRUE(material->GetTexture(Vantix::Str(Names::kReflectionTexture)) == texture);
            EXPECT_TRUE(material->HasProperty(reflectionTexture));
            Ref<ZE::GameObject> cameraObject = For(water->get_reflectionCameras(), eye)->get_gameObject();
            // The auxiliary objects are neither shown nor saved with the scene, since they belong
            // to the running water and are made again when needed.
            EXPECT_EQ(ZE::HideFlags::HideAndDontSave, cameraObject->get_hideFlags());
            EXPECT_TRUE(cameraObject->GetComponent<ZE::FlareLayer>() != nullptr);
            EXPECT_FALSE(For(water->get_reflectionCameras(), eye)->get_enabled()) << "renders only when the water asks";
        }
        ZE::Object::DestroyImmediate(water->get_gameObject());
        ZE::Object::DestroyImmediate(eye->get_gameObject());
    }
}

// A new texture size makes new textures on the next render; switching the water off frees its
// textures and cameras, and the next render after switching it on makes them again.
TEST_F(WaterScene, TexturesFollowTheSizeAndGoWithTheWatersSwitch)
{
    Ref<WaterSurface> water = Surface("Pond", Vector3(0, 0, 0), WaterMode::Refractive);
    Ref<ZE::Camera> eye = Eye(Vector3(0, 2, -5), Vector3(10, 0, 0));
    eye->Render();
    // These references are held on purpose: after the size changes they are the only way to see
    // that the old textures were destroyed and not just replaced.
    Ref<ZE::RenderTexture> first = water->get_reflectionTexture(), firstBelow = water->get_refractionTexture();
    ASSERT_TRUE(ZE::Object::OperatorBool(first) && ZE::Object::OperatorBool(firstBelow));
    eye->Render();
    // Compares identity, not size. A texture made anew for every render would also be 256 wide but
    // would fail here.
    EXPECT_TRUE(water->get_reflectionTexture() == first) << "the same size keeps the texture";

    water->textureSize = 128;
    eye->Render();
    // The reference itself is not null; OperatorBool is false because the object behind it is
    // gone.
    EXPECT_FALSE(ZE::Object::OperatorBool(first)) << "the old texture is destroyed";
    EXPECT_FALSE(ZE::Object::OperatorBool(firstBelow));
    ASSERT_TRUE(ZE::Object::OperatorBool(water->get_reflectionTexture()));
    // One texture is checked by its width and the other by its height, so between them both sides
    // and both textures are seen to follow textureSize.
    EXPECT_EQ(128, water->get_reflectionTexture()->get_width());
    EXPECT_EQ(128, water->get_refractionTexture()->get_height());

    // Fetched before the switch, as the maps are emptied by it and the camera could not be found
    // afterwards.
    Ref<ZE::Camera> mirror = For(water->get_reflectionCameras(), eye);
    water->set_enabled(false);
    // Emptying the maps alone would leave hidden camera objects behind, so the camera itself must
    // be destroyed too.
    EXPECT_FALSE(ZE::Object::OperatorBool(mirror));
    EXPECT_EQ(0, Entries(water->get_reflectionCameras()));
    EXPECT_EQ(0, Entries(water->get_refractionCameras()));
    EXPECT_TRUE(water->get_reflectionTexture() == nullptr);
    water->set_enabled(true);
    // Enabling makes nothing by itself that the test relies on; this render builds the camera and
    // textures again, and the map goes from 0 entries to 1.
    eye->Render();
    EXPECT_EQ(1, Entries(water->get_reflectionCameras()));
    EXPECT_TRUE(ZE::Object::OperatorBool(water->get_refractionTexture()));
}

// The auxiliary cameras render without pixel lights unless the water says otherwise; the count
// comes back afterwards.
TEST_F(WaterScene, PixelLightsAreOffWhileTheAuxiliaryCamerasRender)
{
    for (bool disable : {true, false})
    {
        SCOPED_TRACE(disable ? "pixel lights off" : "pixel lights kept");
        ZE::QualitySettings::set_pixelLightCount(3);
        Ref<WaterSurface> water = Surface("Pond", Vector3(0, 0, 0), WaterMode::Refractive);
        water->disablePixelLights = disable;
        Ref<ZE::Camera> eye = Eye(Vector3(0, 2, -5), Vector3(10, 0, 0));
        // The first render only makes the mirror, so that there is an object to put the probe on.
        // The second one is measured.
        eye->Render();
        Ref<RenderCounter> probe = For(water->get_reflectionCameras(), eye)->get_gameObject()->AddComponent<RenderCounter>();
        eye->Render();
        EXPECT_EQ(1, probe->renders);
        // With the lights off the probe saw 0, otherwise the 3 set above. The next check wants 3
        // in both cases.
        EXPECT_EQ(disable ? 0 : 3, probe->pixelLights);
        EXPECT_EQ(3, ZE::QualitySettings::get_pixelLightCount());
        ZE::Object::DestroyImmediate(water->get_gameObject());
        ZE::Object::DestroyImmediate(eye->get_gameObject());
    }
}

// Two surfaces on the default layer, so that each is in view of the other's cameras and of its
// own: each processes the eye alone, and the class-wide flag is clear again after the frame.
TEST_F(WaterScene, WaterSeenByWaterCamerasIsNotProcessedAgain)
{
    Ref<WaterSurface> low = Surface("Low", Vector3(0, 0, 0), WaterMode::Refractive, 0);
    Ref<WaterSurface> high = Surface("High", Vector3(0, 1, 12), WaterMode::Refractive, 0);
    Ref<ZE::Camera> eye = Eye(Vector3(0, 3, -6), Vector3(15, 0, 0));
    eye->Render();
    for (const Ref<WaterSurface>& water : {low, high})
    {
        SCOPED_TRACE(water->get_gameObject()->get_name()->ToUTF8());
        // One entry is the eye's. Had the water also answered the mirror or refraction camera of
        // the other water, or its own, the map would hold an entry for that camera as well.
        EXPECT_EQ(1, Entries(water->get_reflectionCameras()));
        EXPECT_EQ(1, Entries(water->get_refractionCameras()));
        EXPECT_TRUE(ZE::Object::OperatorBool(For(water->get_reflectionCameras(), eye)));
    }
    // The flag belongs to the class and not to one water. If it stayed set after a frame, every
    // surface would skip its work from then on.
    EXPECT_FALSE(WaterSurface::InsideWaterRendering());
    // A second render catches entries that would only appear once the auxiliary cameras of both
    // waters already exist.
    eye->Render();
    EXPECT_EQ(1, Entries(high->get_reflectionCameras()));
    EXPECT_EQ(0, m_Log.Count("currently rendering")) << "no camera was asked to render inside its own render";
}

// ---- The tiled water ---------------------------------------------------------------------------
TEST_F(WaterScene, TilesReflectOncePerCameraAndFrame)
{
    Ref<ZE::Material> material = WaterMaterial(Names::kTilesShader);
    Ref<SurfaceReflection> reflection = Tiles(Vector3(0, 0, 0), material);
    Ref<ZE::Camera> eye = Eye(Vector3(0, 4, -14), Vector3(20, 0, 0));
    // The mirror's name is built from the parent's and the eye's names, so both are fixed here for
    // the check below.
    eye->get_gameObject()->set_name(Vantix::Str("Eye"));
    Frame(); // the pieces and the reflection start
    eye->Render();

    Ref<ZE::Camera> mirror = reflection->get_reflectionCamera();
    ASSERT_TRUE(ZE::Object::OperatorBool(mirror));
    EXPECT_EQ("Harbour reflection for Eye", mirror->get_gameObject()->get_name()->ToUTF8());
    Ref<ZE::RenderTexture> texture = mirror->get_targetTexture().As<ZE::RenderTexture>();
    ASSERT_TRUE(texture != nullptr);
    // The reflection is half the size of the eye's target in each direction, unlike the single
    // surface's texture, whose size is set in pixels.
    EXPECT_EQ(kTargetWidth / 2, texture->get_width());
    EXPECT_EQ(kTargetHeight / 2, texture->get_height());
    EXPECT_TRUE(material->GetTexture(Vantix::Str(Names::kReflectionTexture)) == texture);
    EXPECT_FALSE(mirror->get_enabled());
    EXPECT_EQ(mirror->get_cullingMask(), ~(1 << Names::kSurfaceLayerIndex)) << "the water's own layer stays out";
    EXPECT_FALSE(ZE::GL::get_invertCulling());

    // Four pieces in view, one reflection: again within the frame, none.
    Ref<RenderCounter> counter = mirror->get_gameObject()->AddComponent<RenderCounter>();
    // The mirror served this eye before the counter was added, so a second render in the same
    // frame has to leave the count at 0, although four pieces are in view.
    eye->Render();
    EXPECT_EQ(0, counter->renders);
    Frame(); // the late step forgets which cameras were served
    eye->Render();
    EXPECT_EQ(1, counter->renders);
    // The count stays at 1: the reflection made just before is used again until the next Frame().
    eye->Render();
    EXPECT_EQ(1, counter->renders);

    // A second camera gets its own reflection in the same frame, through the same mirror.
    Ref<ZE::Camera> other = Eye(Vector3(4, 5, -12), Vector3(25, -10, 0));
    other->Render();
    // The count goes from 1 to 2 without a Frame() between, so what was served is remembered by
    // camera and not as one flag for the frame.
    EXPECT_EQ(2, counter->renders);
    EXPECT_TRUE(reflection->get_reflectionCamera() == mirror);
}

// A material without the reflection texture is left alone: the mirror never renders.
TEST_F(WaterScene, TilesWithoutAReflectionTextureDoNotReflect)
{
    // Builds the engine's own shader object from the text of "Standard", a shader without the
    // water's reflection property, and wraps it for the managed material below.
    auto* plain = static_cast<::Shader*>(MakeObject(::Shader::kClassID));
    plain->SetScript(Shaders::GetBuiltinShaderText("Standard"), false);
    plain->PostLoadActivate(3);
    Ref<SurfaceReflection> reflection = Tiles(Vector3(0, 0, 0), ZE::Material::Create(Wrapper<ZE::Shader>(plain)));
    Ref<ZE::Camera> eye = Eye(Vector3(0, 4, -14), Vector3(20, 0, 0));
    Frame();
    eye->Render();
    Ref<ZE::Camera> mirror = reflection->get_reflectionCamera();
    // The mirror camera is made even though nothing is reflected, which is what gives the counter
    // an object to sit on.
    ASSERT_TRUE(ZE::Object::OperatorBool(mirror));
    Ref<RenderCounter> counter = mirror->get_gameObject()->AddComponent<RenderCounter>();
    // Without a new frame a count of 0 would prove nothing, since a camera is served only once per
    // frame in any case.
    Frame();
    eye->Render();
    EXPECT_EQ(0, counter->renders);
}

// Nothing is rendered here: the quality component does its work in the frame step, on the
// material, the keywords and the main camera.
TEST_F(WaterScene, QualityPicksTheLevelOfDetailAndTheShoreBlend)
{
    // Out-of-range qualities act as the nearest valid one: -1 gives 201 like 0, and 7 gives 501
    // like 2. The main camera's depth follows edgeBlend and not the quality, so even quality 0
    // asks for it.
    const struct
    {
        int32_t quality;
        bool edgeBlend;
        int32_t lod;
        const char* kind; // the active sub-shader's tag
        bool depthForMain;
    } cases[] = {
        {-1, true, 201, "", true}, {0, true, 201, "", true},      {1, true, 301, "reflect", true},
        {2, true, 501, "reflect", true}, {7, true, 501, "reflect", true}, {2, false, 501, "reflect", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "quality " << c.quality << (c.edgeBlend ? " blended" : ""));
        // The eye has to exist before the frame, because that is when the main camera is asked for
        // its depth texture.
        Ref<ZE::Camera> eye = Eye(Vector3(0, 4, -14), Vector3(20, 0, 0));
        Ref<ZE::GameObject> go = Wrapper<ZE::GameObject>(MakeGameObject("Harbour"));
        Ref<WaterQuality> quality = go->AddComponent<WaterQuality>();
        quality->sharedMaterial = WaterMaterial(Names::kTilesShader);
        quality->waterQuality = c.quality;
        quality->edgeBlend = c.edgeBlend;
        Frame();
        EXPECT_EQ(c.lod, quality->sharedMaterial->get_shader()->get_maximumLOD());
        // An empty kind means that the sub-shader left by the cap carries no mode tag;
        // GetTagWithDefault then gives an empty text.
        EXPECT_EQ(c.kind, quality->sharedMaterial->GetTagWithDefault(Vantix::Str(Names::kModeTag), false)->ToUTF8());
        EXPECT_EQ(c.edgeBlend, KeywordOn(Names::kEdgeBlendOn));
        EXPECT_EQ(!c.edgeBlend, KeywordOn(Names::kEdgeBlendOff));
        // Only the depth bit is looked at, which is bit 0, so the masked value is 1 or 0 whatever
        // else the camera asks for.
        EXPECT_EQ(c.depthForMain ? 1 : 0, eye->get_depthTextureMode() & WaterQuality::kDepthFlag);
        ZE::Object::DestroyImmediate(go);
        ZE::Object::DestroyImmediate(eye->get_gameObject());
    }
}

// Without depth textures the shore blend goes off for good; a piece in view of a camera asks that
// camera for its depth while the blend is on.
TEST_F(WaterScene, ShoreBlendNeedsDepthTexturesAndAsksEachCameraForThem)
{
    Ref<ZE::Material> material = WaterMaterial(Names::kTilesShader);
    Ref<SurfaceReflection> reflection = Tiles(Vector3(0, 0, 0), material);
    Ref<WaterQuality> quality = reflection->GetComponent<WaterQuality>();
    // Made by hand and left untagged, so it is not the main camera that the quality component asks
    // by itself. A depth flag on it must come from a piece in its view.
    Zavel::GameObject* untagged = MakeGameObject("Side");
    Ref<ZE::GameObject> sideObject = Wrapper<ZE::GameObject>(untagged);
    sideObject->get_transform()->set_position(Vector3(0, 4, -14));
    sideObject->get_transform()->set_eulerAngles(Vector3(20, 0, 0));
    Ref<ZE::Camera> side = sideObject->AddComponent<ZE::Camera>();
    // The camera gets a render target of its own, of the same size as the other tests use, with a
    // 16 bit depth buffer.
    side->set_targetTexture(ZE::RenderTexture::Create(kTargetWidth, kTargetHeight, 16));
    Frame();
    side->Render();
    EXPECT_EQ(WaterQuality::kDepthFlag, side->get_depthTextureMode());

    GetGraphicsCaps().supportsRenderTextureFormat[kRTFormatDepth] = false;
    // The quality component looks at the device again in a frame, so support lost after the start
    // is noticed too, and edgeBlend itself is written to false.
    Frame();
    EXPECT_FALSE(quality->edgeBlend);
    EXPECT_TRUE(KeywordOn(Names::kEdgeBlendOff));
    // Support comes back both for the sake of the global state and to show that the blend does not
    // return with it.
    GetGraphicsCaps().supportsRenderTextureFormat[kRTFormatDepth] = true;
    Frame();
    EXPECT_FALSE(quality->edgeBlend) << "switched off for good";
    EXPECT_FALSE(KeywordOn(Names::kEdgeBlendOn));
    // The flag from the first render would still be set, so it is cleared; otherwise the last
    // check could not tell an old request from a new one.
    side->set_depthTextureMode(0);
    Frame();
    side->Render();
    EXPECT_EQ(0, side->get_depthTextureMode());
}

// ---- Switches, snapshot, light ------------------------------------------------------------------
TEST_F(WaterScene, KeywordSwitchesFollowTheirComponents)
{
    Ref<ZE::GameObject> go = Wrapper<ZE::GameObject>(MakeGameObject("Switches"));
    Ref<Game::WaterDisplacementSwitch> displacement = go->AddComponent<Game::WaterDisplacementSwitch>();
    Ref<SurfaceReflection> reflection = go->AddComponent<SurfaceReflection>();
    // Each switch is a pair of keywords of which exactly one is on, so both halves are checked.
    // Looking at one alone would miss a pair that is on or off together.
    auto expect = [&](bool displaced, bool reflective, const char* when) {
        EXPECT_EQ(displaced, KeywordOn(Names::kDisplacementOn)) << when;
        EXPECT_EQ(!displaced, KeywordOn(Names::kDisplacementOff)) << when;
        EXPECT_EQ(reflective, KeywordOn(Names::kTilesReflective)) << when;
        EXPECT_EQ(!reflective, KeywordOn(Names::kTilesSimple)) << when;
    };
    // Checked before any frame: the keywords are switched as the components are added, and the
    // frame after must not change them.
    expect(true, true, "added");
    Frame();
    expect(true, true, "started");
    displacement->set_enabled(false);
    reflection->set_enabled(false);
    // No frame passes between the switch and the check, so the keywords have to change inside
    // set_enabled.
    expect(false, false, "disabled");
    displacement->set_enabled(true);
    reflection->set_enabled(true);
    expect(true, true, "enabled again");
    // Both components stay enabled themselves; switching their object off must have the same
    // effect as disabling them.
    go->SetActive(false);
    expect(false, false, "deactivated");
}

TEST_F(WaterScene, MeshSnapshotPutsBackVerticesAndNormals)
{
    Ref<ZE::GameObject> plane = Plane("Piece", Vector3(0, 0, 0), WaterMaterial(Names::kTilesShader));
    // The shared mesh is taken, so the snapshot, the changes and the renderer's mesh are all one
    // object.
    Ref<ZE::Mesh> mesh = plane->GetComponent<ZE::MeshFilter>()->get_sharedMesh();
    Ref<Game::MeshSnapshot> snapshot = Game::MeshSnapshot::Create(mesh);
    Vantix::ArrayRef<Vector3> moved = mesh->get_vertices();
    Vantix::ArrayRef<Vector3> turned = mesh->get_normals();
    // Each vertex is raised by a different amount, 0.5 for the first up to 0.5 * 4 = 2 for the
    // last, so a restore that mixed up the vertices or put back only some would show.
    for (int32_t i = 0; i < moved->Length(); ++i)
    {
        (*moved)[i].y += 0.5f * float(i + 1);
        (*turned)[i] = Vector3(1, 0, 0);
    }
    // Changing the arrays is not enough; they are handed back to the mesh through its setters.
    mesh->set_vertices(moved);
    mesh->set_normals(turned);
    // Proves that the change reached the mesh. Without this the checks after Restore() would also
    // pass on a mesh that was never altered.
    EXPECT_FLOAT_EQ(2.0f, (*mesh->get_vertices())[3].y);
    snapshot->Restore();
    Vantix::ArrayRef<Vector3> back = mesh->get_vertices();
    Vantix::ArrayRef<Vector3> normals = mesh->get_normals();
    // Stops the test before the loop indexes four elements of an array that may be shorter.
    ASSERT_EQ(4, back->Length());
    for (int32_t i = 0; i < 4; ++i)
    {
        EXPECT_FLOAT_EQ(0.0f, (*back)[i].y) << i;
        EXPECT_NEAR(1.0f, (*normals)[i].y, 1e-5f) << i;
    }
    // Caught by hand because the managed exception type is asked of the wrapper with Is; the C++
    // type alone would accept any managed exception. ADD_FAILURE covers the case that nothing is
    // thrown.
    try
    {
        Game::MeshSnapshot::Create(nullptr);
        ADD_FAILURE() << "a snapshot of no mesh was made";
    }
    catch (const Vantix::ManagedException& e)
    {
        EXPECT_TRUE(e.Is<System::ArgumentNullException>());
    }
}

TEST_F(WaterScene, LightDirectionFollowsTheLightsForward)
{
    Ref<ZE::GameObject> go = Wrapper<ZE::GameObject>(MakeGameObject("Harbour"));
    Ref<WaterQuality> quality = go->AddComponent<WaterQuality>();
    quality->sharedMaterial = WaterMaterial(Names::kTilesShader);
    Ref<Game::WaterLightDirection> light = go->AddComponent<Game::WaterLightDirection>();
    Ref<ZE::GameObject> sun = Wrapper<ZE::GameObject>(MakeGameObject("Sun"));
    // A pitch of 90 turns the forward direction (0, 0, 1) into (0, -1, 0), the value expected at
    // the end.
    sun->get_transform()->set_eulerAngles(Vector3(90, 0, 0)); // straight down
    // The material's own value, read before the component has run, since what the shader declares
    // is not repeated here.
    const ZE::Vector4 before = quality->sharedMaterial->GetVector(Vantix::Str(Names::kSunDirection));
    Frame();
    EXPECT_FLOAT_EQ(before.y, quality->sharedMaterial->GetVector(Vantix::Str(Names::kSunDirection)).y) << "no light: nothing set";
    // The light is given after a frame without one, so the component is seen to pick it up later
    // and not only at its start.
    light->lightTransform = sun->get_transform();
    Frame();
    const ZE::Vector4 direction = quality->sharedMaterial->GetVector(Vantix::Str(Names::kSunDirection));
    EXPECT_NEAR(0.0f, direction.x, 1e-5f);
    EXPECT_NEAR(-1.0f, direction.y, 1e-5f);
    EXPECT_NEAR(0.0f, direction.z, 1e-5f);
    // The fourth component is 0 exactly, as for a direction, and so is compared without a
    // tolerance.
    EXPECT_EQ(0.0f, direction.w);
}

// Each frame the surface writes its layers' sizes from the material's wave size.
TEST_F(WaterScene, SurfaceWritesItsWaveLayersEachFrame)
{
    Ref<WaterSurface> water = Surface("Pond", Vector3(0, 0, 0), WaterMode::Simple);
    Ref<ZE::Material> material = water->GetComponent<ZE::Renderer>()->get_sharedMaterial();
    // Changed on the material after the surface was made and to a value other than the shader's
    // 0.2, so sizes worked out from the default would fail below.
    material->SetFloat(Vantix::Str(Names::kWaveSize), 0.5f);
    Frame();
    const ZE::Vector4 size4 = material->GetVector(Vantix::Str(Names::kWaveSize4));
    EXPECT_FLOAT_EQ(0.5f, size4.x);
    // The third and fourth layers are scaled by 0.4 and 0.45: 0.5 * 0.4 = 0.2 and 0.5 * 0.45 =
    // 0.225.
    EXPECT_FLOAT_EQ(0.2f, size4.z);
    EXPECT_FLOAT_EQ(0.225f, size4.w);
}
} // namespace
} // namespace WaterTest
