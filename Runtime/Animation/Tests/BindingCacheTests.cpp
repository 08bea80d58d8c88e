// The binding cache: native field tables from serialized layouts, active-state and custom targets,
// and the value operations.
#include <gtest/gtest.h>

#include <string>

#include "Runtime/Animation/AnimationBindingCache.h"
#include "Runtime/Animation/Korvath/NameHash.h"
#include "Runtime/Animation/Tests/AnimationClipTestSupport.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Serialization/TypeTree.h"


namespace
{
// Records the calls a module's custom binding gets.
class RecordingBinding final : public IAnimationBinding
{
public:
    // The number is the target word itself plus 0.5, so a test can tell that the word written by
    // Bind came back in the target: a word of 3 reads as 3.5.
    float GetFloatValue(const CurveTarget& t) const override { return float(reinterpret_cast<intptr_t>(t.target)) + 0.5f; }
    void SetFloatValue(const CurveTarget&, float v) const override { last = v; }
    void SetObjectReferenceValue(const CurveTarget&, int32_t id) const override { lastID = id; }
    int32_t GetObjectReferenceValue(const CurveTarget&) const override { return 77; }
    bool ParseAttribute(const std::string&, bool, GenericBinding&) const override { return false; }
    // The word is written before the result is chosen, so a refused bind with attribute 9 has
    // still filled it in. That lets a test check that the cache drops the target on the return
    // value alone.
    int32_t Bind(Component&, const GenericBinding& b, intptr_t& word) const override
    {
        word = intptr_t(b.attribute);
        return b.attribute == 9 ? kBindFailed : kBindTypeFloat;
    }
    mutable float last = 0;
    mutable int32_t lastID = 0;
};

// A null attribute leaves the hash at 0, for callers that store a raw number in it afterwards
// instead of a name hash. The class ID is narrowed to 16 bits.
GenericBinding Binding(uint32_t path, const char* attribute, int classID, uint8_t customType = 0)
{
    GenericBinding b;
    b.path = path;
    b.attribute = attribute ? korvath::ComputeNameId(attribute) : 0;
    b.classID = uint16_t(classID);
    b.customType = customType;
    return b;
}

class BindingCacheTest : public AnimationClipTest
{
protected:
    void SetUp() override
    {
        AnimationClipTest::SetUp();
        cache = AnimationBindingCache::Get();
        go = MakeGameObject("Root");
        component = static_cast<AnimatedStandIn*>(MakeObject(AnimatedStandIn::kClassID));
        go->AttachComponent(*component);
    }
    Transform& RootTransform() { return static_cast<Transform&>(go->GetComponentAtIndex(0)); }

    AnimationBindingCache* cache = nullptr;
    GameObject* go = nullptr;
    AnimatedStandIn* component = nullptr;
};
}

TEST_F(BindingCacheTest, NativeFieldsBindByTheirSerializedLayout)
{
    // Every case below goes through this pointer, so a null cache has to stop the test here.
    ASSERT_NE(cache, nullptr) << "created at the clip classes' initialisation";
    struct Case { const char* attribute; int32_t result; int32_t kind; size_t offset; };
    // A sub-field binds only by its full path: "m_Color.g" lands one float, 4 bytes, into the
    // colour, while the bare "g" finds nothing.
    const Case cases[] = {
        {"m_Speed", kBindTypeFloat, kTargetFloat, offsetof(AnimatedStandIn, m_Speed)},
        {"m_Flag", kBindTypeBool, kTargetBool, offsetof(AnimatedStandIn, m_Flag)},
        {"m_ByteFlag", kBindTypeBool, kTargetBool, offsetof(AnimatedStandIn, m_ByteFlag)},
        {"m_Color.g", kBindTypeFloat, kTargetFloat, offsetof(AnimatedStandIn, m_Color) + 4},
        {"m_Plain", kBindFailed, kTargetUnbound, 0},
        {"m_Hidden", kBindFailed, kTargetUnbound, 0},
        {"m_Count", kBindFailed, kTargetUnbound, 0},
        {"g", kBindFailed, kTargetUnbound, 0},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.attribute);
        CurveTarget t;
        EXPECT_EQ(cache->BindFloatCurve(Binding(0, k.attribute, AnimatedStandIn::kClassID), RootTransform(), t), k.result);
        EXPECT_EQ(t.kind, k.kind);
        // For a failed bind only the kind is checked; its object and target pointers carry no
        // promise.
        if (k.kind != kTargetUnbound)
        {
            EXPECT_EQ(t.object, component);
            EXPECT_EQ(t.target, reinterpret_cast<uint8_t*>(component) + k.offset);
        }
    }
    CurveTarget reference;
    // The same field binds as a float curve above, so it is the kind of curve that is refused
    // here, not the name.
    EXPECT_EQ(cache->BindObjectReferenceCurve(Binding(0, "m_Speed", AnimatedStandIn::kClassID), RootTransform(), reference), kBindFailed);
    EXPECT_EQ(reference.kind, kTargetUnbound);
    CurveTarget missing;
    EXPECT_EQ(cache->BindFloatCurve(Binding(0, "m_Speed", 108), RootTransform(), missing), kBindFailed) << "no such component";
}

TEST_F(BindingCacheTest, ValueOperationsOnFloatAndBoolFields)
{
    CurveTarget speed, flag;
    cache->BindFloatCurve(Binding(0, "m_Speed", AnimatedStandIn::kClassID), RootTransform(), speed);
    cache->BindFloatCurve(Binding(0, "m_ByteFlag", AnimatedStandIn::kClassID), RootTransform(), flag);
    EXPECT_EQ(GetFloatValue(speed), 1.5f);
    // The result says whether the stored value changed, so writing 2.0 a second time gives false.
    EXPECT_TRUE(SetFloatValue(speed, 2.0f));
    EXPECT_FALSE(SetFloatValue(speed, 2.0f));
    EXPECT_EQ(component->m_Speed, 2.0f);

    // The flag is already 0 and 0.001 still counts as false, so nothing changes. Only a value past
    // that threshold, such as 0.0011, turns it on.
    EXPECT_FALSE(SetFloatValue(flag, 0.001f)) << "exactly 0.001 is false";
    EXPECT_EQ(component->m_ByteFlag, 0);
    EXPECT_TRUE(SetFloatValue(flag, 0.0011f));
    EXPECT_EQ(component->m_ByteFlag, 1);
    // A negative value does not clear the flag: -1 counts as true, the byte stays 1 and no change
    // is reported.
    EXPECT_FALSE(SetFloatValue(flag, -1.0f));
    EXPECT_EQ(GetFloatValue(flag), 1.0f);
}

TEST_F(BindingCacheTest, ActiveStateBindsOnlyBelowTheRoot)
{
    GameObject* child = MakeGameObject("Arm");
    Transform& childTransform = static_cast<Transform&>(child->GetComponentAtIndex(0));
    CurveTarget root;
    // Path 0 stands for the root itself, whose active state cannot be animated through this cache.
    EXPECT_EQ(cache->BindFloatCurve(Binding(0, "m_IsActive", 1), RootTransform(), root), kBindFailed);
    EXPECT_EQ(root.kind, kTargetUnbound);
    CurveTarget other;
    // The path is not 0 here, so the refusal comes from the attribute: "m_Name" on class 1 is not
    // bindable.
    EXPECT_EQ(cache->BindFloatCurve(Binding(5, "m_Name", 1), childTransform, other), kBindFailed);

    CurveTarget active;
    // Arm is never parented to Root in this test; the bind works from the non-zero path hash and
    // the transform passed in.
    EXPECT_EQ(cache->BindFloatCurve(Binding(korvath::ComputeNameId("Arm"), "m_IsActive", 1), childTransform, active), kBindTypeBool);
    EXPECT_EQ(active.kind, kTargetGameObjectActive);
    EXPECT_EQ(active.object, child);
    EXPECT_EQ(GetFloatValue(active), 1.0f);
    // The write does take effect, from 1 to 0, as the next check shows. A caller cannot use the
    // result to notice the switch.
    EXPECT_FALSE(SetFloatValue(active, 0.0f)) << "active-state writes never report a change";
    EXPECT_FALSE(child->IsSelfActive());
}

TEST_F(BindingCacheTest, AnimatorScriptAndCustomBindings)
{
    CurveTarget parameter;
    // A successful result does not mean there is something to write to: the type comes back as
    // float while the target stays unbound. Callers have to look at the kind as well.
    EXPECT_EQ(cache->BindFloatCurve(Binding(0, "Speed", 95), RootTransform(), parameter), kBindTypeFloat);
    EXPECT_EQ(parameter.kind, kTargetUnbound) << "animator curves feed parameters only";

    CurveTarget script;
    EXPECT_EQ(cache->BindFloatCurve(Binding(0, "m_Health", 114), RootTransform(), script), kBindFailed)
        << "script fields wait for the scripting bridge";

    // The null name leaves room for the raw attribute 3, which the recording binding hands back as
    // its target word.
    GenericBinding custom = Binding(0, nullptr, AnimatedStandIn::kClassID, 22);
    custom.attribute = 3;
    CurveTarget unregistered;
    // Without a handler registered for this class and custom type 22 the bind fails.
    EXPECT_EQ(cache->BindFloatCurve(custom, RootTransform(), unregistered), kBindFailed);
    EXPECT_EQ(unregistered.kind, kTargetUnbound);

    RecordingBinding binding;
    // The handler is a local object registered by address, so it has to be taken out again before
    // the test returns.
    cache->RegisterCustomBinding(AnimatedStandIn::kClassID, 22, &binding);
    CurveTarget bound;
    EXPECT_EQ(cache->BindFloatCurve(custom, RootTransform(), bound), kBindTypeFloat);
    // For a custom target the kind is the custom type number itself.
    EXPECT_EQ(bound.kind, 22);
    EXPECT_EQ(bound.object, component);
    // Attribute 3 became the target word, and the handler adds 0.5.
    EXPECT_EQ(GetFloatValue(bound), 3.5f);
    EXPECT_FALSE(SetFloatValue(bound, 4.0f)) << "custom targets never report a change";
    EXPECT_EQ(binding.last, 4.0f);
    EXPECT_EQ(GetObjectReferenceValue(bound), 77);
    custom.attribute = 9;
    CurveTarget refused;
    EXPECT_EQ(cache->BindFloatCurve(custom, RootTransform(), refused), kBindFailed);
    EXPECT_EQ(refused.kind, kTargetUnbound);
    // Registering null removes the handler. The checks above use EXPECT, which does not leave the
    // function, so a failed one still reaches this line.
    cache->RegisterCustomBinding(AnimatedStandIn::kClassID, 22, nullptr);
}

TEST(BindingHash, PathsAndFieldPathsHashWithSeparatorsBetweenNames)
{
    uint32_t r = korvath::NameIdStart();
    // The separator goes in front of each name except the first, so the two calls hash "Hips" and
    // then "/Spine". The single name below likewise gets no leading dot.
    r = AppendNameToHash(r, "Hips", '/');
    r = AppendNameToHash(r, "Spine", '/');
    EXPECT_EQ(FinishNameHash(r), korvath::ComputeNameId("Hips/Spine"));
    EXPECT_EQ(FinishNameHash(AppendNameToHash(korvath::NameIdStart(), "m_Enabled", '.')), korvath::ComputeNameId("m_Enabled"));
    EXPECT_EQ(korvath::ComputeNameId("123456789"), 0xCBF43926u) << "standard CRC-32";
}

// Type names from a tree: the common-string entry is one name, an own copy compares by bytes,
// null equals only null.
TEST(TypeNameEqualsTest, ComparesCommonEntriesByAddressOthersByBytes)
{
    const char* common = GetCommonStringsBuffer();
    const char* commonFloat = common + FindCommonStringOffset("float");
    const char* commonBool = common + FindCommonStringOffset("bool");
    // An equal string at another address, so a comparison by pointer alone would miss it.
    const std::string ownFloat = "float";
    struct Case
    {
        const char* a;
        const char* b;
        bool equal;
    } cases[] = {
        {nullptr, nullptr, true},
        {nullptr, commonFloat, false},
        {commonFloat, nullptr, false},
        {commonFloat, commonFloat, true},
        {commonFloat, commonBool, false},
        {commonFloat, ownFloat.c_str(), true},
        {ownFloat.c_str(), "float", true},
        {ownFloat.c_str(), "floats", false},
    };
    // The index is printed rather than the names, because some of them are null.
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i)
        EXPECT_EQ(TypeNameEquals(cases[i].a, cases[i].b), cases[i].equal) << i;
}
