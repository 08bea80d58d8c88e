// The camera's settings as stored, their defaults and repairs, and its clear on Mesa.
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraRegistry.h"
#include "Runtime/Camera/CameraUtils.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Graphics/Renderer.h"
#include "Runtime/EngineServices/PlayerLoopServices.h"

#include "Platform/GLES/GLESContext.h"
#include "Runtime/Core/Threads/Thread.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/ObjectModule.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Serialization/CacheReader.h"
#include "Runtime/Serialization/StreamReadTransfer.h"
#include "Runtime/Serialization/StreamWriteTransfer.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

namespace
{
    // The class registry belongs to the process, so it is filled by the first test that runs and
    // kept for the rest.
    bool s_Built = false;

    // Little-endian fields appended one after another, as the stream stores them.
    struct Bytes
    {
        std::vector<uint8_t> data;
        // The type T fixes how many bytes are stored, which is why integer fields name it
        // explicitly while float literals leave it to be deduced.
        template<class T> Bytes& Put(T v)
        {
            uint8_t raw[sizeof(T)];
            std::memcpy(raw, &v, sizeof(T));
            data.insert(data.end(), raw, raw + sizeof(T));
            return *this;
        }
        // Pads with zeros to the next multiple of four counted from the start of the record: 13
        // bytes become 16.
        Bytes& Align()
        {
            while (data.size() % 4)
                data.push_back(0);
            return *this;
        }
    };

    // Fixture for tests that need no graphics device. It registers the classes once, starts each
    // test with an empty object registry and destroys the objects the helpers made.
    class CameraTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            Thread::RecordMainThreadID();
            if (!s_Built)
            {
                // The order matters: the registry is initialized first, then the classes are
                // queued, and the last call registers what has been queued up to that point.
                ClassRegistry::StaticInitialize();
                QueueObjectModelClassRegistrations();
                QueueCameraClassRegistrations();
                QueueRendererClassRegistrations();
                RegisterQueuedObjectModelClasses();
                s_Built = true;
            }
            Object::ResetRegistryForTests();
        }

        void TearDown() override
        {
            // Objects are looked up by id, not kept as pointers, because a test may have destroyed
            // one itself; such an id finds nothing and is passed over.
            for (InstanceID id : m_Created)
                if (Object* o = Object::FindLiveObjectLocked(id))
                    Object::DestroyAndFree(o);
            m_Created.clear();
            Object::ResetRegistryForTests();
        }

        // A camera with default values and no game object. Its id is recorded so that TearDown
        // destroys it.
        Camera* MakeCamera()
        {
            Camera* c = static_cast<Camera*>(ClassRegistry::CreateObject(Camera::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
            c->SetDefaultValues();
            m_Created.push_back(c->GetInstanceID());
            return c;
        }

        // An active game object with a transform at the origin holding the component.
        GameObject* PlaceOnGameObject(Component* component, const Vector3f& position = Vector3f(0, 0, 0))
        {
            auto* go = static_cast<GameObject*>(ClassRegistry::CreateObject(GameObject::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
            auto* tr = static_cast<Transform*>(ClassRegistry::CreateObject(Transform::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
            m_Created.push_back(tr->GetInstanceID());
            m_Created.push_back(go->GetInstanceID());
            go->AddComponentInternal(*tr);
            go->AddComponentInternal(*component);
            tr->SetLocalPosition(position);
            // Activated last, when the transform and the component are both attached and the
            // position is set.
            go->SetSelfActiveInternal(true);
            return go;
        }

        // The ids of the objects to destroy, in the order in which they were recorded.
        std::vector<InstanceID> m_Created;
    };

    // A camera as a scene stores it: the component and behaviour fields, then the camera's.
    Bytes StoredCamera(float nearClip = 0.5f, float farClip = 200.0f, float fieldOfView = 45.0f, bool orthographic = true,
                       float orthographicSize = 7.5f, int32_t targetDisplay = 0)
    {
        // Byte offsets that DefaultsAndRepairs patches follow from this order: 16 bytes up to the
        // padded m_Enabled, then flags at 16, colour at 20, viewport at 36, near at 52, far at 56,
        // orthographic at 64 and rendering path at 80. A field added or moved here shifts them.
        Bytes b;
        b.Put<int32_t>(0).Put<int64_t>(0);               // m_GameObject
        b.Put<uint8_t>(1).Align();                       // m_Enabled
        b.Put<uint32_t>(2);                              // m_ClearFlags: solid colour
        b.Put(0.25f).Put(0.5f).Put(0.75f).Put(1.0f);     // m_BackGroundColor
        b.Put(0.0f).Put(0.0f).Put(0.5f).Put(1.0f);       // m_NormalizedViewPortRect
        b.Put(nearClip).Put(farClip).Put(fieldOfView);   // near, far, field of view
        b.Put<uint8_t>(orthographic).Align();            // orthographic
        b.Put(orthographicSize).Put(-1.0f);              // orthographic size, m_Depth
        b.Put<uint32_t>(0x00000101u);                    // m_CullingMask.m_Bits
        b.Put<int32_t>(1);                               // m_RenderingPath
        b.Put<int32_t>(0).Put<int64_t>(0);               // m_TargetTexture
        b.Put<int32_t>(targetDisplay).Put<int32_t>(2);   // m_TargetDisplay, m_TargetEye
        b.Put<uint8_t>(1).Put<uint8_t>(0).Align();       // m_HDR, m_OcclusionCulling
        b.Put(12.0f).Put(0.03f);                         // m_StereoConvergence, m_StereoSeparation
        b.Put<uint8_t>(1);                               // m_StereoMirrorMode, no alignment after it
        return b;
    }
}

// Reads a record, checks the fields through the getters, writes the camera out again and expects
// the same bytes.
TEST_F(CameraTest, ReadsTheStoredLayoutAndWritesItBack)
{
    const Bytes stored = StoredCamera();
    Camera* camera = MakeCamera();
    MemoryCacherRead in(stored.data.data(), stored.data.size(), 64);
    StreamReadTransfer read;
    read.SetupRead(0, kMemBaseObject, &in, 0, stored.data.size());
    camera->TransferRead(read);

    // The stored values differ from the defaults checked in DefaultsAndRepairs, for example near
    // 0.5 against 0.3 and depth -1 against 0, so a field that is not read shows up.
    EXPECT_EQ(camera->GetClearFlags(), 2u);
    EXPECT_EQ(camera->GetBackgroundColor(), ColorRGBAf(0.25f, 0.5f, 0.75f, 1.0f));
    EXPECT_EQ(camera->GetNormalizedViewportRect(), Rectf(0, 0, 0.5f, 1));
    EXPECT_EQ(camera->GetNear(), 0.5f);
    EXPECT_EQ(camera->GetFar(), 200.0f);
    EXPECT_EQ(camera->GetFieldOfView(), 45.0f);
    EXPECT_TRUE(camera->GetOrthographic());
    EXPECT_EQ(camera->GetOrthographicSize(), 7.5f);
    EXPECT_EQ(camera->GetDepth(), -1.0f);
    EXPECT_EQ(camera->GetCullingMask(), 0x101u);
    EXPECT_EQ(camera->GetStoredRenderingPath(), 1);
    EXPECT_EQ(camera->GetTargetTextureID(), 0);
    EXPECT_EQ(camera->GetTargetEye(), 2);
    EXPECT_TRUE(camera->GetHDR());
    EXPECT_FALSE(camera->GetOcclusionCulling());
    EXPECT_EQ(camera->GetStereoConvergence(), 12.0f);
    EXPECT_EQ(camera->GetStereoSeparation(), 0.03f);
    EXPECT_TRUE(camera->GetStereoMirrorMode());

    // Copied out of the temporary array, so that the comparison does not depend on the writer's
    // memory.
    std::vector<uint8_t> written;
    {
        dynamic_array<uint8_t> bytes(kMemTempAlloc);
        MemoryCacheWriter sink(bytes);
        StreamWriteTransfer write;
        write.SetupWrite(0, &sink);
        camera->TransferWrite(write);
        // The bytes are read after this call, once the writer has finished its output.
        write.CompleteWriting();
        written.assign(bytes.begin(), bytes.end());
    }
    // Comparing the whole record also covers what no getter checked, such as the enabled flag, the
    // zero padding and the length, which ends right after the last one-byte field.
    EXPECT_EQ(written, stored.data);
}

// First the values of a fresh camera, then what CheckConsistency makes of stored values that are
// out of range.
TEST_F(CameraTest, DefaultsAndRepairs)
{
    Camera* camera = MakeCamera();
    EXPECT_EQ(camera->GetFieldOfView(), 60.0f);
    EXPECT_EQ(camera->GetNear(), 0.3f);
    EXPECT_EQ(camera->GetFar(), 1000.0f);
    EXPECT_EQ(camera->GetDepth(), 0.0f);
    EXPECT_EQ(camera->GetClearFlags(), 1u);
    EXPECT_EQ(camera->GetBackgroundColor(), ColorRGBAf(49 / 255.0f, 77 / 255.0f, 121 / 255.0f, 5 / 255.0f));
    EXPECT_EQ(camera->GetNormalizedViewportRect(), Rectf(0, 0, 1, 1));
    EXPECT_EQ(camera->GetCullingMask(), 0xFFFFFFFFu);
    EXPECT_EQ(camera->GetStoredRenderingPath(), -1);
    EXPECT_EQ(camera->GetTargetEye(), 3);
    EXPECT_TRUE(camera->CanRender());

    struct Case
    {
        bool orthographic;
        float nearClip, farClip;
        int renderingPath;
        float wantNear, wantFar;
        int wantPath;
    };
    // Row by row: a far plane of 0.5 behind a near plane of 0.6 becomes 0.61, that is near plus
    // 0.01; a perspective near plane of 0.001 rises to 0.01 and path 7 drops to 3; an orthographic
    // camera keeps its 0.001 and path -5 rises to -1.
    const Case cases[] = {
        {false, 0.6f, 0.5f, 1, 0.6f, 0.61f, 1},     // far raised past near
        {false, 0.001f, 100.0f, 7, 0.01f, 100.0f, 3}, // perspective near floor; path clamped
        {true, 0.001f, 100.0f, -5, 0.001f, 100.0f, -1},
    };
    // One camera serves all cases, as each record overwrites every field that the previous case
    // changed.
    for (const Case& c : cases)
    {
        const Bytes stored = [&] {
            Bytes b = StoredCamera();
            // Overwrites bytes in place at the offsets of StoredCamera. The value's type decides
            // how many bytes change, hence the casts to one and four bytes below.
            auto at = [&](size_t offset, auto v) { std::memcpy(b.data.data() + offset, &v, sizeof(v)); };
            at(52, c.nearClip);
            at(56, c.farClip);
            at(64, (uint8_t)c.orthographic);
            at(80, (int32_t)c.renderingPath);
            return b;
        }();
        MemoryCacherRead in(stored.data.data(), stored.data.size(), 64);
        StreamReadTransfer read;
        read.SetupRead(0, kMemBaseObject, &in, 0, stored.data.size());
        camera->TransferRead(read);
        // Called explicitly after the read; the expected values are those after this step.
        camera->CheckConsistency();
        EXPECT_FLOAT_EQ(camera->GetNear(), c.wantNear);
        EXPECT_FLOAT_EQ(camera->GetFar(), c.wantFar);
        EXPECT_EQ(camera->GetStoredRenderingPath(), c.wantPath);
    }
}

TEST_F(CameraTest, ClearFlagsChooseTheBuffers)
{
    // Pairs of flag value and buffer mask. Mask 6 is 7 without its lowest bit, mask 0 clears
    // nothing, and the unknown values 0 and 99 fall back to clearing everything.
    const uint32_t expected[][2] = {{1, 7}, {2, 7}, {3, 6}, {4, 0}, {0, 7}, {99, 7}};
    for (const auto& e : expected)
        EXPECT_EQ(Camera::ClearMaskForFlags(e[0]), e[1]) << "flags " << e[0];

    Camera* camera = MakeCamera();
    // None of the three covers any part of the target: one has no width, one begins at the right
    // edge, and one ends exactly at the left edge.
    for (const Rectf& viewport : {Rectf(0, 0, 0, 1), Rectf(1, 0, 1, 1), Rectf(-1, 0, 1, 1)})
    {
        camera->SetNormalizedViewportRect(viewport);
        EXPECT_FALSE(camera->CanRender());
    }
}

namespace
{
    // Adds a real OpenGL ES device, so that the clears can be read back as pixels.
    class CameraClearTest : public CameraTest
    {
    protected:
        void SetUp() override
        {
            // Skipping returns before the base SetUp and leaves m_Device null, which is how
            // TearDown knows there is nothing to undo.
            if (!gles::IsDisplayAvailable())
                GTEST_SKIP() << "no EGL display can be created on this machine: image tests skipped";
            CameraTest::SetUp();
            // A copy of the process-wide capabilities, taken before the device is created and put
            // back when it is gone.
            m_SavedCaps = *GetGraphicsCapabilities();
            m_Device = CreateRealGfxDevice(kGfxRendererOpenGLES3x, 4);
            ASSERT_NE(m_Device, nullptr);
            SetGfxDevice(m_Device);
        }
        void TearDown() override
        {
            if (!m_Device)
                return;
            // The registry is emptied before the cameras are destroyed, and the device outlives
            // both.
            GetCameraRegistry().Destroy();
            CameraTest::TearDown();
            // The global pointer is cleared before the delete, so nothing can reach the device
            // through it afterwards.
            SetGfxDevice(nullptr);
            delete m_Device;
            *GetGraphicsCapabilities() = m_SavedCaps;
        }

        // Reads one pixel of the render target that is bound at the moment, so the caller binds
        // the surface first.
        std::array<uint8_t, 4> Pixel(int x, int y)
        {
            std::array<uint8_t, 4> p = {};
            // An EXPECT, because the ASSERT macros work only in functions that return void. After
            // a failed capture the caller gets whatever the array holds, which starts as zeros.
            EXPECT_TRUE(m_Device->CaptureScreenshot(x, y, 1, 1, p.data(), p.size()));
            return p;
        }

        GraphicsCapabilities m_SavedCaps;
        GfxDevice* m_Device = nullptr;
    };
}

// Cameras clear their part of the back buffer in depth order: the later one wins where they
// overlap, a depth-only camera leaves the colour alone.
TEST_F(CameraClearTest, CamerasClearTheirViewportsInDepthOrder)
{
    static_cast<void>(m_Device);
    RenderSurfaceBase* back = m_Device->GetBackBufferColorSurface();
    const int w = back->width, h = back->height;

    // The green camera covers the right half at depth 1, the red one the whole surface at the
    // default depth 0, and the depth-only one the whole surface at depth 5. Its blue must not
    // appear anywhere.
    Camera* late = MakeCamera();
    late->SetClearFlags(kCameraClearSolidColor);
    late->SetBackgroundColor(ColorRGBAf(0, 1, 0, 1));
    late->SetNormalizedViewportRect(Rectf(0.5f, 0, 0.5f, 1));
    late->SetDepth(1);
    Camera* early = MakeCamera();
    early->SetClearFlags(kCameraClearSolidColor);
    early->SetBackgroundColor(ColorRGBAf(1, 0, 0, 1));
    Camera* depthOnly = MakeCamera();
    depthOnly->SetClearFlags(kCameraClearDepthOnly);
    depthOnly->SetBackgroundColor(ColorRGBAf(0, 0, 1, 1));
    depthOnly->SetDepth(5);
    // Added out of depth order, so the order checked next comes from the registry's sorting and
    // not from the calls.
    for (Camera* c : {late, depthOnly, early})
    {
        PlaceOnGameObject(c);
        GetCameraRegistry().AddCamera(*c);
    }
    ASSERT_EQ(GetCameraRegistry().GetOnscreenCameras()[0], early->GetInstanceID());
    ASSERT_EQ(GetCameraRegistry().GetOnscreenCameras()[2], depthOnly->GetInstanceID());

    GetCameraRegistry().RenderCamerasOfDisplay(0);
    // The back buffer is bound again after rendering, because Pixel reads the bound target.
    RenderTargetSetup setup;
    setup.color[0] = back;
    setup.depth = m_Device->GetBackBufferDepthSurface();
    setup.colorCount = 1;
    m_Device->SetRenderTargets(setup);
    // One sample in the middle of each half: the left shows the red clear, the right the green one
    // that came later.
    EXPECT_EQ(Pixel(w / 4, h / 2), (std::array<uint8_t, 4>{255, 0, 0, 255}));
    EXPECT_EQ(Pixel(3 * w / 4, h / 2), (std::array<uint8_t, 4>{0, 255, 0, 255}));

    // A depth change re-sorts the list: the red camera now clears after the green one.
    late->SetDepth(-1);
    EXPECT_EQ(GetCameraRegistry().GetOnscreenCameras()[0], late->GetInstanceID());
    GetCameraRegistry().RenderCamerasOfDisplay(0);
    m_Device->SetRenderTargets(setup);
    // Red covers the whole surface and now comes after green, so the right half is red too.
    EXPECT_EQ(Pixel(3 * w / 4, h / 2), (std::array<uint8_t, 4>{255, 0, 0, 255}));
}

// A camera that draws into a surface of its own has to let go of it before the surface is
// destroyed, and then measures its viewport against the back buffer again.
TEST_F(CameraClearTest, DetachedSurfacesSendTheCameraBackToTheBackBuffer)
{
    RenderSurfaceBase* color = m_Device->CreateRenderColorSurface(GfxDevice::CreateTextureID(), 16, 8, 1, 1, kTexDim2D, 0, 0);
    ASSERT_NE(color, nullptr);
    Camera* camera = MakeCamera();
    camera->SetTargetBuffers(color, nullptr);
    GetCameraRegistry().AddCamera(*camera);
    // The full default viewport on a surface 16 pixels wide.
    EXPECT_EQ(camera->GetScreenViewportRect().width, 16.0f);
    DetachSurfacesFromAllCameras(nullptr, color);
    EXPECT_EQ(camera->GetTargetColorBuffer(), nullptr);
    EXPECT_EQ(camera->GetScreenViewportRect().width, (float)m_Device->GetBackBufferColorSurface()->width);
    // Destroyed after the detach, when the camera no longer holds the pointer.
    m_Device->DestroyRenderSurface(color);
}

// The ray through a pixel, as the mouse messages cast it: worked out by hand for a camera
// drawing into a 200 x 100 surface (aspect 2) with a 90 degree field of view.
TEST_F(CameraTest, ScreenPointsBecomeRaysFromTheNearPlane)
{
    // A bare surface record with a size is enough here: these conversions need no device.
    RenderSurfaceBase target;
    target.width = 200;
    target.height = 100;
    // The corner ray runs along (2, 1, 1), whose length is the square root of 6.
    const float r6 = 1.0f / std::sqrt(6.0f);
    const struct
    {
        const char* name;
        bool orthographic;
        bool turned; // at (0, 0, -10), turned 90 degrees about y: looking along +x
        // The pixel's z has no influence on the ray, as the 7 in the second row shows.
        Vector3f pixel;
        // Trace of the turned right edge: the near-plane point (2, 0, 1) turns into (1, 0, -2),
        // and the position (0, 0, -10) moves it to (1, 0, -12). The direction is (1, 0, -2)
        // divided by the square root of 5. Orthographic rays start up to 10 and 5 units off the
        // axis and all run straight ahead.
        Vector3f origin, direction;
    } cases[] = {
        {"centre", false, false, {100, 50, 0}, {0, 0, 1}, {0, 0, 1}},
        {"top right corner", false, false, {200, 100, 7}, {2, 1, 1}, {2 * r6, r6, r6}},
        {"bottom left corner", false, false, {0, 0, 0}, {-2, -1, 1}, {-2 * r6, -r6, r6}},
        {"turned, centre", false, true, {100, 50, 0}, {1, 0, -10}, {1, 0, 0}},
        {"turned, right edge", false, true, {200, 50, 0}, {1, 0, -12}, {1 / std::sqrt(5.0f), 0, -2 / std::sqrt(5.0f)}},
        {"orthographic corner", true, false, {0, 0, 0}, {-10, -5, 1}, {0, 0, 1}},
        {"orthographic, turned", true, true, {200, 100, 0}, {1, 5, -20}, {1, 0, 0}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Camera* camera = MakeCamera();
        // Near 1 puts the origins one unit in front of the camera, and the 90 degree field makes
        // half the height there 1 and half the width 2.
        const Bytes b = StoredCamera(1.0f, 100.0f, 90.0f, c.orthographic, 5.0f);
        MemoryCacherRead source(b.data.data(), b.data.size());
        StreamReadTransfer t;
        t.SetupRead(kReadWriteFromSerializedFile, kMemTempAlloc, &source, 0, b.data.size());
        camera->TransferRead(t);
        // The stored record covers just the left half of the target; the expected values assume
        // all of it.
        camera->SetNormalizedViewportRect(Rectf(0, 0, 1, 1));
        camera->SetTargetBuffers(&target, nullptr);
        // The unturned cases keep a camera without a game object, which then behaves as if it
        // stood at the origin looking along +z.
        if (c.turned)
        {
            GameObject* go = static_cast<GameObject*>(ClassRegistry::CreateObject(GameObject::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
            m_Created.push_back(go->GetInstanceID());
            Transform* tr = static_cast<Transform*>(ClassRegistry::CreateObject(Transform::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
            m_Created.push_back(tr->GetInstanceID());
            go->AddComponentInternal(*tr);
            go->AddComponentInternal(*camera);
            tr->SetLocalPosition(Vector3f(0, 0, -10));
            tr->SetLocalEulerAngles(Vector3f(0, 90, 0));
        }
        Vector3f origin, direction;
        camera->ScreenPointToRay(c.pixel, origin, direction);
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_NEAR(origin[i], c.origin[i], 1e-3f) << "origin " << i;
            EXPECT_NEAR(direction[i], c.direction[i], 1e-4f) << "direction " << i;
        }
    }
}

// With no width and height a pixel has no place in the viewport, so the conversions answer with
// fixed values instead of dividing by zero.
TEST_F(CameraTest, AZeroSizedTargetGivesTheFallbackRay)
{
    RenderSurfaceBase empty;
    Camera* camera = MakeCamera();
    camera->SetTargetBuffers(&empty, nullptr);
    // Starts with values that differ from the expected result, to prove that the call writes the
    // origin; world below does the same.
    Vector3f origin(9, 9, 9), direction;
    camera->ScreenPointToRay(Vector3f(10, 10, 0), origin, direction);
    EXPECT_EQ(origin, Vector3f(0, 0, 0));
    EXPECT_EQ(direction, Vector3f(0, 0, 1));
    Vector3f world(1, 1, 1);
    // The point conversion reports the failure in its return value and still sets its output to
    // zero.
    EXPECT_FALSE(camera->ScreenToWorldPoint(Vector3f(10, 10, 5), world));
    EXPECT_EQ(world, Vector3f(0, 0, 0));
}

// Matrices and conversions worked out by hand for a camera at the origin looking along +z into a
// 200 x 100 surface: perspective with a 90 degree field of view (aspect 2, near 1, far 100), so
// at depth 10 the view spans x in [-20, 20] and y in [-10, 10].
TEST_F(CameraTest, MatricesAndConversionsMatchHandComputedValues)
{
    RenderSurfaceBase target;
    target.width = 200;
    target.height = 100;
    Camera* camera = MakeCamera();
    // The transform sits at the origin without rotation, so world and camera space differ just by
    // the mirrored z.
    PlaceOnGameObject(camera);
    camera->SetTargetBuffers(&target, nullptr);
    camera->SetNearClipPlane(1.0f);
    camera->SetFarClipPlane(100.0f);
    camera->SetFieldOfView(90.0f);
    EXPECT_FLOAT_EQ(camera->GetAspect(), 2.0f);

    const Matrix4x4f& p = camera->GetProjectionMatrix();
    // Half the field of view is 45 degrees with a tangent of 1, so the vertical scale is 1 and the
    // horizontal one is 1 / aspect = 0.5.
    EXPECT_NEAR(p.Get(0, 0), 0.5f, 1e-6f);
    EXPECT_NEAR(p.Get(1, 1), 1.0f, 1e-6f);
    // -(far + near) / (far - near), and in the entry after it -2 * far * near / (far - near), with
    // far 100 and near 1.
    EXPECT_NEAR(p.Get(2, 2), -101.0f / 99.0f, 1e-6f);
    EXPECT_NEAR(p.Get(2, 3), -200.0f / 99.0f, 1e-5f);
    // This entry and the zero after it make w the distance in front of the camera, which gives the
    // perspective division.
    EXPECT_EQ(p.Get(3, 2), -1.0f);
    EXPECT_EQ(p.Get(3, 3), 0.0f);
    // The view matrix mirrors z: a point in front of the camera has negative view z.
    EXPECT_EQ(camera->GetWorldToCameraMatrix().MultiplyPoint3(Vector3f(0, 0, 10)), Vector3f(0, 0, -10));

    // The screen z is the distance along the view. For the last row half the width at distance 50
    // is 100, so x = 5 lies 5 hundredths of the half width right of the centre: 100 + 0.05 * 100 =
    // 105.
    const struct
    {
        Vector3f world, screen;
    } points[] = {
        {{0, 0, 10}, {100, 50, 10}},
        {{20, 10, 10}, {200, 100, 10}},
        {{-10, -5, 5}, {0, 0, 5}},
        {{5, 0, 50}, {105, 50, 50}},
    };
    for (const auto& c : points)
    {
        Vector3f screen;
        ASSERT_TRUE(camera->WorldToScreenPoint(c.world, screen));
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(screen[i], c.screen[i], 1e-3f) << i;
        const Vector3f viewport = camera->WorldToViewportPoint(c.world);
        EXPECT_NEAR(viewport.x, c.screen.x / 200.0f, 1e-5f);
        EXPECT_NEAR(viewport.y, c.screen.y / 100.0f, 1e-5f);
        // The way back from the viewport point has to give the world point again, which needs the
        // distance kept in z.
        const Vector3f back = camera->ViewportToWorldPoint(viewport);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(back[i], c.world[i], 1e-3f) << i;
    }
    // A point on the camera plane has no screen position.
    Vector3f screen(7, 7, 7);
    // Its distance is 0, so w is 0 and there is nothing to divide by. The output is cleared, as
    // the 7s put in beforehand show.
    EXPECT_FALSE(camera->WorldToScreenPoint(Vector3f(3, 0, 0), screen));
    EXPECT_EQ(screen, Vector3f(0, 0, 0));
    // Half the width at distance 100 is 100 * aspect 2 = 200, so the full width is 400.
    EXPECT_NEAR(camera->GetFrustumWidthAtFar(), 400.0f, 0.05f);

    // Orthographic: size 5 with aspect 2 spans x in [-10, 10].
    camera->SetOrthographic(true);
    camera->SetOrthographicSize(5.0f);
    const Matrix4x4f& o = camera->GetProjectionMatrix();
    // One over the half width 10, then one over the half height 5. The depth entries are -2 / (far
    // - near) and -(far + near) / (far - near), with no division by distance.
    EXPECT_NEAR(o.Get(0, 0), 0.1f, 1e-6f);
    EXPECT_NEAR(o.Get(1, 1), 0.2f, 1e-6f);
    EXPECT_NEAR(o.Get(2, 2), -2.0f / 99.0f, 1e-6f);
    EXPECT_NEAR(o.Get(2, 3), -101.0f / 99.0f, 1e-6f);
    // The right and bottom edges of the box; the distance of 30 does not affect x and y.
    ASSERT_TRUE(camera->WorldToScreenPoint(Vector3f(10, -5, 30), screen));
    EXPECT_NEAR(screen.x, 200.0f, 1e-3f);
    EXPECT_NEAR(screen.y, 0.0f, 1e-3f);
    // Three quarters across is halfway from the centre to the right edge at 10, hence 5.
    EXPECT_NEAR(camera->ViewportToWorldPoint(Vector3f(0.75f, 0.5f, 30)).x, 5.0f, 1e-3f);
}

// The pixel rect is cut to the target, and the aspect follows that rect until it is set
// explicitly.
TEST_F(CameraTest, ViewportRectAndAspect)
{
    RenderSurfaceBase target;
    target.width = 200;
    target.height = 100;
    Camera* camera = MakeCamera();
    camera->SetTargetBuffers(&target, nullptr);
    camera->SetNormalizedViewportRect(Rectf(0.5f, 0.5f, 1, 1));
    // The rect asks for a full width from the middle on, and the part beyond the target is cut
    // off, leaving 100 by 50 and an aspect of 2.
    EXPECT_EQ(camera->GetScreenViewportRect(), Rectf(100, 50, 100, 50));
    EXPECT_FLOAT_EQ(camera->GetAspect(), 2.0f);
    camera->SetAspect(3.0f);
    camera->SetNormalizedViewportRect(Rectf(0, 0, 0.25f, 1));
    // An explicit aspect survives a viewport change; after the reset the 50 by 100 pixel rect
    // gives 0.5.
    EXPECT_FLOAT_EQ(camera->GetAspect(), 3.0f);
    camera->ResetAspect();
    EXPECT_FLOAT_EQ(camera->GetAspect(), 0.5f);
    camera->SetNormalizedViewportRect(Rectf(0, 0, 1, 1));
    // After the reset the aspect keeps following later viewport changes, here back to 200 / 100.
    EXPECT_FLOAT_EQ(camera->GetAspect(), 2.0f);
}

// Viewport points are fractions of the unrounded pixel rect: the left edge of a viewport that
// starts a quarter pixel into the target is 0, not a quarter of a pixel further.
TEST_F(CameraTest, ViewportPointsMeasureTheUnroundedPixelRect)
{
    RenderSurfaceBase target;
    target.width = 101;
    target.height = 100;
    Camera* camera = MakeCamera();
    camera->SetTargetBuffers(&target, nullptr);
    camera->SetNormalizedViewportRect(Rectf(0.25f, 0, 0.5f, 1));
    // 101 * 0.25 = 25.25 and 101 * 0.5 = 50.5, so the right edge lies at 75.75.
    ASSERT_EQ(camera->GetScreenViewportRect(), Rectf(25.25f, 0, 50.5f, 100));
    struct Case
    {
        Vector3f screen, viewport;
    };
    // The last row: (50.5 - 25.25) / 50.5 = 0.5 across and 25 / 100 = 0.25 up. The z passes
    // through unchanged.
    const Case cases[] = {
        {Vector3f(25.25f, 0, 3), Vector3f(0, 0, 3)},
        {Vector3f(75.75f, 100, 2), Vector3f(1, 1, 2)},
        {Vector3f(50.5f, 25, 1), Vector3f(0.5f, 0.25f, 1)},
    };
    for (const Case& c : cases)
    {
        const Vector3f v = camera->ScreenToViewportPoint(c.screen);
        EXPECT_NEAR(v.x, c.viewport.x, 1e-5f) << c.screen.x;
        EXPECT_NEAR(v.y, c.viewport.y, 1e-5f) << c.screen.y;
        EXPECT_FLOAT_EQ(v.z, c.viewport.z);
    }
}

// A camera for another display takes that display's size when the shell has the display, and
// the screen's otherwise.
TEST_F(CameraTest, ViewportRectFollowsTheTargetDisplay)
{
    PlayerLoopServices& services = GetPlayerLoopServices();
    // The services are shared by the whole process, so the complete set is copied here and put
    // back at the end.
    const PlayerLoopServices saved = services;
    // Display 1 is 300 by 200 and any other reports no size, so the numbers expected below can
    // come from nowhere but display 1.
    services.getDisplayRenderingSize = [](int display, int* width, int* height) {
        *width = display == 1 ? 300 : 0;
        *height = display == 1 ? 200 : 0;
    };
    const Bytes stored = StoredCamera(0.5f, 200.0f, 45.0f, true, 7.5f, 1);
    Camera* camera = MakeCamera();
    MemoryCacherRead in(stored.data.data(), stored.data.size(), 64);
    StreamReadTransfer read;
    read.SetupRead(0, kMemBaseObject, &in, 0, stored.data.size());
    camera->TransferRead(read);
    ASSERT_EQ(camera->GetTargetDisplay(), 1);
    // The stored viewport is the left half.
    services.getDisplayCount = [] { return 2; };
    // Half of 300 across and the full 200 down.
    EXPECT_EQ(camera->GetScreenViewportRect(), Rectf(0, 0, 150, 200));
    // With one display, index 1 no longer exists, although the size callback would still answer
    // for it.
    services.getDisplayCount = [] { return 1; };
    EXPECT_NE(camera->GetScreenViewportRect(), Rectf(0, 0, 150, 200)) << "without display 1: the screen's size";
    services = saved;
}

// A projection set by hand replaces the computed one, yet the camera can still derive a matrix for
// another near plane from it. An oblique matrix is not suited to that, so the last plain one stays
// the base.
TEST_F(CameraTest, ExplicitProjectionKeepsItsBaseUnlessOblique)
{
    Camera* camera = MakeCamera();
    // A fixed aspect makes the horizontal scale independent of any surface.
    camera->SetAspect(1.0f);
    camera->SetNearClipPlane(1.0f);
    camera->SetFarClipPlane(10.0f);
    Matrix4x4f plain = camera->GetProjectionMatrix();
    plain.Get(0, 0) = 2.0f; // narrower than the camera's own
    camera->SetProjectionMatrix(plain);
    EXPECT_FALSE(camera->IsImplicitProjectionMatrix());
    Matrix4x4f atTwo;
    camera->GetProjectionForNear(2.0f, atTwo);
    EXPECT_NEAR(atTwo.Get(0, 0), 2.0f, 1e-5f); // the frustum keeps its shape at the new near plane
    // -2 * far * near / (far - near) with far 10 and the new near 2: -40 / 8 = -5.
    EXPECT_NEAR(atTwo.Get(2, 3), -2.0f * 10.0f * 2.0f / 8.0f, 1e-4f);

    Matrix4x4f oblique = plain;
    // A value here lets depth depend on x, which tilts the near plane and makes the matrix
    // oblique.
    oblique.Get(2, 0) = 0.3f;
    camera->SetProjectionMatrix(oblique);
    camera->GetProjectionForNear(2.0f, atTwo);
    EXPECT_NEAR(atTwo.Get(0, 0), 2.0f, 1e-5f); // still derived from the plain matrix
    // The tilt must not leak into the derived matrix.
    EXPECT_EQ(atTwo.Get(2, 0), 0.0f);

    // A default state holds no explicit projection, so restoring it makes the camera compute its
    // own again.
    Camera::MatrixState implicit;
    implicit.worldToCamera = Matrix4x4f();
    camera->RestoreMatrixState(implicit);
    EXPECT_TRUE(camera->IsImplicitProjectionMatrix());
    // Pi / 6 is half of the default field of view of 60 degrees; with aspect 1 the horizontal
    // scale is the inverse of its tangent.
    EXPECT_NEAR(camera->GetProjectionMatrix().Get(0, 0), 1.0f / std::tan(3.1415927f / 6.0f), 1e-5f);
}

TEST(CameraUtils, PixelRoundingAndPlanes)
{
    // Left and right edges are rounded separately, halves upwards, and the width is their
    // difference. In the third row 0.4 goes to 0 and 99.6 to 100, so a width of 99.2 becomes 100;
    // likewise 10.6 and 30.6 give 11 and 31. Rects that share an edge therefore share it in pixels
    // too.
    const struct
    {
        Rectf in;
        int x, y, w, h;
    } cases[] = {
        {{0.5f, 0.5f, 1, 1}, 1, 1, 1, 1},
        {{-0.5f, -0.5f, 1, 1}, 0, 0, 1, 1},
        {{0.4f, 10.6f, 99.2f, 20.0f}, 0, 11, 100, 20},
        {{-3.0f, 0, 2.0f, 1}, -3, 0, 3, 1}, // a right edge left of 0 clamps to 0
    };
    for (const auto& c : cases)
    {
        const RectInt r = RoundRectToPixels(c.in);
        EXPECT_EQ(r.x, c.x);
        EXPECT_EQ(r.y, c.y);
        EXPECT_EQ(r.width, c.w);
        EXPECT_EQ(r.height, c.h);
    }
    Plane planes[6];
    // The identity matrix leaves the clip cube from -1 to 1, so the six planes lie at distance 1
    // from the origin with their normals pointing inwards.
    ExtractProjectionPlanes(Matrix4x4f(), planes);
    const Vector3f normals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ(planes[i].normal, normals[i]) << i;
        EXPECT_FLOAT_EQ(planes[i].distance, 1.0f) << i;
    }
}

// Destroyed objects are unregistered on the main thread and deleted on the batch-delete thread:
// the camera leaves the registry in the first step, and its destructor leaves the registry alone
// while the main thread goes on changing it.
TEST_F(CameraTest, ADestroyedCameraLeavesTheRegistryBeforeItsDeleteThreadRuns)
{
    CameraRegistry& registry = GetCameraRegistry();
    // The registry outlives the tests, so it is emptied before cameras are counted.
    registry.Destroy();
    Camera* gone = MakeCamera();
    Camera* other = MakeCamera();
    registry.AddCamera(*gone);
    Object::RemoveFromRegistry(gone);
    // Already empty here, before the destructor has had a chance to run.
    EXPECT_EQ(registry.GetCount(), 0u);
    // The pointer is captured by value, and this thread is the one that deletes the object from
    // here on. TearDown no longer finds its id.
    std::thread deleter([gone] { Object::DeleteUnregistered(gone); });
    // Many short changes on the main thread, meant to overlap with the destructor on the other
    // one; a destructor that also changed the registry would collide with them.
    for (int i = 0; i < 200; ++i)
    {
        registry.AddCamera(*other);
        registry.RemoveCamera(*other);
    }
    // Joined before the count is read, so the destructor is done by then.
    deleter.join();
    EXPECT_EQ(registry.GetCount(), 0u);
    registry.Destroy();
}

TEST_F(CameraTest, RegistryKeepsDepthOrderAndSplitsOffscreenCameras)
{
    CameraRegistry& registry = GetCameraRegistry();
    registry.Destroy();
    Camera* a = MakeCamera();
    Camera* b = MakeCamera();
    Camera* c = MakeCamera();
    a->SetDepth(1);
    c->SetDepth(1);
    for (Camera* cam : {a, b, c})
        registry.AddCamera(*cam);
    // The camera b has the default depth 0 and comes first; a and c share depth 1 and keep the
    // order in which they were added.
    EXPECT_EQ(registry.GetOnscreenCameras(), (std::vector<InstanceID>{b->GetInstanceID(), a->GetInstanceID(), c->GetInstanceID()}));
    // A depth change re-sorts; removing a camera that is in no list changes nothing.
    b->SetDepth(5);
    EXPECT_EQ(registry.GetOnscreenCameras().back(), b->GetInstanceID());
    registry.RemoveCamera(*b);
    registry.RemoveCamera(*b);
    EXPECT_EQ(registry.GetCount(), 2u);
    registry.SetCurrentCamera(a);
    registry.RemoveCamera(*a);
    // Removing the current camera hands its role to one that is left, and c is the only one.
    EXPECT_EQ(registry.GetCurrentCamera(), c);
    registry.Destroy();
}

// The camera's culling parameters: planar layer distances put a zero distance at the far plane,
// spherical ones keep it; the LOD step takes any plane count and repeats the last plane to fill
// the transposed group of four.
TEST_F(CameraTest, CullingParametersOfACamera)
{
    Camera* camera = MakeCamera();
    PlaceOnGameObject(camera, Vector3f(0, 0, -5));
    float distances[32] = {};
    // Layer 3 gets its own distance and the other 31 layers stay at 0, which stands for no
    // distance of their own.
    distances[3] = 40.0f;
    camera->SetLayerCullDistances(distances);
    CullingParameters params;
    camera->ComputeCullingParameters(params);
    EXPECT_EQ(kLayerCullPlanar, params.layerCullMode);
    EXPECT_EQ(6, params.cullingPlaneCount);
    // The far plane's base is -(a.p) = -5 for a camera at z = -5 looking along +z.
    EXPECT_FLOAT_EQ(params.layerFarCullDistances[0], -5.0f + camera->GetFar());
    // Distances count from the base of -5: layer 0 ends at 995 with the default far plane of 1000,
    // and layer 3 at 35, which is 40 units in front of the camera.
    EXPECT_FLOAT_EQ(params.layerFarCullDistances[3], -5.0f + 40.0f);
    EXPECT_EQ(Vector3f(0, 0, -5), params.lodPosition);
    EXPECT_EQ(camera->GetCullingMask(), params.cullingMask);

    // An explicit view (a camera at z = 10 looking along +z) keeps the planes of its
    // world-to-clip matrix: the far base follows the view, not the transform at z = -5 (the
    // planes come out of a single-precision matrix, good to a fraction of a unit at far 1000).
    Matrix4x4f view;
    // View z is 10 - z here, so the world point z = 10 is the camera's place and larger z lies in
    // front of it.
    view.Get(2, 2) = -1.0f;
    view.Get(2, 3) = 10.0f;
    camera->SetWorldToCameraMatrix(view);
    camera->ComputeCullingParameters(params);
    EXPECT_NEAR(params.layerFarCullDistances[0], 10.0f + camera->GetFar(), 0.5f);
    EXPECT_NEAR(params.layerFarCullDistances[3], 10.0f + 40.0f, 0.5f);
    // The near plane stands at z = 10.3 facing along +z, which gives a distance of about -10.3.
    EXPECT_NEAR(params.cullingPlanes[kPlaneFrustumNear].distance, -(10.0f + camera->GetNear()), 0.01f);

    camera->SetLayerCullSpherical(true);
    camera->ComputeCullingParameters(params);
    EXPECT_EQ(kLayerCullSpherical, params.layerCullMode);
    // Spherical distances are measured from the camera itself, so they are passed on as they were
    // set, with 0 left as 0.
    EXPECT_EQ(0.0f, params.layerFarCullDistances[0]);
    EXPECT_EQ(40.0f, params.layerFarCullDistances[3]);

    // Each plane carries its index in the normal's x and in its distance, so every lane of the
    // packed groups can be traced back to its plane.
    Plane planes[5];
    for (int i = 0; i < 5; ++i)
    {
        planes[i].normal = Vector3f(float(i), 1, 0);
        planes[i].distance = float(10 + i);
    }
    // Five planes need two groups of four. The call also replaces the plane count of 6 and
    // switches the layer distances off.
    camera->SetLODParameters(params, planes, 5);
    EXPECT_EQ(kLayerCullNone, params.layerCullMode);
    EXPECT_EQ(5, params.cullingPlaneCount);
    ASSERT_EQ(2, params.packedGroupCount);
    // Second group: plane 4 and three repeats of it; x components first, distances last.
    for (int lane = 0; lane < 4; ++lane)
    {
        EXPECT_EQ(4.0f, params.cullingPlanesTransposed[1][0][lane]) << lane;
        EXPECT_EQ(14.0f, params.cullingPlanesTransposed[1][3][lane]) << lane;
    }
    // In the first group the lanes follow the plane order: lane 2 of the x components is plane 2.
    EXPECT_EQ(2.0f, params.cullingPlanesTransposed[0][0][2]);
}
