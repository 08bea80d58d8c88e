// Network view identifiers, the Unix epoch clock, the text editor's key-action table and the
// GUI object stack.
#include <deque>
#include <functional>
#include <set>
#include <string>

#include "Managed/ZavelEngine/Services/NetworkViewID.h"
#include "Managed/ZavelEngine/Services/TextEditor.h"
#include "Managed/ZavelEngine/Tests/DiagnosticsTestSupport.h"
#include "Platform/Vantix/Tests/VantixTestSupport.h"
#include "Platform/Vantix/VantixApi.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixInternalCalls.h"

using namespace Vantix;
using namespace ZavelEngine;

namespace
{

// Stand-ins of the GUI module's event record, kept for the test's lifetime.
struct EventRecord
{
    int32_t type = 0, modifiers = 0, keyCode = 0;
    char16_t character = 0;
};
std::deque<EventRecord> s_Events;
EventRecord& RecordOf(RtObject* e) { return **reinterpret_cast<EventRecord**>(reinterpret_cast<char*>(e) + 16); }
void RegisterEventStandIns()
{
    AddInternalCall("ZavelEngine.Event::Init", reinterpret_cast<const void*>(+[](RtObject* e, int32_t) {
                             s_Events.emplace_back();
                             *reinterpret_cast<EventRecord**>(reinterpret_cast<char*>(e) + 16) = &s_Events.back();
                         }));
    AddInternalCall("ZavelEngine.Event::get_type", reinterpret_cast<const void*>(+[](RtObject* e) { return RecordOf(e).type; }));
    AddInternalCall("ZavelEngine.Event::set_type", reinterpret_cast<const void*>(+[](RtObject* e, int32_t v) { RecordOf(e).type = v; }));
    AddInternalCall("ZavelEngine.Event::get_modifiers", reinterpret_cast<const void*>(+[](RtObject* e) { return RecordOf(e).modifiers; }));
    AddInternalCall("ZavelEngine.Event::set_modifiers",
                         reinterpret_cast<const void*>(+[](RtObject* e, int32_t v) { RecordOf(e).modifiers = v; }));
    AddInternalCall("ZavelEngine.Event::get_keyCode", reinterpret_cast<const void*>(+[](RtObject* e) { return RecordOf(e).keyCode; }));
    AddInternalCall("ZavelEngine.Event::set_keyCode", reinterpret_cast<const void*>(+[](RtObject* e, int32_t v) { RecordOf(e).keyCode = v; }));
    AddInternalCall("ZavelEngine.Event::get_character", reinterpret_cast<const void*>(+[](RtObject* e) { return RecordOf(e).character; }));
    AddInternalCall("ZavelEngine.Event::set_character",
                    reinterpret_cast<const void*>(+[](RtObject* e, char16_t v) { RecordOf(e).character = v; }));
}

int32_t s_Compared = 0;
NetworkViewID Id(int32_t a, int32_t b, int32_t c)
{
    NetworkViewID id;
    id.a = a;
    id.b = b;
    id.c = c;
    return id;
}

class ServicesTest : public DiagnosticsTest
{
protected:
    void SetUp() override
    {
        DiagnosticsTest::SetUp();
        TextEditor::ResetKeyActionsForTests();
        s_Compared = 0;
    }
    void TearDown() override
    {
        TextEditor::ResetKeyActionsForTests();
        DiagnosticsTest::TearDown();
        s_Events.clear();
    }
};
} // namespace

TEST_F(ServicesTest, MillisecondsSinceEpochRoundHalfToEven)
{
    const struct
    {
        int64_t ticksAfterEpoch;
        int64_t expected;
    } cases[] = {
        {5000, 0},                 // 0.5 ms: to the even 0
        {15000, 2},                // 1.5 ms: to the even 2
        {25000, 2},                // 2.5 ms
        {kTicksPerDay, 86400000},  // one day
        {-kTicksPerSecond, -1000}, // before the epoch
        {-5000, 0},
        {0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UnixEpochClock::MillisecondsSinceEpoch(DateTime(kUnixEpochTicks + c.ticksAfterEpoch, DateTimeKind::Utc)), c.expected)
            << c.ticksAfterEpoch;
    EXPECT_EQ(UnixEpochClock::unixEpoch().Ticks(), kUnixEpochTicks);
    EXPECT_EQ(UnixEpochClock::unixEpoch().Kind(), DateTimeKind::Utc);

    // A local date is taken to UTC first.
    const int32_t plusOneHour = 60;
    SetLocalOffsetMinutes(&plusOneHour);
    EXPECT_EQ(UnixEpochClock::MillisecondsSinceEpoch(DateTime(1970, 1, 1, 1, 0, 0, 0, DateTimeKind::Local)), 0);
    SetLocalOffsetMinutes(nullptr);
}

TEST_F(ServicesTest, NetworkViewIdentifiersAskTheNetworkingModule)
{
    EXPECT_EQ(Id(1, 2, 3).GetHashCode(), 0);
    EXPECT_EQ(Id(4, 0, 1).GetHashCode(), 5);
    // Not an identifier: false without an internal call (none is registered here).
    EXPECT_FALSE(Id(1, 2, 3).Equals(Ref<System::Object>(reinterpret_cast<System::Object*>(Box<int32_t>(0)))));
    EXPECT_FALSE(Id(1, 2, 3).Equals(nullptr));
    // The legacy networking module is not part of this build: its calls raise, naming the call.
    Ref<System::Object> boxed(reinterpret_cast<System::Object*>(Box(Id(1, 2, 3))));
    EXPECT_EQ(Raised([&] { Id(1, 2, 3).Equals(boxed); }).rfind("MissingMethodException", 0), 0u);
    EXPECT_NE(Raised([] { Id(1, 2, 3).get_isMine(); }).find("NetworkViewID::INTERNAL_CALL_Internal_IsMine"), std::string::npos);
    EXPECT_NE(Raised([] { Id(1, 2, 3).ToString(); }).find("INTERNAL_CALL_Internal_GetString"), std::string::npos);

    AddInternalCall("ZavelEngine.NetworkViewID::INTERNAL_CALL_Internal_Compare",
                         reinterpret_cast<const void*>(+[](NetworkViewID* x, NetworkViewID* y) {
                             ++s_Compared;
                             return int32_t(x->a == y->a && x->b == y->b && x->c == y->c);
                         }));
    AddInternalCall("ZavelEngine.NetworkViewID::INTERNAL_CALL_Internal_GetOwner",
                         reinterpret_cast<const void*>(+[](NetworkViewID* x, NetworkPlayer* owner) { owner->index = x->c; }));
    EXPECT_TRUE(Id(1, 2, 3).Equals(boxed));
    EXPECT_FALSE(NetworkViewID::OperatorNotEquals(Id(1, 2, 3), Id(1, 2, 3)));
    EXPECT_TRUE(NetworkViewID::OperatorNotEquals(Id(1, 2, 3), Id(1, 2, 4)));
    EXPECT_EQ(s_Compared, 3);
    EXPECT_EQ(Id(1, 2, 9).get_owner().index, 9);
}

// The key sets as the table is built from them: sizes, which actions each set can give, and
// one text per key throughout.
TEST_F(ServicesTest, KeyActionSetsFollowThePlatform)
{
    const struct
    {
        int32_t platform;
        const char* system;
        int32_t count;
    } cases[] = {
        {8, nullptr, 37}, {0, nullptr, 48}, {1, nullptr, 48}, {3, nullptr, 48}, {4, nullptr, 48},
        {17, "Mac OS X 10.11", 48}, {17, "Windows 10", 37}, {17, nullptr, 37}, {11, nullptr, 37},
    };
    for (const auto& c : cases)
    {
        int32_t count = 0;
        TextEditor::KeyActionsFor(c.platform, c.system ? Str(c.system) : StringRef(), count);
        EXPECT_EQ(count, c.count) << c.platform;
    }

    int32_t countA = 0, countB = 0;
    const KeyAction* a = TextEditor::KeyActionsFor(0, nullptr, countA);
    const KeyAction* b = TextEditor::KeyActionsFor(8, nullptr, countB);
    std::set<std::string> texts;
    std::set<int32_t> actionsA, actionsB;
    for (int32_t i = 0; i < countA; ++i)
    {
        texts.insert(a[i].key);
        actionsA.insert(static_cast<int32_t>(a[i].action));
    }
    for (int32_t i = 0; i < countB; ++i)
    {
        texts.insert(b[i].key);
        actionsB.insert(static_cast<int32_t>(b[i].action));
    }
    EXPECT_EQ(texts.size(), 60u);
    for (int32_t never : {8, 9, 24, 25, 45})
        EXPECT_TRUE(!actionsA.count(never) && !actionsB.count(never)) << never;
    for (int32_t onlyB : {16, 17, 28, 29, 32, 33})
        EXPECT_TRUE(!actionsA.count(onlyB) && actionsB.count(onlyB)) << onlyB;
    for (int32_t onlyA : {4, 5, 6, 7, 22, 23, 26, 27, 30, 31})
        EXPECT_TRUE(actionsA.count(onlyA) && !actionsB.count(onlyA)) << onlyA;

    // Texts shared by both sets, with set A's action for the same text (by position in set B).
    const struct
    {
        int32_t indexInB;
        int32_t actionB, actionA;
    } shared[] = {{3, 12, 10}, {4, 13, 11}, {5, 15, 6}, {6, 14, 7}, {7, 17, 10}, {8, 16, 11}, {11, 32, 26}, {12, 33, 27},
                  {13, 34, 34}, {14, 35, 35}, {15, 28, 22}, {16, 29, 23}, {19, 40, 40}, {20, 44, 4}};
    for (const auto& s : shared)
    {
        const KeyAction& entry = b[11 + s.indexInB - 1];
        EXPECT_EQ(static_cast<int32_t>(entry.action), s.actionB) << entry.key;
        int32_t inA = -1;
        for (int32_t i = 11; i < countA; ++i)
            if (std::string(a[i].key) == entry.key)
                inA = static_cast<int32_t>(a[i].action);
        EXPECT_EQ(inA, s.actionA) << entry.key;
    }

    // The bare key names and the key codes they stand for.
    const struct
    {
        int32_t index; // in the common entries, then set B's first two
        int32_t code;
    } bare[] = {{0, 276}, {1, 275}, {2, 273}, {3, 274}, {8, 127}, {9, 8}, {11, 278}, {12, 279}};
    for (const auto& k : bare)
    {
        StringRef key = Str(b[k.index].key);
        EXPECT_EQ(Event::KeyCodeOfName(key->chars, key->length), k.code) << b[k.index].key;
    }
}

TEST_F(ServicesTest, KeyActionTableNeedsTheGuiEvents)
{
    // Without the GUI module the first key event cannot be made.
    EXPECT_NE(Raised([] { TextEditor::InitKeyActions(); }).find("ZavelEngine.Event::Init"), std::string::npos);

    TextEditor::ResetKeyActionsForTests();
    RegisterEventStandIns();
    TextEditor::InitKeyActions();
    Ref<TextEditor::KeyActionTable> table = TextEditor::s_Keyactions();
    ASSERT_TRUE(table != nullptr);
    EXPECT_EQ(table->Count(), 37); // platform 8: the common entries and set B

    auto lookup = [&](int32_t keyCode, int32_t modifiers) {
        Ref<Event> e = Event::Create();
        e->set_type(static_cast<int32_t>(EventType::KeyDown));
        e->set_keyCode(keyCode);
        e->set_modifiers(modifiers);
        TextEditOp action{};
        return table->TryGetValue(e, action) ? static_cast<int32_t>(action) : -1;
    };
    // Navigation and editing keys carry the function-key bit (64), as the window's key events do.
    EXPECT_EQ(lookup(278, 64), 10); // home
    EXPECT_EQ(lookup(279, 64), 11); // end
    EXPECT_EQ(lookup(278, 0), -1);
    EXPECT_EQ(lookup(8, 64), 37);
    EXPECT_EQ(lookup(8, 65), 37);
    EXPECT_EQ(lookup(127, 64), 36);
    EXPECT_EQ(lookup(276, 66), 17); // control-left: previous run
    EXPECT_EQ(lookup('x', 2), 41);
    EXPECT_EQ(lookup('x', 8), -1); // command keys are set A's

    TextEditor::InitKeyActions(); // built once
    EXPECT_EQ(TextEditor::s_Keyactions().Get(), table.Get());
    EXPECT_EQ(table->Count(), 37);
    // Equal texts give equal events; the caps-lock bit is not part of event equality.
    Ref<Event> upper = Event::KeyboardEvent(Str("^X"));
    Ref<Event> lower = Event::KeyboardEvent(Str("^x"));
    EXPECT_TRUE(upper->Equals(lower));
    lower->set_modifiers(lower->get_modifiers() | static_cast<int32_t>(EventModifiers::CapsLock));
    EXPECT_TRUE(upper->Equals(lower));
}

TEST_F(ServicesTest, GuiObjectStackStartsEmpty)
{
    Ref<GUIObjectStack> stack = New<GUIObjectStack>();
    EXPECT_EQ(stack->Count(), 0);
    EXPECT_EQ(stack->klass, ClassOf<GUIObjectStack>());
    Ref<System::Object> group = Str("layout");
    stack->Push(group);
    EXPECT_EQ(stack->Count(), 1);
    EXPECT_EQ(stack->Pop().Get(), group.Get());
    EXPECT_EQ(stack->Count(), 0);
}
