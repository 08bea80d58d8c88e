/*
 * Checks the queue that carries plugin messages to script objects, from ZavelSendMessage through
 * Deliver to a fake target. The fake records the calls it accepts as text and a console hook
 * collects the error lines, so tests compare plain strings. Queue, target and hook are global, so
 * the fixture sets them up afresh around each test. Sending just queues a message; a test must
 * call Deliver to see it arrive.
 */
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Plugins/PluginMessages.h"

namespace
{
// A stand-in for the object model and scripting bridge: objects by name, managed values as
// strings owned by the fake.
struct FakeTarget : PluginMessageTarget
{
    // FindGameObject hands out the address of a method list in this map as the object handle; map
    // entries do not move when others are added.
    std::map<std::string, std::vector<std::string>> objects; // name -> methods
    std::vector<std::string> calls;
    std::vector<std::string*> values;
    std::function<void()> onCall;

    ~FakeTarget() override
    {
        for (auto* v : values)
            delete v;
    }
    void* Make(const std::string& s)
    {
        // Each string has its own allocation, so handles stay valid when the vector grows.
        values.push_back(new std::string(s));
        return values.back();
    }
    void* FindGameObject(const char* name) override
    {
        auto it = objects.find(name);
        return it == objects.end() ? nullptr : &it->second;
    }
    bool SendMessageToScripts(void* go, const char* method, void* argument) override
    {
        auto* methods = static_cast<std::vector<std::string>*>(go);
        bool found = false;
        for (auto& m : *methods)
            found |= m == method;
        if (found)
        {
            // Recorded before onCall runs, so a message sent from the callback is listed after the
            // one that caused it.
            calls.push_back(std::string(method) + "(" + (argument ? *static_cast<std::string*>(argument) : "null") + ")");
            if (onCall)
                onCall();
        }
        return found;
    }
    void* BoxInt32(int32_t v) override { return Make("i" + std::to_string(v)); }
    void* BoxFloat(float v) override { return Make("f" + std::to_string(static_cast<int>(v))); }
    void* CreateString(const char* s, uint32_t n) override { return Make("'" + std::string(s, n) + "'"); }
    // The bracket is never closed, because SetArrayElement appends the elements to this same
    // string: an array of 2 starts as "[2".
    void* CreateObjectArray(int32_t n) override { return Make("[" + std::to_string(n)); }
    void SetArrayElement(void* a, int32_t, void* e) override
    {
        *static_cast<std::string*>(a) += " " + (e ? *static_cast<std::string*>(e) : std::string("null"));
    }
};

std::vector<std::string> g_Console;
int Capture(int, const char* format, va_list args)
{
    char buf[512];
    vsnprintf(buf, sizeof(buf), format, args);
    g_Console.push_back(buf);
    return 0;
}

class PluginMessageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetLogStateForTests();
        g_Console.clear();
        SetConsoleHook(&Capture);
        GetPluginMessageQueue().Clear();
        target.objects["Player"] = {"OnAd", "OnScore"};
        SetPluginMessageTarget(&target);
    }
    void TearDown() override
    {
        // The target is a member of the fixture and dies with it, so the global pointer is
        // withdrawn first.
        SetPluginMessageTarget(nullptr);
        GetPluginMessageQueue().Clear();
        ResetLogStateForTests();
    }
    FakeTarget target;
};

TEST_F(PluginMessageTest, DeliversInOrderOnceAndReportsMissingObjectsAndReceivers)
{
    ZavelSendMessage("Player", "OnAd", "shown");
    ZavelSendMessage("Hidden", "OnAd", "x");
    ZavelSendMessage("Player", "OnMissing", "y");
    ZavelSendMessage("Player", "OnScore", "");
    // Null names act as empty text, which leaves two spaces in the expected "object  not found"
    // line.
    ZavelSendMessage(nullptr, nullptr, nullptr);
    GetPluginMessageQueue().Deliver();
    EXPECT_EQ(target.calls, (std::vector<std::string>{"OnAd('shown')", "OnScore('')"}));
    EXPECT_EQ(g_Console, (std::vector<std::string>{"SendMessage: object Hidden not found!\n",
                                                   "SendMessage: object Player does not have receiver for function OnMissing!\n",
                                                   "SendMessage: object  not found!\n"}));
    GetPluginMessageQueue().Deliver();
    EXPECT_EQ(target.calls.size(), 2u);
}

TEST_F(PluginMessageTest, ScriptsRunWithoutTheQueueLockAndSameThreadSendsJoinThePass)
{
    bool otherThreadSent = false;
    int depth = 0;
    target.onCall = [&] {
        // A plugin thread is not blocked behind script code...
        if (!otherThreadSent)
        {
            otherThreadSent = true;
            std::thread t([] { ZavelSendMessage("Player", "OnScore", "from thread"); });
            // If Deliver held the queue lock while calling scripts, the sender would wait for it
            // and this join would never return.
            t.join();
        }
        // ...and a send from the delivering thread arrives in this pass.
        if (depth++ == 0)
            ZavelSendMessage("Player", "OnScore", "nested");
    };
    ZavelSendMessage("Player", "OnAd", "first");
    GetPluginMessageQueue().Deliver();
    EXPECT_EQ(target.calls, (std::vector<std::string>{"OnAd('first')", "OnScore('nested')"}));
    // The other thread's message is still pending, although it was queued before the nested one.
    EXPECT_EQ(GetPluginMessageQueue().GetPendingCount(), 1u);
    GetPluginMessageQueue().Deliver();
    EXPECT_EQ(target.calls.back(), "OnScore('from thread')");
}

TEST_F(PluginMessageTest, ValueTreesConvertDeeplyUpToTenLevels)
{
    PluginMessageValue root;
    PluginMessageValue* v = &root;
    // Each array holds its level number and the next array, twelve deep, which is past the limit
    // of ten.
    for (int level = 0; level < 12; ++level)
    {
        v->kind = kPluginValueArray;
        v->SetArray(2);
        v->children[0].kind = kPluginValueInt;
        v->children[0].intValue = level;
        v = &v->children[1];
    }
    v->kind = kPluginValueFloat;
    v->floatValue = 3.0f;
    PluginMessageValue copy = root; // deep copy
    // Emptying the original shows that the copy shares no children with it.
    root.SetArray(0);
    std::string out = *static_cast<std::string*>(ConvertPluginMessageValue(target, copy));
    EXPECT_EQ(out.rfind("[2 i0 [2 i1", 0), 0u);
    // The tenth level is an array whose children (level eleven) are dropped.
    EXPECT_NE(out.find("i8 [2 null null"), std::string::npos) << out;
    // The root is level one, so the array holding i8 is level nine, its second child is level ten,
    // and i9 would be level eleven.
    EXPECT_EQ(out.find("i9"), std::string::npos);

    PluginMessageString s("abc", 2), empty(""), absent(nullptr);
    EXPECT_STREQ(s.c_str(), "ab");
    EXPECT_EQ(empty.data(), nullptr);
    EXPECT_EQ(absent.length(), 0u);
    const PluginMessageString& same = s; // self-assignment, through a reference so compilers do not flag it
    s = same;
    EXPECT_STREQ(s.c_str(), "ab");

    // Assigning a value one of its own children keeps that child's subtree.
    PluginMessageValue outer;
    outer.kind = kPluginValueArray;
    outer.SetArray(1);
    outer.children[0].kind = kPluginValueArray;
    outer.children[0].SetArray(2);
    outer.children[0].children[1].kind = kPluginValueString;
    outer.children[0].children[1].text = PluginMessageString("kept");
    // The source lives inside the destination: releasing the old children before taking it over
    // would destroy the value being assigned.
    outer = outer.children[0];
    ASSERT_EQ(outer.count, 2);
    EXPECT_EQ(outer.children[1].kind, kPluginValueString);
    EXPECT_STREQ(outer.children[1].text.c_str(), "kept");
}

TEST_F(PluginMessageTest, ConcurrentSendersLoseNothing)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 250; ++i)
                ZavelSendMessage("Player", "OnScore", "x");
        });
    for (auto& t : threads)
        t.join();
    // All senders are joined by now, so the 4 times 250 messages are queued and a single pass must
    // bring all 1000.
    GetPluginMessageQueue().Deliver();
    EXPECT_EQ(target.calls.size(), 1000u);
}
}
