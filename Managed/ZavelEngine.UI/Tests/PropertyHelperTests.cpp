// The compare-and-set helpers behind control and layout setters: a setting set to what it already
// holds changes nothing and marks nothing dirty.
#include <gtest/gtest.h>

#include <cmath>

#include "Managed/ZavelEngine.UI/Layout/LayoutGroups.h"
#include "Managed/ZavelEngine.UI/Rebuild/RebuildScheduler.h"
#include "Managed/ZavelEngine.UI/Tests/UITestSupport.h"

using namespace UITest;
using namespace ZavelEngine::UI;
using Vantix::Ref;

TEST_F(UIFixture, ReferenceSettersCompareByTheFieldsOwnEquality)
{
    Zavel::GameObject* go = MakeRect("holder");
    Ref<Recorder> live = Record(go, "live");
    Ref<Recorder> gone = Record(go, "gone");
    ZavelEngine::Object::DestroyImmediate(Ref<ZavelEngine::Object>(reinterpret_cast<ZavelEngine::Object*>(gone.Get())));

    Ref<Recorder> field;
    EXPECT_FALSE(SetReferenceIfChanged(field, Ref<Recorder>()));
    EXPECT_TRUE(SetReferenceIfChanged(field, live));
    EXPECT_FALSE(SetReferenceIfChanged(field, live));
    // A destroyed engine object equals null, so clearing it is no change and keeps the field.
    field = gone;
    EXPECT_FALSE(SetReferenceIfChanged(field, Ref<Recorder>()));
    EXPECT_TRUE(field.Get() == gone.Get());
    EXPECT_TRUE(SetReferenceIfChanged(field, live));

    // Text compares by its characters, not by which string object holds them.
    Vantix::StringRef text = Vantix::Str("Play");
    EXPECT_FALSE(SetReferenceIfChanged(text, Vantix::Str("Play")));
    EXPECT_TRUE(SetReferenceIfChanged(text, Vantix::Str("Stop")));
    EXPECT_EQ(text->ToUTF8(), "Stop");
}

TEST_F(UIFixture, LayoutGroupSettingsMarkTheLayoutOnlyOnARealChange)
{
    Zavel::GameObject* row = MakeRect("row");
    Ref<HorizontalLayoutGroup> group = Add<HorizontalLayoutGroup>(row);
    const float nan = std::nanf("");
    group->SetSpacing(nan);
    RebuildScheduler::RunPasses();
    ASSERT_EQ(RebuildScheduler::GetShared()->LayoutQueueCount(), 0);

    group->SetSpacing(nan);
    group->SetExpandWidth(group->GetExpandWidth());
    EXPECT_EQ(RebuildScheduler::GetShared()->LayoutQueueCount(), 0);
    group->SetSpacing(4);
    EXPECT_EQ(RebuildScheduler::GetShared()->LayoutQueueCount(), 1);
}
