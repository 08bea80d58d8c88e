// The random integer parameter set as an animator state is entered: both ends of the range
// drawn, a one-value range, and no parameter name.
#include <set>
#include <string>
#include <vector>

#include "Game/Components/RandomIntegerOnStateEnter.h"
#include "Game/GameRegistration.h"
#include "Managed/ZavelEngine/Tests/CoreTestSupport.h"
#include "Platform/Vantix/VantixInternalCalls.h"

using namespace Game;
using Vantix::Ref;
namespace ZE = ZavelEngine;

namespace
{
// Shared between the replacement engine call, which is a plain function and can hold no state, and
// the tests that read it.
std::vector<std::pair<std::string, int32_t>> s_Set;
void SetIntegerString(ZE::Animator*, RtObject* name, int32_t value)
{
    s_Set.emplace_back(reinterpret_cast<Vantix::String*>(name)->ToUTF8(), value);
}

class RandomIntegerTest : public CoreApiFixture
{
protected:
    void SetUp() override
    {
        RegisterGameClasses();
        CoreApiFixture::SetUp();
        // Routes the animator's native setter to the recorder above, so no real animator
        // controller is needed.
        Vantix::AddInternalCall("ZavelEngine.Animator::SetIntegerString", reinterpret_cast<const void*>(&SetIntegerString));
        s_Set.clear();
    }
    // Enters the state the given number of times and returns the distinct values set. The record
    // is cleared first, so afterwards s_Set holds this call's draws only, repeats included.
    std::set<int32_t> Enter(const char* name, int32_t minimum, int32_t maximum, int times)
    {
        Ref<RandomIntegerOnStateEnter> b = Vantix::New<RandomIntegerOnStateEnter>();
        // A null name becomes a null string reference, kept apart from the empty name so that both
        // can be tested.
        b->parameterName = name != nullptr ? Vantix::Str(name) : Vantix::StringRef();
        b->minimum = minimum;
        b->maximum = maximum;
        Ref<ZE::StateMachineBehaviour> asBase = b; // called through the engine's slot
        Ref<ZE::Animator> animator = Vantix::New<ZE::Animator>();
        s_Set.clear();
        for (int i = 0; i < times; ++i)
            asBase->OnStateEnter(animator, ZE::AnimatorStateInfo(), 0);
        std::set<int32_t> seen;
        for (const auto& [param, value] : s_Set)
        {
            EXPECT_EQ(param, std::string(name != nullptr ? name : "(none)"));
            seen.insert(value);
        }
        return seen;
    }
};

TEST_F(RandomIntegerTest, DrawsBothEndsOfTheRangeAndNothingWithoutAName)
{
    EXPECT_EQ(Enter("variant", 2, 2, 10), (std::set<int32_t>{2}));
    EXPECT_EQ(s_Set.size(), 10u);
    // The maximum is inclusive, so 3 must turn up. With even draws, the chance of 200 entries
    // missing a given value is (3/4)^200, about 1 in 10^25.
    EXPECT_EQ(Enter("variant", 0, 3, 200), (std::set<int32_t>{0, 1, 2, 3}));
    EXPECT_TRUE(Enter("", 0, 3, 5).empty());
    EXPECT_TRUE(Enter(nullptr, 0, 3, 5).empty());
}
} // namespace
