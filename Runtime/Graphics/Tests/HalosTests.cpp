#include <gtest/gtest.h>

#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/Graphics/Halos.h"

namespace
{
TEST(Halos, HandlesFollowTheLastRecord)
{
    HaloManager m;
    EXPECT_EQ(1, m.AddHalo());
    EXPECT_EQ(2, m.AddHalo());
    EXPECT_EQ(3, m.AddHalo());
    m.RemoveHalo(3);
    EXPECT_EQ(3, m.AddHalo());  // a removed last handle comes back
    m.RemoveHalo(2);
    m.RemoveHalo(42);
    m.UpdateHalo(42, Vector3f(1, 1, 1), 0, 1, 1);
    ASSERT_EQ(2u, m.GetHalos().size());
    EXPECT_EQ(3, m.GetHalos()[1].handle);
    EXPECT_EQ(4, m.AddHalo());
}

TEST(Halos, NearHalosFadeBetweenTwoRadiiAndCloserOnesAreNotDrawn)
{
    HaloVertex v[21];
    // Size 2 at depth -3: d = floor(255 x 0.5 + 0.5) = 128; channels x 129 / 256.
    GenerateHaloVertices(Vector3f(0, 0, -3), 2.0f, 0xFF804020u, false, v);
    EXPECT_EQ(((0x20u * 129) >> 8) | (((0x40u * 129) >> 8) << 8) | (((0x80u * 129) >> 8) << 16) | (((0xFFu * 129) >> 8) << 24), v[0].color);
    EXPECT_FLOAT_EQ(-3.0f + 0.666f, v[0].position.z);  // the centre is raised towards the camera
    EXPECT_EQ(v[0].position, v[20].position);
    EXPECT_FLOAT_EQ(-2.0f, v[2].position.x);           // L
    EXPECT_FLOAT_EQ(0.0f, v[4].u);                       // BL
    GenerateHaloVertices(Vector3f(0, 0, -5), 2.0f, 0xFF804020u, false, v);
    EXPECT_EQ(0xFF804020u, v[0].color);

    HaloManager m;
    const int near = m.AddHalo(), far = m.AddHalo(), hidden = m.AddHalo();
    m.UpdateHalo(near, Vector3f(0, 0, -1.5f), 0xFFFFFFFFu, 1, 2.0f);
    m.UpdateHalo(far, Vector3f(0, 0, -10), 0xFFFFFFFFu, 1, 2.0f);
    m.UpdateHalo(hidden, Vector3f(0, 0, -10), 0xFFFFFFFFu, 4, 2.0f);  // layer outside the mask
    std::vector<HaloVertex> strip;
    m.GenerateStrip(Matrix4x4f(), 0x3, false, strip);
    EXPECT_EQ(21u, strip.size());
}

TEST(Halos, ManyHalosMakeOneStripWhateverTheWorkerCount)
{
    std::vector<HaloVertex> reference;
    for (int workers : {0, 1, 4})
    {
        JobScheduler::Create(workers);
        HaloManager m;
        for (int i = 0; i < 65; ++i)
            m.UpdateHalo(m.AddHalo(), Vector3f(float(i), 0, -10.0f - float(i)), 0xFF00FF00u | uint32_t(i), 1, 1.0f + float(i % 3));
        std::vector<HaloVertex> strip;
        m.GenerateStrip(Matrix4x4f(), 1, true, strip);
        JobScheduler::Destroy();
        ASSERT_EQ(1365u, strip.size());
        if (reference.empty())
            reference = strip;
        for (size_t i = 0; i < strip.size(); ++i)
            ASSERT_TRUE(reference[i].position == strip[i].position && reference[i].color == strip[i].color) << i;
    }
}
} // namespace
