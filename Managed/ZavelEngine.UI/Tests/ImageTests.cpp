// Image: settings, sizes, and the vertices of each draw mode worked out by hand from the sprite
// and the rectangle.
#include <cmath>

#include <gtest/gtest.h>

#include "Managed/ZavelEngine.UI/Tests/GraphicTestSupport.h"
#include "Platform/Vantix/VantixRoot.h"

using namespace ZavelEngine;
using namespace ZavelEngine::UI;
using Vantix::Ref;

namespace
{
using ZavelEngine::Camera;
using ZavelEngine::Canvas;
using ZavelEngine::Color;
using ZavelEngine::Color32;
using ZavelEngine::Material;
using ZavelEngine::Mesh;
using ZavelEngine::Rect;
using ZavelEngine::Texture2D;
using ZavelEngine::Vector2;
using ZavelEngine::Vector3;
using ZavelEngine::Vector4;
using Points = std::vector<std::pair<float, float>>;

class ImageTest : public GraphicFixture
{
protected:
    void SetUp() override
    {
        GraphicFixture::SetUp();
        m_Canvas = MakeCanvas();
        m_Texture = MakeTexture(128, 64);
    }
    Ref<Image> MakeImage(float w, float h)
    {
        m_Element = MakeElement("image", m_Canvas, w, h);
        return AddGraphic<Image>(m_Element);
    }
    static void ExpectPoints(const Points& expected, const Points& actual, float tolerance = 1e-4f)
    {
        ASSERT_EQ(expected.size(), actual.size());
        for (size_t i = 0; i < expected.size(); ++i)
        {
            EXPECT_NEAR(expected[i].first, actual[i].first, tolerance) << "point " << i;
            EXPECT_NEAR(expected[i].second, actual[i].second, tolerance) << "point " << i;
        }
    }
    Zavel::GameObject* m_Canvas = nullptr;
    Zavel::GameObject* m_Element = nullptr;
    Vantix::Root<Texture2D> m_Texture;
};

TEST_F(ImageTest, SettersClampCompareAndResetTheOrigin)
{
    Ref<Image> image = MakeImage(10, 10);
    RunRebuild();
    image->SetFillAmount(1.5f);
    EXPECT_EQ(1.0f, image->GetFillAmount());
    EXPECT_FALSE(image->IsVerticesDirty()); // 1 was already stored
    image->SetFillAmount(-0.25f);
    EXPECT_EQ(0.0f, image->GetFillAmount());
    EXPECT_TRUE(image->IsVerticesDirty());
    image->SetFillOrigin(3);
    image->SetFillKind(ImageFillKind::Radial360);
    EXPECT_EQ(3, image->GetFillOrigin());
    image->SetFillKind(ImageFillKind::Horizontal);
    EXPECT_EQ(0, image->GetFillOrigin());
}

TEST_F(ImageTest, LoadedFillSettingsAreRepaired)
{
    struct Case
    {
        ImageFillKind method;
        int32_t origin;
        float amount;
        int32_t repairedOrigin;
        float repairedAmount;
    };
    const Case cases[] = {
        {ImageFillKind::Vertical, 2, 0.5f, 0, 0.5f},
        {ImageFillKind::Radial360, 3, 7.0f, 3, 1.0f},
        {ImageFillKind::Radial90, -1, -2.0f, 0, 0.0f},
        {ImageFillKind::Radial180, 4, 0.25f, 0, 0.25f},
    };
    Ref<Image> image = MakeImage(10, 10);
    for (const Case& c : cases)
    {
        image->m_FillMethod = c.method;
        image->m_FillOrigin = c.origin;
        image->m_FillAmount = c.amount;
        image->OnAfterDeserialize();
        EXPECT_EQ(c.repairedOrigin, image->GetFillOrigin()) << int(c.method) << " " << c.origin;
        EXPECT_EQ(c.repairedAmount, image->GetFillAmount());
    }
}

TEST_F(ImageTest, PixelsPerUnitAndPreferredSizeFollowTheSpriteAndTheCanvas)
{
    Ref<Image> image = MakeImage(10, 10);
    EXPECT_EQ(1.0f, image->GetPixelsPerUnit());
    EXPECT_EQ(0.0f, image->GetPreferredWidth());
    image->SetSprite(MakeSprite(MakeTexture(256, 32), Rect(0, 0, 256, 32), 200.0f));
    EXPECT_EQ(2.0f, image->GetPixelsPerUnit());
    EXPECT_EQ(128.0f, image->GetPreferredWidth());
    EXPECT_EQ(16.0f, image->GetPreferredHeight());
    // An override is drawn, but pixels per unit stays with the sprite field.
    image->SetOverrideSprite(MakeSprite(m_Texture.Get(), Rect(0, 0, 64, 64), 50.0f));
    EXPECT_EQ(2.0f, image->GetPixelsPerUnit());
    EXPECT_EQ(32.0f, image->GetPreferredWidth());
    image->SizeToContent();
    EXPECT_EQ(32.0f, RectOf(m_Element)->get_sizeDelta().x);
}

TEST_F(ImageTest, WithoutASpriteTheImageDrawsThePlainQuadInWhite)
{
    Ref<Image> image = MakeImage(20, 10);
    RunRebuild();
    ExpectPoints({{-10, -5}, {-10, 5}, {10, 5}, {10, -5}}, PositionsOf(Populate(image)));
    EXPECT_EQ(Graphic::WhiteTexture().Get(), image->GetMainTexture().Get());
    EXPECT_TRUE(image->IsHitAtPoint(Vector2(), nullptr));
}

// A draw mode outside the four (loaded data) adds nothing, and leaves nothing of what the shared
// helper held before.
TEST_F(ImageTest, AnUnknownDrawModeBuildsAnEmptyMesh)
{
    Ref<Image> image = MakeImage(20, 10);
    image->SetSprite(MakeSprite(m_Texture.Get(), Rect(0, 0, 100, 50)));
    Ref<VertexHelper> vh = Populate(image);
    ASSERT_EQ(vh->GetVertexCount(), 4);
    image->m_Type = static_cast<ImageDrawMode>(7);
    image->OnPopulateMesh(vh);
    EXPECT_EQ(vh->GetVertexCount(), 0);
    EXPECT_EQ(vh->GetIndexCount(), 0);
}

// The alpha hit test samples the drawn sprite under the pointer: a texture clear on its left half
// and opaque on its right, drawn at one sprite pixel per canvas unit.
TEST_F(ImageTest, TheAlphaHitTestSamplesTheSpriteUnderThePointer)
{
    Ref<Texture2D> texture = Texture2D::Create(100, 100, ZavelEngine::TextureFormat::RGBA32, false);
    Vantix::ArrayRef<Color> pixels = System::Array<Color>::New(100 * 100);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
            pixels->Data()[y * 100 + x] = Color(1, 1, 1, x < 50 ? 0.0f : 1.0f);
    texture->SetPixels(pixels);
    texture->Apply(false);
    Ref<Image> image = MakeImage(100, 100);
    image->SetSprite(MakeSprite(texture, Rect(0, 0, 100, 100)));
    ASSERT_FLOAT_EQ(image->GetPixelsPerUnit(), 1.0f);
    const ZavelEngine::Vector3 centre = RectOf(m_Element)->get_position();
    const Vector2 left(centre.x - 25, centre.y), right(centre.x + 25, centre.y);
    EXPECT_TRUE(image->IsHitAtPoint(left, nullptr)) << "threshold 1: the texture is not read";
    image->SetAlphaHitThreshold(0.5f);
    EXPECT_FALSE(image->IsHitAtPoint(left, nullptr));
    EXPECT_TRUE(image->IsHitAtPoint(right, nullptr));
}

// Points of a 200-wide sliced or tiled image map into the 100-wide sprite with borders of 10:
// the borders keep their pixels, the sliced centre stretches, the tiled centre repeats every 80.
TEST_F(ImageTest, SlicedAndTiledPointsMapIntoTheSprite)
{
    Ref<Image> image = MakeImage(200, 100);
    image->SetSprite(MakeSprite(MakeTexture(128, 128), Rect(0, 0, 100, 100), 100.0f, ZavelEngine::Vector4(10, 0, 10, 0)));
    const Rect rect(0, 0, 200, 100);
    struct Case
    {
        ImageDrawMode mode;
        float x, expected;
    };
    const Case cases[] = {
        {ImageDrawMode::Sliced, 5, 5},   {ImageDrawMode::Sliced, 100, 50}, {ImageDrawMode::Sliced, 195, 95},
        {ImageDrawMode::Tiled, 5, 5},    {ImageDrawMode::Tiled, 95, 15},   {ImageDrawMode::Tiled, 195, 95},
        {ImageDrawMode::Simple, 100, 50},
    };
    for (const Case& c : cases)
    {
        image->SetImageType(c.mode);
        EXPECT_NEAR(image->MapToSpritePoint(Vector2(c.x, 50), rect).x, c.expected, 1e-3f) << int(c.mode) << " at " << c.x;
    }
}

TEST_F(ImageTest, SimpleMeshKeepsTheSpriteAspectAroundThePivot)
{
    Ref<Image> image = MakeImage(200, 200);
    image->SetSprite(MakeSprite(m_Texture.Get(), Rect(0, 0, 100, 50)));
    ExpectPoints({{-100, -100}, {-100, 100}, {100, 100}, {100, -100}}, PositionsOf(Populate(image)));
    ExpectPoints({{0, 0}, {0, 50.0f / 64}, {100.0f / 128, 50.0f / 64}, {100.0f / 128, 0}}, UVsOf(Populate(image)));
    image->SetPreserveAspect(true);
    ExpectPoints({{-100, -50}, {-100, 50}, {100, 50}, {100, -50}}, PositionsOf(Populate(image)));
    RectOf(m_Element)->set_pivot(Vector2(0.5f, 0.0f)); // the shrunk box keeps its bottom
    ExpectPoints({{-100, 0}, {-100, 100}, {100, 100}, {100, 0}}, PositionsOf(Populate(image)));
}
} // namespace

namespace
{
using ZavelEngine::Rect;
using ZavelEngine::Vector4;

// A 100 x 100 sprite at the corner of a 128 x 128 texture, borders left 10, bottom 20, right 30,
// top 40, at 1 pixel per unit (sprite and canvas both at 100): UVs are sprite pixels / 128.
class SlicedImageTest : public ImageTest
{
protected:
    Ref<Image> Bordered(float w, float h, ImageDrawMode mode)
    {
        Ref<Image> image = MakeImage(w, h);
        RectOf(m_Element)->set_pivot(ZavelEngine::Vector2(0, 0));
        image->SetSprite(MakeSprite(MakeTexture(128, 128), Rect(0, 0, 100, 100), 100.0f, Vector4(10, 20, 30, 40)));
        image->SetImageType(mode);
        return image;
    }
    // The corners (min, max) of quad q of a helper.
    static std::pair<std::pair<float, float>, std::pair<float, float>> QuadBox(const Points& p, size_t q) { return {p[q * 4], p[q * 4 + 2]}; }
};

TEST_F(SlicedImageTest, NineSlicesGoColumnByColumnAndTheCentreCanBeLeftOut)
{
    Ref<Image> image = Bordered(200, 100, ImageDrawMode::Sliced);
    Ref<VertexHelper> vh = Populate(image);
    ASSERT_EQ(36, vh->GetVertexCount());
    const Points p = PositionsOf(vh), uv = UVsOf(vh);
    // Columns x: 0, 10, 170, 200; rows y: 0, 20, 60, 100.
    const float xs[] = {0, 10, 170, 200}, ys[] = {0, 20, 60, 100};
    const float us[] = {0, 10 / 128.0f, 70 / 128.0f, 100 / 128.0f}, vs[] = {0, 20 / 128.0f, 60 / 128.0f, 100 / 128.0f};
    size_t q = 0;
    for (int x = 0; x < 3; ++x)
        for (int y = 0; y < 3; ++y, ++q)
        {
            EXPECT_EQ(std::make_pair(xs[x], ys[y]), QuadBox(p, q).first) << q;
            EXPECT_EQ(std::make_pair(xs[x + 1], ys[y + 1]), QuadBox(p, q).second) << q;
            EXPECT_NEAR(us[x], QuadBox(uv, q).first.first, 1e-6f);
            EXPECT_NEAR(vs[y + 1], QuadBox(uv, q).second.second, 1e-6f);
        }
    image->SetFillCentre(false);
    vh = Populate(image);
    EXPECT_EQ(32, vh->GetVertexCount());
    EXPECT_EQ(48, vh->GetIndexCount());
}

TEST_F(SlicedImageTest, BordersWiderThanTheRectShrinkInProportion)
{
    // Left 10 + right 30 in a 20-wide rect: both scale by 0.5.
    Ref<Image> image = Bordered(20, 100, ImageDrawMode::Sliced);
    const Points p = PositionsOf(Populate(image));
    EXPECT_FLOAT_EQ(5.0f, QuadBox(p, 0).second.first);
    EXPECT_FLOAT_EQ(5.0f, QuadBox(p, 3).first.first);
    EXPECT_FLOAT_EQ(5.0f, QuadBox(p, 3).second.first);
    const Vector4 fitted = Image::FitBorders(Vector4(40, 0, 40, 0), Rect(0, 0, 60, 10));
    EXPECT_FLOAT_EQ(30.0f, fitted.x);
    EXPECT_FLOAT_EQ(30.0f, fitted.z);
}

TEST_F(SlicedImageTest, TilesRepeatTheCentreAndClipTheLastOne)
{
    // Centre tile 60 x 40; centre span 130 - 10 - 30 = 90 wide, 100 - 20 - 40 = 40 high: one row of
    // a whole tile and a half tile.
    Ref<Image> image = Bordered(130, 100, ImageDrawMode::Tiled);
    Ref<VertexHelper> vh = Populate(image);
    const Points p = PositionsOf(vh), uv = UVsOf(vh);
    // 2 centre tiles, 1 row of side strips (2), 2 columns of top and bottom strips (4), 4 corners.
    ASSERT_EQ((2 + 2 + 4 + 4) * 4u, p.size());
    EXPECT_EQ(std::make_pair(10.0f, 20.0f), QuadBox(p, 0).first);
    EXPECT_EQ(std::make_pair(70.0f, 60.0f), QuadBox(p, 0).second);
    EXPECT_EQ(std::make_pair(100.0f, 60.0f), QuadBox(p, 1).second);
    EXPECT_NEAR((10 + 60 * 0.5f) / 128, QuadBox(uv, 1).second.first, 1e-6f); // half the tile's u span
    EXPECT_NEAR(70 / 128.0f, QuadBox(uv, 0).second.first, 1e-6f);
    // The last quad is the top-right corner.
    EXPECT_EQ(std::make_pair(100.0f, 60.0f), QuadBox(p, 11).first);
    EXPECT_EQ(std::make_pair(130.0f, 100.0f), QuadBox(p, 11).second);
}

TEST_F(SlicedImageTest, TilingWithoutBorderDrawsOnlyTheCentre)
{
    Ref<Image> image = MakeImage(250, 100);
    RectOf(m_Element)->set_pivot(ZavelEngine::Vector2(0, 0));
    image->SetSprite(MakeSprite(MakeTexture(100, 100), Rect(0, 0, 100, 100)));
    image->SetImageType(ImageDrawMode::Tiled);
    EXPECT_EQ(3 * 4, Populate(image)->GetVertexCount());
    image->SetFillCentre(false);
    EXPECT_EQ(0, Populate(image)->GetVertexCount());
}

// Filled meshes over a 100 x 100 box at the origin, the sprite the 100 x 100 corner of a 128 x 128
// texture.
struct FillCase
{
    const char* name;
    ImageFillKind method;
    int32_t origin;
    float amount;
    bool clockwise;
    Points positions;
};
// Names the case in test listings (the default prints its bytes, pointers included).
void PrintTo(const FillCase& c, std::ostream* os) { *os << c.name; }

class FilledImageTest : public SlicedImageTest, public ::testing::WithParamInterface<FillCase>
{
};

TEST_P(FilledImageTest, MeshMatchesTheHandWorkedPoints)
{
    const FillCase& c = GetParam();
    Ref<Image> image = MakeImage(100, 100);
    RectOf(m_Element)->set_pivot(ZavelEngine::Vector2(0, 0));
    image->SetSprite(MakeSprite(MakeTexture(128, 128), Rect(0, 0, 100, 100)));
    image->SetImageType(ImageDrawMode::Filled);
    image->SetFillKind(c.method);
    image->SetFillOrigin(c.origin);
    image->SetFillAmount(c.amount);
    image->SetFillClockwise(c.clockwise);
    Ref<VertexHelper> vh = Populate(image);
    ExpectPoints(c.positions, PositionsOf(vh), 1e-3f);
    // UVs follow the positions: one unit is one pixel of the 128-pixel texture.
    Points scaled;
    for (auto [x, y] : c.positions)
        scaled.emplace_back(x / 128, y / 128);
    ExpectPoints(scaled, UVsOf(vh), 1e-5f);
}

INSTANTIATE_TEST_SUITE_P(
    Fills, FilledImageTest,
    ::testing::Values(
        FillCase{"HorizontalFromTheRight", ImageFillKind::Horizontal, 1, 0.25f, true, {{75, 0}, {75, 100}, {100, 100}, {100, 0}}},
        FillCase{"VerticalFromTheBottom", ImageFillKind::Vertical, 0, 0.5f, true, {{0, 0}, {0, 50}, {100, 50}, {100, 0}}},
        FillCase{"FullCircleWhole", ImageFillKind::Radial360, 0, 1.0f, true, {{0, 0}, {0, 100}, {100, 100}, {100, 0}}},
        FillCase{"FullCircleBelowTheThreshold", ImageFillKind::Radial360, 0, 0.0005f, true, {}},
        // Half a clockwise turn from the bottom: the quadrants of k = 0 and 1 whole, the others left out.
        FillCase{"FullCircleHalf",
                 ImageFillKind::Radial360,
                 0,
                 0.5f,
                 true,
                 {{0, 0}, {0, 50}, {50, 50}, {50, 0}, {0, 50}, {0, 100}, {50, 100}, {50, 50}}},
        // A quarter fill about the lower-left corner, half way: the lower-right point rises to the
        // top edge, leaving the triangle lower-left, upper-left, upper-right.
        FillCase{"QuarterHalfWay", ImageFillKind::Radial90, 0, 0.5f, true, {{0, 0}, {0, 100}, {100, 100}, {100, 100}}},
        FillCase{"HalfCircleFromTheBottomWhole", ImageFillKind::Radial180, 0, 0.5f, true, {{0, 0}, {0, 100}, {50, 100}, {50, 0}}}),
    [](const ::testing::TestParamInfo<FillCase>& info) { return std::string(info.param.name); });
} // namespace
