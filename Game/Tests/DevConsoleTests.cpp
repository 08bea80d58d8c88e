// The developer console: enabling by environment, log capture and its bound, a listener that
// logs while told about the log, the time-scale steps, and commands that restart the game.
#include <string>

#include "Game/Common/Singleton.h"
#include "Game/Core/GameClock.h"
#include "Game/Core/Localization.h"
#include "Game/Core/MessageBus.h"
#include "Game/DevConsole/DevConsole.h"
#include "Game/DevConsole/DevConsoleView.h"
#include "Game/GameRegistration.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/Root/GameRoot.h"
#include "Game/Root/SystemRegistry.h"
#include "Game/Tests/GameTestSupport.h"
#include "Managed/ZavelEngine/Core/Component.h"
#include "Managed/ZavelEngine/IMGUI/GUILayoutGroup.h"
#include "Managed/ZavelEngine/IMGUI/GUILayoutUtility.h"
#include "Managed/ZavelEngine/IMGUI/GUIUtility.h"
#include "Managed/ZavelEngine/Services/TextEditor.h"
#include "Managed/ZavelEngine/Tests/CoreTestSupport.h"
#include "Platform/Vantix/VantixRuntime.h"
#include "Runtime/EngineServices/Bindings/SystemBindings.h"
#include "Runtime/EngineServices/Input/GUIEventManager.h"
#include "Runtime/EngineServices/Screen/ScreenManager.h"
#include "Runtime/IMGUI/IMGUIModule.h"
#include "Runtime/TextRendering/Font.h"

using namespace Game;
using Vantix::Ref;
using Vantix::StringRef;
namespace ZE = ZavelEngine;

namespace ConsoleTest
{
// Shared by every ChattyListener and raised once for each notification, so a test sets it back to
// zero just before the step it measures.
int s_Told = 0;

// Logs a line whenever it hears that the console's log changed.
struct ChattyListener : ZE::CodeBehaviour
{
    VANTIX_OBJECT(ChattyListener);
    // Logging from inside the notification is the point: the new line reaches the console while it
    // is still announcing the previous one. If that line were announced too, the two would call
    // each other without end.
    void ConsoleLogChanged()
    {
        ++s_Told;
        ZE::Debug::Log(Vantix::Str("listener heard the log"));
    }
};
} // namespace ConsoleTest

VANTIX_DEFINE(ConsoleTest::ChattyListener, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "ConsoleTest", "ChattyListener",
              Vantix::kTypePublic)
{
    // Nothing in these tests calls the method directly. It is reached through the MessageBus that
    // the listener's game object is added to.
    VANTIX_METHOD(ConsoleLogChanged);
}

// These four are declared at global scope on purpose. Inside the unnamed namespace below they
// would name different functions, local to this file, and the calls would not link.
void InitializeIMGUIModuleForTests();
void CleanupIMGUIModuleForTests();
void InitializeTextRenderingModuleForTests();
void CleanupTextRenderingModuleForTests();

namespace
{
StringRef S(const char* s) { return Vantix::Str(s); }

class DevConsoleTest : public CoreApiFixture
{
protected:
    // As a fixture member the folder exists before SetUp runs and is destroyed only after
    // TearDown, so it covers everything the game does in between.
    GameTest::ScratchDataFolder m_Saves; // the game saves here, never in the user's folder
protected:
    void SetUp() override
    {
        RegisterGameClasses();
        // The listener is a type of this file, so it is registered separately from the game's own
        // classes.
        Vantix::RegisterManagedClass<ConsoleTest::ChattyListener>();
        CoreApiFixture::SetUp();
        GameRoot::ResetForTests();
        ConsoleTest::s_Told = 0;
    }
    void TearDown() override
    {
        // Undoes SetUp in the opposite order: the game goes first, while the base fixture it was
        // started on is still up.
        GameRoot::ResetForTests();
        CoreApiFixture::TearDown();
    }
    // Builds a fresh console for the environment numbered kind. It can be called several times in
    // one test; a Ref from an earlier call then points to a detached console that is no longer the
    // singleton.
    Ref<DevConsole> Console(int kind)
    {
        // The old console has to be detached before the singletons are reset, because afterwards
        // GetInstance can no longer find it. On the first call there may be none, hence the null
        // check.
        if (Ref<DevConsole> old = Singleton<DevConsole>::GetInstance(); old.Get() != nullptr)
            old->Detach();
        ResetAllSingletons();
        Singleton<MessageBus>::Create();
        // The environment kind reaches the console through this master data, so it has to exist
        // before the console is created.
        Singleton<MasterDataManager>::Create(GameTest::MakeSource(GameTest::MinimalDocuments(kind)).As<MasterDataSource>());
        return Singleton<DevConsole>::Create();
    }
};

TEST_F(DevConsoleTest, OnlyDevelopmentEnvironmentsEnableIt)
{
    struct Case
    {
        int kind;
        bool enabled, verbose;
    } cases[] = {{0, true, false}, {1, true, true}, {2, false, false}, {3, false, false}};
    for (const Case& c : cases)
    {
        Ref<DevConsole> console = Console(c.kind);
        EXPECT_EQ(console->isEnabled, c.enabled) << c.kind;
        EXPECT_EQ(console->verboseNotifications, c.verbose) << c.kind;
        // Both switches are tried in every environment. Enabled, the scale goes from 1 to 2 and
        // the cooldown switch turns on; disabled, the scale stays at 1 and the switch stays off.
        console->ChangeTimeScale(1.0f);
        console->ToggleSkipCooldowns();
        EXPECT_FLOAT_EQ(console->GetTimeScale(), c.enabled ? 2.0f : 1.0f) << c.kind;
        EXPECT_EQ(console->skipCooldowns, c.enabled) << c.kind;
        ZE::Debug::Log(S("a captured line"));
        // The log text can be null, as when nothing was captured, so it is tested before it is
        // read.
        EXPECT_EQ(console->GetLogText().Get() != nullptr && console->GetLogText()->ToUTF8().find("a captured line") != std::string::npos,
                  c.enabled)
            << c.kind;
    }
}

// The console mirrors the system registry's debug switch: a new console copies it, and its
// toggle writes the switch, so the registry's debug lines stop and start with it.
TEST_F(DevConsoleTest, TheDebugMessagesToggleDrivesTheRegistrysDebugLines)
{
    auto captured = [](const Ref<DevConsole>& console, const char* line) {
        return console->GetLogText().Get() != nullptr && console->GetLogText()->ToUTF8().find(line) != std::string::npos;
    };
    Ref<DevConsole> console = Console(0);
    EXPECT_TRUE(console->debugMessages) << "the switch is on by default";
    SystemRegistry::DebugLog(S("registry line while on"));
    EXPECT_TRUE(captured(console, "registry line while on"));

    console->ToggleDebugMessages();
    EXPECT_FALSE(console->debugMessages);
    EXPECT_FALSE(SystemRegistry::DebugSwitch());
    SystemRegistry::DebugLog(S("registry line while off"));
    EXPECT_FALSE(captured(console, "registry line while off"));

    // Console() replaces the singletons, but the registry's switch is not one of them and keeps
    // its value, so the new console starts with debug messages off.
    Ref<DevConsole> next = Console(0); // copied at construction
    EXPECT_FALSE(next->debugMessages);
    // Also leaves the shared switch on, as the test found it, for whatever runs next in the
    // process.
    next->ToggleDebugMessages();
    EXPECT_TRUE(SystemRegistry::DebugSwitch());
    SystemRegistry::DebugLog(S("registry line on again"));
    EXPECT_TRUE(captured(next, "registry line on again"));
}

TEST_F(DevConsoleTest, ForcedChancesAreCertainOnlyWhileTheConsoleIsOn)
{
    // The driving settings' 4th to 6th values are the chances A to C.
    Ref<DevConsole> console = Console(0);
    EXPECT_FLOAT_EQ(console->GetChanceA(), 0.8f);
    EXPECT_FLOAT_EQ(console->GetChanceB(), 30.0f);
    EXPECT_FLOAT_EQ(console->GetChanceC(), 1.5f);
    console->ToggleForceChanceA();
    console->ToggleForceChanceC();
    // Forcing replaces the chance instead of raising it: A goes up from 0.8 to 1, while C comes
    // down from 1.5 to 1. B was not toggled and keeps 30.
    EXPECT_FLOAT_EQ(console->GetChanceA(), 1.0f);
    EXPECT_FLOAT_EQ(console->GetChanceB(), 30.0f);
    EXPECT_FLOAT_EQ(console->GetChanceC(), 1.0f);
    // UI labels reach the queries by member name.
    for (const char* name : {"GetChanceA", "GetChanceB", "GetChanceC", "GetTimeScale"})
    {
        // Looked up with zero parameters, as a label would do it. Renaming one of these methods,
        // or giving it a parameter, makes the lookup return null even though the C++ calls above
        // still compile.
        Vantix::RtMethod* query = Vantix::FindMethod(Vantix::ClassOf<DevConsole>(), name, 0);
        ASSERT_NE(query, nullptr) << name;
        RtObject* exc = nullptr;
        RtObject* boxed = Vantix::Invoke(query, console.Get(), nullptr, &exc);
        ASSERT_EQ(exc, nullptr) << name;
        // A and C are still forced to 1 and the time scale was never changed from 1, so only B
        // differs.
        EXPECT_FLOAT_EQ(Vantix::Unbox<float>(boxed), std::string(name) == "GetChanceB" ? 30.0f : 1.0f) << name;
    }

    Ref<DevConsole> off = Console(2); // a store build: the console is off
    // The fields are written directly, past the toggles, to show that the queries themselves check
    // whether the console is on.
    off->forceChanceA = off->forceChanceB = true;
    EXPECT_FLOAT_EQ(off->GetChanceA(), 0.8f);
    EXPECT_FLOAT_EQ(off->GetChanceB(), 30.0f);
}

TEST_F(DevConsoleTest, TimeScaleStepsRoundToOneDecimalAndStayAtOrAboveHalf)
{
    struct Case
    {
        // In turn: 1 - 1 = 0 is raised to 0.5; 1.04 rounds back to 1; 1.06 rounds up to 1.1; 4 + 3
        // = 7 passes unchanged; 0.5 - 0.2 = 0.3 is raised to 0.5.
        float start, step, expected;
    } cases[] = {{1.0f, -1.0f, 0.5f}, {1.0f, 0.04f, 1.0f}, {1.0f, 0.06f, 1.1f}, {4.0f, 3.0f, 7.0f}, {0.5f, -0.2f, 0.5f}};
    Ref<DevConsole> console = Console(0);
    for (const Case& c : cases)
    {
        console->timeScale = c.start;
        console->ChangeTimeScale(c.step);
        EXPECT_FLOAT_EQ(console->GetTimeScale(), c.expected) << c.start << " " << c.step;
    }
    // The last case left the scale at 0.5, so the reset has something to change.
    console->ResetTimeScale();
    EXPECT_FLOAT_EQ(console->GetTimeScale(), 1.0f);
}

TEST_F(DevConsoleTest, MemoryBallastIsHeldUntilReleasedAndOnlyWhileOn)
{
    Ref<DevConsole> console = Console(0);
    console->AllocateMemoryBallast();
    console->AllocateMemoryBallast();
    // Two calls give 20 blocks, so each call adds ten blocks of 1 MiB to those already held.
    ASSERT_EQ(console->memoryBallast->Count(), 20);
    for (ArrayRef<uint8_t> block : *console->memoryBallast)
    {
        ASSERT_EQ(block->Length(), 1048576);
        EXPECT_EQ((*block)[253], 253);
        EXPECT_EQ((*block)[254], 0); // the pages are written, byte j holding j mod 254
        // The last byte, 1048575 mod 254 = 63, shows that the block is written to its very end.
        EXPECT_EQ((*block)[1048575], 1048575 % 254);
    }
    console->ReleaseMemoryBallast();
    EXPECT_EQ(console->memoryBallast->Count(), 0);

    Ref<DevConsole> off = Console(3);
    off->AllocateMemoryBallast();
    // On a disabled console the list still exists and is empty, not null.
    EXPECT_EQ(off->memoryBallast->Count(), 0);
}

TEST_F(DevConsoleTest, TheCapturedLogKeepsItsNewestPartAndOrder)
{
    Ref<DevConsole> console = Console(0);
    // Drops whatever was captured since the console was created, so the text can be compared
    // exactly.
    console->ClearLog();
    console->OnLogMessage(S("message"), S("trace"), ZE::LogType::Log);
    // The stack trace is written before its message, each with its own prefix and line end.
    const std::string entry = std::string(DevConsole::kStackPrefix) + "trace\n" + DevConsole::kMessagePrefix + "message\n";
    EXPECT_EQ(console->GetLogText()->ToUTF8(), entry);
    console->OnLogMessage(S(""), nullptr, ZE::LogType::Log); // nothing to add: unchanged
    EXPECT_EQ(console->GetLogText()->ToUTF8(), entry);

    // The message alone fills the bound. Its prefix, its line end and the entry already in the log
    // push the total over it, which forces a cut.
    const std::string big(DevConsole::kMaxLogLength, 'x');
    console->OnLogMessage(Vantix::Str(big.c_str()), nullptr, ZE::LogType::Error);
    const std::string text = console->GetLogText()->ToUTF8();
    // The marker comes on top of the bound, so a cut log is longer than kMaxLogLength by the
    // marker's length.
    ASSERT_EQ(text.size(), std::string(DevConsole::kTruncationMarker).size() + DevConsole::kMaxLogLength);
    // Searching backwards from position 0 can match only at the very start, so this reads as
    // "starts with".
    EXPECT_EQ(text.rfind(DevConsole::kTruncationMarker, 0), 0u);
    EXPECT_EQ(text.substr(text.size() - 3), "xx\n");
}

// What the panel shows of the log: absolute paths cut to file names, other slashes kept.
TEST_F(DevConsoleTest, TheShownLogCutsAbsolutePathsToFileNames)
{
    // A path is cut at the start of the text, after a space or after a bracket, and the line
    // number behind it stays. A slash inside a word, a lone slash and the single-part /usr are
    // left alone.
    const struct
    {
        const char* log;
        const char* shown;
    } cases[] = {
        {"> error at /home/build/zavel/Game/World/Cab.cpp:12\n", "> error at Cab.cpp:12\n"},
        {"  at Cab::Drive (/work/main/Game/World/Cab.cpp:40)\n", "  at Cab::Drive (Cab.cpp:40)\n"},
        {"/srv/zavel/Runtime/Core/Log.cpp(88): warning\n", "Log.cpp(88): warning\n"},
        {"fare 3/4 at a/b, / and /usr\n", "fare 3/4 at a/b, / and /usr\n"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DevConsoleView::ShownLog(S(c.log))->ToUTF8(), c.shown);
}

// A long log shows its newest whole lines; one line longer than the bound is shown from the cut.
TEST_F(DevConsoleTest, TheShownLogStartsAtALine)
{
    std::string log;
    // Twice the bound guarantees a cut. The growing numbers make the lines differ in length, so
    // the cut is unlikely to fall on a line start by chance.
    for (int i = 0; log.size() < size_t(DevConsoleView::kShownLogLength) * 2; ++i)
        log += "> fare " + std::to_string(i * 7) + " paid\n";
    const std::string shown = DevConsoleView::ShownLog(Vantix::Str(log.c_str()))->ToUTF8();
    EXPECT_LE(shown.size(), size_t(DevConsoleView::kShownLogLength));
    // Only the line split by the cut may be dropped. A line here is far shorter than 40
    // characters, so losing more than that would mean whole lines went missing.
    EXPECT_GT(shown.size(), size_t(DevConsoleView::kShownLogLength) - 40);
    EXPECT_EQ(shown.rfind("> fare ", 0), 0u) << shown.substr(0, 40);
    // The shown text must be the exact tail of the log, with nothing changed or left out in
    // between.
    EXPECT_EQ(log.substr(log.size() - shown.size()), shown);

    const std::string one(size_t(DevConsoleView::kShownLogLength) + 100, 'x');
    EXPECT_EQ(DevConsoleView::ShownLog(Vantix::Str(one.c_str()))->length, DevConsoleView::kShownLogLength);
}

// On a 480 x 270 screen every command and switch of the panel's rows gets the width of its text on
// one line, inside the panel (whose children are placed from 0), in a font 8 units a glyph.
TEST_F(DevConsoleTest, ThePanelsRowsFitASmallScreen)
{
    Console(0);
    RegisterSystemBindingsInternalCalls();
    CreateScreenManager();
    SetMainScreenSize(480, 270);
    InitializeTextRenderingModuleForTests();
    InitializeIMGUIModuleForTests();
    auto* font = static_cast<::Font*>(MakeObject(::Font::kClassID));
    font->SetDefaultValues();
    font->m_FontSize = 12;
    font->m_LineSpacing = 16.0f;
    font->m_Ascent = 12.0f;
    // Each glyph gets the same advance, so a text's width is 8 times its length. A character
    // outside this string gets no entry, so a new label that uses one needs it added here.
    for (char c : std::string("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .,-+()"))
    {
        CharacterInfo info;
        info.index = int(c);
        info.vert = Rectf(0, 0, 8, -16);
        info.advance = 8.0f;
        font->m_CharacterRects.push_back(info);
    }
    font->PostLoadActivate(3);
    // The built-in skin is shared beyond this test, so the font set here is taken off again at the
    // end, before text rendering is shut down.
    ZE::GUISkin::BuiltinDefault()->set_font(Ref<System::Object>(reinterpret_cast<System::Object*>(WrapperOf(font))));
    CodeBehaviour* script = AddScript(MakeGameObject("console"), Vantix::ClassOf<DevConsoleView>());
    Ref<DevConsoleView> view(reinterpret_cast<DevConsoleView*>(script->GetInstance()));
    view->set_Visible(true);
    // An event that draws nothing: its layout pass arranges the panel.
    GuiInputEvent move(0);
    move.type = GuiInputEvent::kKeyUp;
    // Far outside the 480 x 270 screen, so the event lies over none of the controls.
    move.position = Vector2f(1000, 1000);
    GetGUIEventManager().QueueEvent(move);
    IMGUI::ProcessGUIInputEvents();
    GetGUIEventManager().Clear();

    // The layout pass leaves its groups in the cache kept under the script's instance ID, which is
    // where the measured rectangles are read from.
    Ref<ZE::GUILayoutCache> cache = ZE::GUILayoutUtility::SelectIDList(script->GetInstanceID(), false);
    ASSERT_EQ(cache->windows->entries->Count(), 1);
    Ref<ZE::GUILayoutGroup> panel = (*cache->windows->entries)[0].As<ZE::GUILayoutGroup>();
    int controls = 0;
    for (int32_t i = 0; i < panel->entries->Count(); ++i)
    {
        Ref<ZE::GUILayoutGroup> row = (*panel->entries)[i].TryAs<ZE::GUILayoutGroup>();
        // Only horizontal groups count as rows; single controls and vertical groups in the panel
        // are passed over.
        if (row.Get() == nullptr || row->isVertical)
            continue;
        for (int32_t k = 0; k < row->entries->Count(); ++k, ++controls)
        {
            // Narrower than its text on one line (its largest measured width), a control wraps or
            // cuts its text off.
            Ref<ZE::GUILayoutElement> e = (*row->entries)[k];
            EXPECT_GE(e->rect.m_Width, e->maxWidth) << "row " << i << ", entry " << k;
            EXPECT_LE(e->rect.m_XMin + e->rect.m_Width, panel->rect.m_Width) << "row " << i << ", entry " << k;
        }
    }
    // Without this count the loops would also pass on an empty panel, having checked nothing. It
    // has to change along with the panel's rows.
    EXPECT_EQ(controls, 7); // the time label, "-", "1x", "+", "Clear log", "Performance", "Statistics"
    ZE::GUISkin::BuiltinDefault()->set_font(nullptr);
    CleanupIMGUIModuleForTests();
    CleanupTextRenderingModuleForTests();
    ZE::GUILayoutUtility::ResetForTests();
    ZE::Event::set_current(nullptr);
}

TEST_F(DevConsoleTest, AListenerThatLogsIsToldOnceAndItsLineIsKept)
{
    Ref<DevConsole> console = Console(0);
    Ref<ConsoleTest::ChattyListener> listener = Add<ConsoleTest::ChattyListener>(MakeGameObject("chatty"));
    Singleton<MessageBus>::GetInstance()->AddListener(listener->get_gameObject());
    console->ClearLog();
    // Reset after ClearLog, so a notification caused by the clearing is not counted.
    ConsoleTest::s_Told = 0;
    ZE::Debug::Log(S("first"));
    // Two lines entered the log, "first" and the listener's own, but only the first was announced.
    // The second is kept without a further call.
    EXPECT_EQ(ConsoleTest::s_Told, 1);
    const std::string text = console->GetLogText()->ToUTF8();
    EXPECT_NE(text.find("first"), std::string::npos);
    EXPECT_NE(text.find("listener heard the log"), std::string::npos);

    // An entry with no text leaves the log as it is but is still announced.
    ConsoleTest::s_Told = 0;
    const std::string before = console->GetLogText()->ToUTF8();
    console->OnLogMessage(S(""), nullptr, ZE::LogType::Warning);
    EXPECT_EQ(ConsoleTest::s_Told, 1);
    const std::string after = console->GetLogText()->ToUTF8();
    EXPECT_EQ(after.substr(0, before.size()), before); // only the listener's own line was added
}

// Never advanced, so time stands still for the whole run of the game below.
int64_t s_Now = 1700000000000;
int64_t Now() { return s_Now; }

TEST_F(DevConsoleTest, ChangingTheLanguageRestartsTheFlow)
{
    GameClock::SetTimeSource(&Now);
    Ref<DirectoryMasterDataSource> md = Vantix::New<DirectoryMasterDataSource>();
    md->root = S(GameTest::ContentFolder().c_str());
    Ref<DirectoryLocalizationSource> texts = Vantix::New<DirectoryLocalizationSource>();
    texts->root = S((std::string(ZAVEL_SOURCE_DIR) + "/Content/Game/Localization").c_str());
    // The clock and both data sources are set before the game loads, so the load already runs on
    // them. They read the real content folder, so the state name and the German texts expected
    // below depend on those files.
    GameRoot::SetDataSources(md.As<MasterDataSource>(), texts.As<LocalizationSource>());
    GameRoot::OnGameLoad();
    Frame();
    Ref<FlowController> before = Singleton<FlowController>::GetInstance();
    EXPECT_EQ(before->Machines()->Get(0)->CurrentStateName()->ToUTF8(), "city");

    Singleton<DevConsole>::GetInstance()->SetLanguage(S("German"));
    // The singletons are fetched again after the change instead of being reused from before it,
    // since the restart replaces at least the flow.
    EXPECT_EQ(Singleton<Localization>::GetInstance()->Get(S("group.harbour"))->ToUTF8(), "Hafen");
    // 123456789 is shown as a hundredth of itself, 1234567.89, shortened to 1.2 million with the
    // German unit.
    EXPECT_EQ(Singleton<Localization>::GetInstance()->FormatMoney(Vantix::BigInteger::Parse("123456789"), 4, 2, 1)->ToUTF8(), "1.2Mio.");
    Ref<FlowController> after = Singleton<FlowController>::GetInstance();
    EXPECT_NE(after.Get(), before.Get());
    // The reset marks the game started on the new flow itself: it leaves its first state at once.
    EXPECT_EQ(after->Machines()->Get(0)->CurrentStateName()->ToUTF8(), "city");
    Frame();
    // A further frame must keep the new flow; a restart still pending would replace it here.
    EXPECT_EQ(Singleton<FlowController>::GetInstance().Get(), after.Get());
    // The time source is a static setting that outlives the test, so it is put back for the tests
    // that follow.
    GameClock::SetTimeSource(nullptr);
}
} // namespace
