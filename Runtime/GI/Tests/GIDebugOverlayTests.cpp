// The GI debug overlay's state and its walk over the scene's GI mapping.
#include "Runtime/GI/Realtime/GIDebugOverlay.h"

#include <gtest/gtest.h>

#include "Runtime/GfxDevice/EnlightenSceneMapping.h"
#include "Runtime/Graphics/RenderLoopHooks.h"

namespace
{
EnlightenRendererInformation Entry(int32_t id, int32_t system)
{
    EnlightenRendererInformation info;
    info.renderer = PPtr<Object>(id);
    info.systemId = system;
    return info;
}
} // namespace

// Renderers in order, a terrain's several chunk entries once, entries without an object or
// with a system index outside the systems left out.
TEST(GIDebugOverlay, TargetsAreTheMappedRenderersEachOnce)
{
    EnlightenSceneMapping mapping;
    for (int i = 0; i < 3; ++i)
    {
        EnlightenSystemInformation s;
        s.inputSystemHash = Hash128(10 + i, 0, 0, 0);
        mapping.m_Systems.push_back(s);
    }
    for (const auto& e : {Entry(5, 0), Entry(7, 1), Entry(7, 2), Entry(0, 0), Entry(9, 3), Entry(8, 2)})
        mapping.m_Renderers.push_back(e);
    const auto targets = CollectGIDebugTargets(mapping);
    ASSERT_EQ(targets.size(), 3u);
    EXPECT_EQ(targets[0].first, 5);
    EXPECT_EQ(targets[1].first, 7);
    EXPECT_EQ(targets[1].second, Hash128(11, 0, 0, 0)) << "the terrain's first chunk";
    EXPECT_EQ(targets[2].first, 8);
}

// Advancing moves one entry per interval, wraps, and stands still while held or switched off.
TEST(GIDebugOverlay, AutoAdvanceStepsThroughTheTargetsOncePerInterval)
{
    const std::vector<std::pair<int32_t, Hash128>> targets = {{5, Hash128(1, 0, 0, 0)}, {7, Hash128(2, 0, 0, 0)}};
    GIDebugOverlayState state;
    EXPECT_FALSE(AdvanceGIDebugTarget(state, targets, 10.0)) << "off by default";
    state.autoAdvance = true;
    const struct
    {
        double now;
        bool moves;
        int32_t target;
    } steps[] = {{10.0, true, 5}, {11.0, false, 5}, {12.5, true, 7}, {14.0, false, 7}, {14.6, true, 5}};
    for (const auto& step : steps)
    {
        EXPECT_EQ(AdvanceGIDebugTarget(state, targets, step.now), step.moves) << step.now;
        EXPECT_EQ(state.target, step.target) << step.now;
    }
    EXPECT_EQ(state.systemHash, Hash128(1, 0, 0, 0));
    state.hold = true;
    EXPECT_FALSE(AdvanceGIDebugTarget(state, targets, 100.0));
    EXPECT_EQ(state.target, 5);
}

// The state lives between start-up and shutdown, and the camera's call is there while it does.
TEST(GIDebugOverlay, StateAndCameraCallLiveFromStartUpToShutdown)
{
    const bool existed = GetGIDebugOverlayState() != nullptr;
    DestroyGIDebugOverlayState();
    EXPECT_EQ(GetGIDebugOverlayState(), nullptr);
    EXPECT_EQ(GetRenderLoopHooks().afterCameraRender, nullptr);
    CreateGIDebugOverlayState();
    ASSERT_NE(GetGIDebugOverlayState(), nullptr);
    EXPECT_EQ(GetGIDebugOverlayState()->target, 0);
    EXPECT_EQ(GetGIDebugOverlayState()->advanceInterval, 2.0f);
    EXPECT_EQ(GetRenderLoopHooks().afterCameraRender, &RenderGIDebugOverlayForCamera);
    DestroyGIDebugOverlayState();
    EXPECT_EQ(GetRenderLoopHooks().afterCameraRender, nullptr);
    if (existed)
        CreateGIDebugOverlayState();
}
