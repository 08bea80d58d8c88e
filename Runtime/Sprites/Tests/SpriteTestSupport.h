// A process set up for sprite tests: object model, textures, shaders, renderers and the sprite
// classes registered once; a recording device per test; every object made is destroyed.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/Sprites/Sprite.h"
#include "Runtime/Sprites/SpriteRenderer.h"
#include "Runtime/Textures/Texture2D.h"
#include "TestSupport/GfxDevice/RecordingGfxDevice.h"

class SpriteTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // A readable RGBA32 texture; alpha(x, y) gives each pixel's alpha (null: opaque).
    Texture2D* MakeTexture(int width, int height, uint8_t (*alpha)(int x, int y) = nullptr);
    Sprite* MakeSprite(Texture2D* texture, const Rectf& rect, const Vector2f& pivot, float pixelsToUnits = 100.0f);
    SpriteRenderer* MakeRenderer(Sprite* sprite, const char* name = "sprite");
    bool LogContains(const std::string& text) const;
    void Track(Object* o) { m_Created.push_back(o->GetInstanceID()); }

    RecordingGfxDevice m_Device;
    std::vector<int> m_Created;
};
