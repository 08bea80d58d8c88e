// Managed states through the save container: polymorphic members keep their classes, and a file
// that names a class outside the allow-list is refused instead of building it.
#include <string>
#include <vector>

#include "Game/Persistence/SaveStateCodec.h"
#include "Game/Tests/GameTestSupport.h"
#include "Platform/Vantix/VantixString.h"

namespace SaveStateTest
{
struct Ride : System::Object
{
    VANTIX_OBJECT(Ride);
    VANTIX_FIELD(int32_t, fare) = 0;
};
// The derived class that state files may name. Its extra field is lost if a reader builds a plain
// Ride.
struct NightRide : Ride
{
    VANTIX_OBJECT(NightRide);
    VANTIX_FIELD(int32_t, surcharge) = 0;
};
// Never allowed in save files.
struct Intruder : Ride
{
    VANTIX_OBJECT(Intruder);
};
struct PlayerState : System::Object
{
    VANTIX_OBJECT(PlayerState);
    VANTIX_FIELD(Vantix::StringRef, name);
    // Declared as the base class, so the file has to name the real class whenever a derived ride
    // is stored.
    VANTIX_FIELD(Vantix::Ref<Ride>, lastRide);
};
} // namespace SaveStateTest

VANTIX_DEFINE(SaveStateTest::Ride, System::Object, "Assembly-CSharp.dll", "SaveStateTest", "Ride", Vantix::kTypePublic) {}
VANTIX_DEFINE(SaveStateTest::NightRide, SaveStateTest::Ride, "Assembly-CSharp.dll", "SaveStateTest", "NightRide", Vantix::kTypePublic) {}
VANTIX_DEFINE(SaveStateTest::Intruder, SaveStateTest::Ride, "Assembly-CSharp.dll", "SaveStateTest", "Intruder", Vantix::kTypePublic) {}
VANTIX_DEFINE(SaveStateTest::PlayerState, System::Object, "Assembly-CSharp.dll", "SaveStateTest", "PlayerState", Vantix::kTypePublic) {}

using namespace Game;
using namespace SaveStateTest;
using Vantix::Ref;

namespace
{
const std::vector<uint8_t> kKey(16, 0x7A);

class SaveStateCodecTest : public GameTest::GameFixture
{
protected:
    void SetUp() override
    {
        GameFixture::SetUp();
        Vantix::RegisterManagedClass<Ride>();
        Vantix::RegisterManagedClass<NightRide>();
        Vantix::RegisterManagedClass<Intruder>();
        Vantix::RegisterManagedClass<PlayerState>();
        // Intruder is registered above but not listed here, so its refusal comes from the
        // allow-list and not from an unknown class.
        Vantix::Json::AllowType(Vantix::ClassOf<NightRide>());
    }
    void TearDown() override
    {
        // The allow-list is shared by the whole process, and the test adds Intruder to it.
        Vantix::Json::ResetRegistry();
        GameFixture::TearDown();
    }
};
} // namespace

TEST_F(SaveStateCodecTest, PolymorphicMembersComeBackAndUnlistedTypesAreRefused)
{
    Ref<PlayerState> state = Vantix::New<PlayerState>();
    // The two escaped bytes are one accented letter in UTF-8, so the name also checks the
    // conversion to a managed string and back.
    state->name = Vantix::Str("Caf\xC3\xA9");
    Ref<NightRide> ride = Vantix::New<NightRide>();
    ride->fare = 12;
    ride->surcharge = 3;
    state->lastRide = ride;

    std::vector<uint8_t> file;
    // The first number is the data version; decoding at the same 4 needs no migration, hence the
    // null table below.
    ASSERT_EQ(SaveStateCodec::Encode(state, 4, 1, 2, kKey, file), kSaveOk);
    Ref<PlayerState> back;
    DecodedSave info;
    ASSERT_EQ(SaveStateCodec::Decode(file.data(), file.size(), kKey, 4, nullptr, back, info), kSaveOk) << info.message;
    EXPECT_EQ(back->name->ToUTF8(), "Caf\xC3\xA9");
    Ref<NightRide> night = back->lastRide.As<NightRide>();
    EXPECT_EQ(night->fare, 12);
    EXPECT_EQ(night->surcharge, 3);

    // a document naming a class that is not on the allow-list
    const std::string intruder = R"({"name":"x","lastRide":{"$type":"SaveStateTest.Intruder, Assembly-CSharp","fare":1}})";
    ASSERT_EQ(SaveContainer::Encode(intruder, 4, 0, 0, kKey, file), kSaveOk);
    EXPECT_EQ(SaveStateCodec::Decode(file.data(), file.size(), kKey, 4, nullptr, back, info), kSaveDecodeFailed);
    // Other decoding failures share the code, so the message has to show that the allow-list was
    // the reason.
    EXPECT_NE(info.message.find("not allowed"), std::string::npos) << info.message;
    Vantix::Json::AllowType(Vantix::ClassOf<Intruder>()); // the same document reads once listed
    EXPECT_EQ(SaveStateCodec::Decode(file.data(), file.size(), kKey, 4, nullptr, back, info), kSaveOk) << info.message;

    // a payload of the wrong shape does not convert
    ASSERT_EQ(SaveContainer::Encode(R"({"lastRide":[1,2]})", 4, 0, 0, kKey, file), kSaveOk);
    EXPECT_EQ(SaveStateCodec::Decode(file.data(), file.size(), kKey, 4, nullptr, back, info), kSaveDecodeFailed);
}
