/*
 * Drives the director with small hand-built graphs and checks what reaches them. The playables
 * append their name and the operation to one shared call list, so a test can compare both which
 * callbacks ran and in what order. The fixture gives the manager a fixed time source, and tests
 * advance time and evaluation by calling the director's frame and phase functions themselves.
 * Releases and player unregistration are deferred, so a phase has to run before their results can
 * be checked.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Director/DirectorManager.h"
#include "Runtime/Director/DirectorPlayer.h"
#include "Runtime/Director/Playable.h"
#include "Runtime/Objects/BaseObject.h"

namespace
{
// Collects every logged message while alive.
std::vector<std::string>& Logged()
{
    // A function-local static, since the log handler is a plain function without a user pointer.
    // Two captures alive together would share this list.
    static std::vector<std::string> s;
    return s;
}
// A null message is kept as an empty string, because building a std::string from null is
// undefined.
void KeepMessage(const char* message, const char*, int, bool) { Logged().push_back(message ? message : ""); }
class LogCapture
{
public:
    LogCapture()
    {
        Logged().clear();
        RegisterLogHandler(&KeepMessage);
    }
    ~LogCapture()
    {
        // The log state is reset before the list is emptied, so the list is cleared last.
        ResetLogStateForTests();
        Logged().clear();
    }
    bool Contains(const std::string& text) const
    {
        for (const std::string& m : Logged())
            if (m.find(text) != std::string::npos)
                return true;
        return false;
    }
    void Clear() { Logged().clear(); }
};

// The call list shared by the test playables. It has no lock: a graph walked by a job is walked
// while the main thread waits, so the two don't append at once.
std::vector<std::string>& Calls()
{
    static std::vector<std::string> s;
    return s;
}

// Overrides the frame callbacks without calling the base, so a call leaves just its trace in the
// list. The constructor flag replaces the base's callback-index test, which lets a purely native
// playable pose as one that must stay on the main thread.
class NamedPlayable : public Playable
{
public:
    explicit NamedPlayable(const char* n, bool offMainThread = true) : name(n), offMain(offMainThread) {}
    // The name is still valid here, as members are destroyed after the destructor body has run.
    ~NamedPlayable() override { Calls().push_back(name + ":destroyed"); }
    bool CanUpdateOffMainThread() const override { return offMain; }
    void PrepareFrame(const PlayableFrameInfo&) override { Calls().push_back(name + ":prepare"); }
    void ProcessFrame(const PlayableFrameInfo&, ScriptingObjectPtr) override { Calls().push_back(name + ":process"); }
    std::string name;
    bool offMain;
};

class TestPlayer : public DirectorPlayer
{
public:
    explicit TestPlayer(MemLabelId label = kMemBaseObject) : DirectorPlayer(label) {}
    int GetTimeUpdateMode() const override { return mode; }
    void OnGraphChanged(const PlayableFrameInfo&, Playable*, int) override
    {
        ++graphChanges;
        if (onChange)
            onChange();
    }
    int mode = 1;
    int graphChanges = 0;
    // Optional hook run inside the notification, after the count has gone up, so a test can change
    // the director while it is still checking graphs.
    std::function<void()> onChange;
};

// The time sources return different values, so a player's resulting time tells which one fed it:
// 0.5 for the scaled delta, 2.0 for the unscaled one.
float s_Delta = 0.5f;
float Delta() { return s_Delta; }
float Unscaled() { return 2.0f; }
float Scale() { return 1.0f; }
float Fixed() { return 0.02f; }

class DirectorTest : public testing::Test
{
protected:
    void SetUp() override
    {
        Calls().clear();
        DirectorTimeSource t;
        t.deltaTime = &Delta;
        t.unscaledDeltaTime = &Unscaled;
        t.timeScale = &Scale;
        t.fixedDeltaTime = &Fixed;
        GetDirectorManager().SetTimeSource(t);
    }
    void TearDown() override
    {
        // Playables go before the manager is destroyed. Their destructors append to the call list,
        // which is why it is cleared last.
        for (Playable* p : owned)
            delete p;
        DestroyDirectorManager();
        Calls().clear();
    }
    // The fixture owns what this returns and deletes it in TearDown. A playable that a test hands
    // to Playable::Release must come from plain new instead, or it would be deleted twice.
    NamedPlayable* Make(const char* name, bool offMain = true)
    {
        auto* p = new NamedPlayable(name, offMain);
        owned.push_back(p);
        return p;
    }
    void Forget(Playable* p) { owned.erase(std::find(owned.begin(), owned.end(), p)); }
    std::vector<Playable*> owned;
};

struct Visited
{
    std::vector<std::string> names;
};
// Both casts are unchecked: the visitor's user data must be a Visited, and the walked graph may
// hold NamedPlayables only.
void Record(const PlayableFrameInfo&, Playable* p, Playable*, DirectorPlayer*, int, void* data)
{
    static_cast<Visited*>(data)->names.push_back(static_cast<NamedPlayable*>(p)->name);
}

TEST_F(DirectorTest, WalkFollowsWeightedInputsAndPlayingOnesOnlyWhenAsked)
{
    NamedPlayable* root = Make("root");
    NamedPlayable* a = Make("a");
    NamedPlayable* b = Make("b", /*offMainThread*/ false);
    // Destination index -1 appends a new input, so a becomes input 0 and b input 1.
    ASSERT_TRUE(Playable::Connect(a, root, 0, -1));
    ASSERT_TRUE(Playable::Connect(b, root, 0, -1));
    Playable::SetInputWeight(root, 0, 0.5f);
    // Weight 0 separates the two walks below: b is still connected and playing, but contributes
    // nothing.
    Playable::SetInputWeight(root, 1, 0.0f);

    Visited process;
    PlayableGraphVisitor v;
    v.visit = &Record;
    v.userData = &process;
    v.followPlaying = false;
    VisitPlayableGraph(v, PlayableFrameInfo(), root, nullptr, nullptr, 0, 1.0f);
    EXPECT_EQ(process.names, (std::vector<std::string>{"root", "a"}));
    EXPECT_TRUE(v.jobSafe) << "b with weight 0 is not walked by the evaluation walk";

    Visited prepare;
    v.userData = &prepare;
    // The same visitor is reused, with a fresh list. Now b is reached because it is playing, which
    // clears jobSafe, yet the visit function is still not called for it.
    v.followPlaying = true;
    VisitPlayableGraph(v, PlayableFrameInfo(), root, nullptr, nullptr, 0, 1.0f);
    EXPECT_EQ(prepare.names, (std::vector<std::string>{"root", "a"})) << "b is walked but its weight is 0";
    EXPECT_FALSE(v.jobSafe) << "walking the playing b asks it";
}

TEST_F(DirectorTest, ConnectionRulesAndBadIndexes)
{
    LogCapture log;
    NamedPlayable* root = Make("root");
    NamedPlayable* a = Make("a");
    NamedPlayable* b = Make("b");
    ASSERT_TRUE(Playable::Connect(a, root, 0, -1));
    // The source slot is what blocks this: output 0 of a already names root, although b has room
    // for another input.
    EXPECT_FALSE(Playable::Connect(a, b, 0, -1)) << "output 0 of a is taken";
    EXPECT_TRUE(log.Contains("Cannot connect output 0, it is already connected"));

    struct Case
    {
        int index;
        bool input;
    } cases[] = {{-2, true}, {-100, true}, {1, true}, {-2, false}, {1, false}};
    // Index -1 is left out because it appends. Root has one input and b one output, so index 1 is
    // the first one past the end. The message is compared for outputs only.
    for (const Case& c : cases)
    {
        log.Clear();
        bool ok = c.input ? root->SetInput(b, c.index) : b->SetOutput(root, c.index);
        EXPECT_FALSE(ok) << c.index;
        if (!c.input) {
            EXPECT_TRUE(log.Contains("non-existing port")) << c.index; }
    }
    EXPECT_EQ(root->GetInputCount(), 1);
    EXPECT_EQ(root->GetInput(0), a);

    // -1 is the answer for a bad index. It can't be mistaken for a stored weight set through
    // SetInputWeight, which ignores negative values.
    EXPECT_EQ(Playable::GetInputWeight(root, -2), -1.0f);
    EXPECT_EQ(Playable::GetInputWeight(root, 1), -1.0f);
    Playable::SetInputWeight(root, -2, 0.25f); // ignored, not written before the array
    Playable::SetInputWeight(root, 0, -1.0f);
    EXPECT_EQ(Playable::GetInputWeight(root, 0), 1.0f) << "a negative weight leaves the weight";
    // Comparisons with NaN are false, so a test for negative weights doesn't stop it.
    Playable::SetInputWeight(root, 0, NAN);
    EXPECT_TRUE(std::isnan(Playable::GetInputWeight(root, 0))) << "NaN passes the check";

    log.Clear();
    Playable::Disconnect(root, -1);
    EXPECT_TRUE(log.Contains("Attempt to disconnect invalid input (-1)"));
    Playable::Disconnect(root, 0);
    EXPECT_EQ(root->GetInput(0), nullptr);
    EXPECT_EQ(a->GetOutput(0), nullptr) << "the input's output 0 is emptied";
    EXPECT_TRUE(Playable::Connect(a, b, 0, -1)) << "a is free again";
}

// Bucket 0 has capacity 4 << 0 = 4, but three inputs are the most it keeps: the fourth append
// already moves the record to bucket 1, with capacity 8.
TEST_F(DirectorTest, AppendingPastTheBucketMovesToTheNextBucket)
{
    NamedPlayable* root = Make("root");
    std::vector<NamedPlayable*> inputs;
    for (int i = 0; i < 3; ++i)
    {
        inputs.push_back(Make("in"));
        ASSERT_TRUE(Playable::Connect(inputs.back(), root, 0, -1));
    }
    EXPECT_EQ(root->GetConnections().bucket, 0);
    inputs.push_back(Make("in"));
    ASSERT_TRUE(Playable::Connect(inputs.back(), root, 0, -1));
    EXPECT_EQ(root->GetConnections().bucket, 1);
    ASSERT_EQ(root->GetInputCount(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(root->GetInput(i), inputs[(size_t)i]);
    EXPECT_EQ(root->GetOutputCount(), 1) << "the outputs move along";

    // Past the last bucket the arrays double in place.
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(Playable::Connect(nullptr, root, 0, -1));
    // The last bucket's capacity is 4 << 4 = 64. A null source still appends an empty slot, so 4 +
    // 200 gives 204 inputs while the bucket number stays at 4.
    EXPECT_EQ(root->GetConnections().bucket, 4);
    EXPECT_EQ(root->GetInputCount(), 204);
    EXPECT_EQ(root->GetInput(3), inputs[3]);
}

TEST_F(DirectorTest, ReleasedPlayableLeavesNoReferencesBehind)
{
    NamedPlayable* root = Make("root");
    // Made with plain new, as the manager deletes it once it has been released.
    NamedPlayable* middle = new NamedPlayable("middle");
    NamedPlayable* leaf = Make("leaf");
    ASSERT_TRUE(Playable::Connect(middle, root, 0, -1));
    ASSERT_TRUE(Playable::Connect(leaf, middle, 0, -1));

    Playable::Release(middle);
    // Release only queues the playable; the phase destroys it. Root keeps its input slot, now
    // empty, so the indexes of other inputs wouldn't shift.
    GetDirectorManager().RunPhase(0);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"middle:destroyed"}));
    ASSERT_EQ(root->GetInputCount(), 1);
    EXPECT_EQ(root->GetInput(0), nullptr);
    EXPECT_EQ(leaf->GetOutput(0), nullptr);
    EXPECT_TRUE(Playable::Connect(leaf, root, 0, 0)) << "the leaf's output is free for a new parent";
}

TEST_F(DirectorTest, PlayerAdvancesChecksAndEvaluatesItsGraph)
{
    TestPlayer player;
    NamedPlayable* root = Make("root");
    NamedPlayable* a = Make("a");
    NamedPlayable* b = Make("b");
    ASSERT_TRUE(Playable::Connect(a, root, 0, -1));
    ASSERT_TRUE(Playable::Connect(b, root, 0, -1));

    player.Play(root, nullptr);
    EXPECT_EQ(root->GetOutput(0), PlayerMarker());
    EXPECT_EQ(Calls(), (std::vector<std::string>{"root:prepare", "a:prepare", "b:prepare"})) << "binding prepares the graph";
    EXPECT_EQ(GetDirectorManager().GetFrameStateCount(), 1u);
    EXPECT_EQ(GetDirectorManager().GetPhaseEntryCount(2), 1u);

    Calls().clear();
    DirectorPrepareFrame();
    // One frame with a delta of 0.5 moves the player from 0 to 0.5. The graph is unchanged since
    // Play, so no change is reported below.
    EXPECT_DOUBLE_EQ(player.GetTime(), 0.5);
    DirectorPhase2();
    EXPECT_EQ(player.graphChanges, 0);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"root:prepare", "a:prepare", "b:prepare", "root:process", "a:process",
                                                 "b:process"}));

    // Same playables, other order: the hash changes once.
    Playable::ClearInputs(root);
    ASSERT_TRUE(Playable::Connect(b, root, 0, -1));
    ASSERT_TRUE(Playable::Connect(a, root, 0, -1));
    DirectorPhase2();
    EXPECT_EQ(player.graphChanges, 1);
    // Bit 0 of the frame flags is set by the evaluation that found the changed graph.
    EXPECT_EQ(player.GetPlayState()->frameFlags & 1u, 1u);
    DirectorPhase2();
    EXPECT_EQ(player.graphChanges, 1);

    player.Stop();
    DirectorPhase0(); // applies the unregistration and frees the state
    EXPECT_EQ(GetDirectorManager().GetFrameStateCount(), 0u);
    EXPECT_EQ(GetDirectorManager().GetPhaseEntryCount(2), 0u);
}

// A player told of a changed graph may start another player of the same phase, which grows the
// list the check walks: the entry that told it still keeps the new hash.
TEST_F(DirectorTest, PlayerStartedFromAGraphChangeLeavesTheCheckConsistent)
{
    TestPlayer first, second;
    NamedPlayable* root = Make("root", false);
    NamedPlayable* leaf = Make("leaf", false);
    NamedPlayable* other = Make("other", false);
    first.Play(root, nullptr);
    first.onChange = [&] {
        // The guard starts the second player once, even if the callback were to run again.
        if (second.GetPlayState() == nullptr)
            second.Play(other, nullptr);
    };
    ASSERT_TRUE(Playable::Connect(leaf, root, 0, -1));
    DirectorPhase2();
    EXPECT_EQ(first.graphChanges, 1);
    ASSERT_NE(second.GetPlayState(), nullptr);
    // The second player's entry was added during the walk over the phase's list, and is there
    // afterwards.
    EXPECT_EQ(GetDirectorManager().GetPhaseEntryCount(2), 2u);
    DirectorPhase2();
    EXPECT_EQ(first.graphChanges, 1) << "the change is reported once";
    EXPECT_EQ(second.graphChanges, 0);
    first.Stop();
    second.Stop();
    DirectorPhase0();
}

TEST_F(DirectorTest, TimeModesAndManualPlayers)
{
    struct Case
    {
        int mode;
        // Player time after one frame. Modes 0 and 1 take the 0.5 delta, mode 2 the unscaled 2.0,
        // and mode 3 doesn't advance.
        double expected;
    } cases[] = {{0, 0.5}, {1, 0.5}, {2, 2.0}, {3, 0.0}};
    for (const Case& c : cases)
    {
        TestPlayer player;
        player.mode = c.mode;
        NamedPlayable* root = Make("root");
        player.Play(root, nullptr);
        Calls().clear();
        DirectorPrepareFrame();
        DirectorPhase2();
        EXPECT_DOUBLE_EQ(player.GetTime(), c.expected) << c.mode;
        if (c.mode == 3) {
            EXPECT_TRUE(Calls().empty()) << "a manual player is never evaluated by the manager"; }
        // The player is a local of the loop body, so a phase runs after Stop while it still
        // exists.
        player.Stop();
        DirectorPhase2();
        Playable::ClearInputs(root);
    }
}

TEST_F(DirectorTest, DestroyedRootIsForgottenByItsPlayer)
{
    TestPlayer player;
    NamedPlayable* root = new NamedPlayable("root");
    player.Play(root, nullptr);
    Playable::Release(root);
    DirectorPhase2(); // destroys the root before the evaluation, which then walks nothing
    // Being last in the list shows that the root got no process call after its destruction.
    EXPECT_EQ(Calls().back(), "root:destroyed");
    Calls().clear();
    DirectorPrepareFrame();
    DirectorPhase2();
    EXPECT_TRUE(Calls().empty());
    player.Stop();
}

TEST_F(DirectorTest, UniqueIdsIncrease)
{
    int a = DirectorManager::GenerateUniqueId();
    int b = DirectorManager::GenerateUniqueId();
    // The counter is static and may have moved in earlier tests, so the first id is only bounded
    // from below.
    EXPECT_GE(a, 1);
    EXPECT_EQ(b, a + 1);
}
}
