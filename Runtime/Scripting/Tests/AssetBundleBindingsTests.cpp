// Loading a bundle's assets by type: a script type takes the assets whose managed class is it or
// derives from it, never those of another script class that shares the engine's script class.
#include <gtest/gtest.h>

#include <vector>

#include "Runtime/Scripting/Bindings/AssetBundleBindings.h"
#include "Runtime/Scripting/Tests/ScriptBindingTestClasses.h"
#include "Runtime/Scripting/Tests/ScriptCallsTestSupport.h"

namespace BundleTest
{
struct Van : ScriptingTest::CodeBehaviour
{
    VANTIX_OBJECT(Van);
};
} // namespace BundleTest
VANTIX_DEFINE(BundleTest::Van, ScriptingTest::CodeBehaviour, "Assembly-CSharp.dll", "Fleet", "Van", Vantix::kTypePublic) {}

namespace
{
class AssetBundleBindingsTest : public ScriptCallsFixture
{
protected:
    void SetUp() override
    {
        ScriptCallsFixture::SetUp();
        Fleet::RegisterClasses();
        Vantix::RegisterManagedClass<BundleTest::Van>();
    }
};

TEST_F(AssetBundleBindingsTest, ATypeTakesItsOwnAndDerivedScriptClassesOnly)
{
    GameObject* go = MakeGameObject("Assets");
    Object* cab = Add<Fleet::Cab>(go);
    Object* limo = Add<Fleet::LimoCab>(go);
    Object* van = Add<BundleTest::Van>(go);
    Object* bare = AddBehaviour(go, nullptr); // no script: no wrapper
    const std::vector<Object*> assets = {cab, limo, van, bare};
    struct Case
    {
        const char* what;
        ScriptingClassPtr klass;
        std::vector<Object*> taken;
    } const cases[] = {
        {"a script type", ManagedClass<Fleet::Cab>(), {cab, limo}},
        {"a derived script type", ManagedClass<Fleet::LimoCab>(), {limo}},
        {"another script type", ManagedClass<BundleTest::Van>(), {van}},
        {"the engine's behaviour type", ManagedClass<ScriptingTest::CodeBehaviour>(), {cab, limo, van}},
        {"no type", nullptr, {cab, limo, van}},
    };
    for (const Case& c : cases)
    {
        const AssetTypeTest test = ManagedAssetTypeTest(c.klass);
        std::vector<Object*> taken;
        for (Object* o : assets)
            if (test(*o))
                taken.push_back(o);
        EXPECT_EQ(taken, c.taken) << c.what;
    }
}
} // namespace
