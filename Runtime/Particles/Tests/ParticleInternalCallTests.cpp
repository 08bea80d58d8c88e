// The particle system's internal calls as managed code reaches them: by name, with an
// engine-object wrapper as self; particle records copied into a managed array no further than
// its length, settings read without a wait, and a missing system raising or answering 0.
#include <cstddef>
#include <cstring>

#include "Platform/Vantix/VantixApi.h"
#include "Platform/Vantix/VantixArray.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixInternalCalls.h"
#include "Platform/Vantix/VantixRuntime.h"
#include "Runtime/Particles/Tests/ParticleTestSupport.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "TestSupport/Scripting/InternalCallSupport.h"

// These tests look up each particle call by its managed name and invoke it through a function
// pointer whose signature is spelled out at the lookup, so that signature has to match the
// registered call. The fixture receives this registration function as a template argument. Record
// stands in for the managed array element, which lets copied particles be compared byte for byte
// with what the native GetParticles returns. Settings are changed on the native system and read
// back through the calls, then a wrapper built without a system is passed as self.
void RegisterParticlesInternalCalls();

namespace ParticleCallStandIn
{
// The managed particle record: 112 bytes the calls fill as a whole.
struct Record
{
    VANTIX_STRUCT(Record);
    unsigned char bytes[112];
};
} // namespace ParticleCallStandIn

VANTIX_DEFINE_STRUCT(ParticleCallStandIn::Record, "ZavelEngine.dll", "ZavelEngine", "ParticleSystem/Particle") {}
// Elements are filled, addressed and compared in steps of sizeof(Particle), so a record of another
// size would shift every element after the first.
static_assert(sizeof(ParticleCallStandIn::Record) == sizeof(Particle));

namespace
{
using InternalCallTest::Call;
using InternalCallTest::Wrapper;

class ParticleInternalCallTest : public InternalCallTest::Fixture<ParticleTest, &RegisterParticlesInternalCalls>
{
};
} // namespace

TEST_F(ParticleInternalCallTest, ParticlesAreCopiedNoFurtherThanTheArray)
{
    auto getParticles = Call<int32_t (*)(RtObject*, RtArray*)>("ZavelEngine.ParticleSystem::GetParticles");
    ParticleSystem* ps = MakeSystem();
    ps->Emit(25);
    ASSERT_EQ(ps->GetParticleCount(), 25u);
    Wrapper self(ps);
    // The untouched bytes expected at the angular velocity below depend on this stream being
    // absent.
    ASSERT_FALSE(ps->GetParticleBuffer().usesRotationalSpeed);
    Particle expected[25];
    ASSERT_EQ(ps->GetParticles(expected, 25), 25u);
    constexpr size_t kAngularVelocity = offsetof(Particle, angularVelocity);
    static_assert(kAngularVelocity == 72);

    // With 25 live particles, an array of 10 limits the copy to 10, while an array of 40 takes 25
    // and leaves elements 25 to 39 alone.
    const struct
    {
        int length, copied;
    } cases[] = {{10, 10}, {40, 25}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.length);
        auto records = System::Array<ParticleCallStandIn::Record>::New(c.length);
        RtArray* array = reinterpret_cast<RtArray*>(records.Get());
        // The 0xAB fill makes bytes the call never wrote recognisable afterwards.
        for (int i = 0; i < c.length; ++i)
            std::memset(Scripting::GetArrayElementAddress(array, size_t(i), int(sizeof(Particle))), 0xAB, sizeof(Particle));
        EXPECT_EQ(c.copied, getParticles(self.Get(), array));
        for (int i = 0; i < c.length; ++i)
        {
            const auto* element = static_cast<const unsigned char*>(Scripting::GetArrayElementAddress(array, size_t(i), int(sizeof(Particle))));
            if (i < c.copied)
            {
                // Without angular-velocity streams the record's angular velocity is not written.
                const auto* own = reinterpret_cast<const unsigned char*>(&expected[i]);
                EXPECT_EQ(0, std::memcmp(element, own, kAngularVelocity)) << "record " << i;
                // Skips the three floats at bytes 72 to 83; comparison resumes at 84 and covers
                // the last 28 of the 112 bytes.
                const size_t rest = kAngularVelocity + 12;
                EXPECT_EQ(0, std::memcmp(element + rest, own + rest, sizeof(Particle) - rest)) << "record " << i;
                EXPECT_EQ(element[kAngularVelocity], 0xAB) << i;
                EXPECT_EQ(element[kAngularVelocity + 11], 0xAB) << i;
            }
            else
            {
                EXPECT_EQ(element[0], 0xAB) << "past the particles, record " << i << " is left as it was";
                EXPECT_EQ(element[111], 0xAB) << i;
            }
        }
    }
    // A null array copies nothing and answers 0 instead of raising.
    EXPECT_EQ(0, getParticles(self.Get(), nullptr));
    ps->Clear();
}

TEST_F(ParticleInternalCallTest, SettingsAndAMissingSystem)
{
    auto particleCount = Call<int32_t (*)(RtObject*)>("ZavelEngine.ParticleSystem::get_particleCount");
    auto simulationSpace = Call<int32_t (*)(RtObject*)>("ZavelEngine.ParticleSystem::get_simulationSpace");
    auto cycles = Call<int32_t (*)(RtObject*)>("ZavelEngine.ParticleSystem/TextureSheetAnimationModule::GetCycleCount");
    auto tilesX = Call<int32_t (*)(RtObject*)>("ZavelEngine.ParticleSystem/TextureSheetAnimationModule::GetNumTilesX");
    auto currentSize = Call<float (*)(RtObject*, const Particle*)>("ZavelEngine.ParticleSystem/Particle::GetCurrentSize");

    ParticleSystem* ps = MakeSystem();
    Wrapper self(ps);
    EXPECT_EQ(0, simulationSpace(self.Get())); // particles move with the transform by default
    ps->GetSettings().moveWithTransform = false;
    // The answer is the inverse of moveWithTransform: 0 while it is set, 1 once it is cleared.
    EXPECT_EQ(1, simulationSpace(self.Get()));
    ps->GetUVModule().cycles = 3.0f;
    // The module holds cycles as a float, but the call answers an integer, so 3.0 comes back as 3.
    EXPECT_EQ(3, cycles(self.Get()));
    Particle record;
    record.size = 2.5f;
    EXPECT_EQ(2.5f, currentSize(self.Get(), &record)); // both size modules off

    Wrapper gone;
    EXPECT_THROW(particleCount(gone.Get()), Vantix::ManagedException);
    EXPECT_THROW(currentSize(gone.Get(), &record), Vantix::ManagedException);
    // Unlike the two calls above, the texture sheet getters do not raise without a system.
    EXPECT_EQ(0, tilesX(gone.Get()));
    EXPECT_EQ(0, cycles(gone.Get()));
}
