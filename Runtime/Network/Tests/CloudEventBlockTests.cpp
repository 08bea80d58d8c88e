// Cloud event blocks: the folder format read from hand-written files, events that cannot change
// their count or flags on the way back, and the producer on its worker ending blocks by count,
// flag, timer and Stop, keeping a block whose save failed, and reporting dropped events.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "Runtime/Network/Cloud/CloudJobScheduler.h"
#include "Runtime/Network/Cloud/EventBlockProducer.h"

using namespace Cloud;
namespace fs = std::filesystem;

namespace
{
CloudEventPtr Event(const std::string& data, uint32_t flags = 0)
{
    auto e = std::make_shared<CloudEvent>();
    e->data = data;
    e->flags = flags;
    return e;
}

struct Listener : IDataProducerListener
{
    std::vector<std::string> opened;
    std::vector<size_t> ready; // event counts
    bool take = false;
    void OnBlockOpened(EventBlock& b) override { opened.push_back(b.blockName); }
    void OnBlockReady(EventBlock& b) override
    {
        ready.push_back(b.events.size());
        b.taken = take;
    }
};

class CloudBlockTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Dir = fs::temp_directory_path() / ("zavel_cloud_" + std::to_string(::getpid()));
        fs::remove_all(m_Dir);
        fs::create_directories(m_Dir);
        ASSERT_TRUE(m_Scheduler.Start());
        ASSERT_TRUE(m_Producer.Initialize(m_Dir.string(), &m_Scheduler));
        m_Producer.SetListener(&m_Listener);
    }
    void TearDown() override
    {
        m_Scheduler.Stop();
        fs::remove_all(m_Dir);
    }
    // Waits until every job scheduled so far has run.
    void Drain()
    {
        std::promise<void> done;
        m_Scheduler.Schedule([&done] { done.set_value(); });
        done.get_future().wait();
    }
    std::vector<fs::path> Folders()
    {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(m_Dir))
            out.push_back(e.path());
        std::sort(out.begin(), out.end());
        return out;
    }

    fs::path m_Dir;
    CloudJobScheduler m_Scheduler;
    EventBlockProducer m_Producer;
    Listener m_Listener;
};
} // namespace

TEST(CloudEventFileTest, HandWrittenBlocksReadInPieces)
{
    const fs::path dir = fs::temp_directory_path() / ("zavel_cloudfile_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "123.abcdef01");
    std::ofstream(dir / "123.abcdef01" / "e", std::ios::binary) << "{\"a\":1}\n(3){\"b\":2}\n\n(x)y\n(4294967296)z\n()w\ntrailing";
    std::ofstream(dir / "123.abcdef01" / "s", std::ios::binary) << "{\"session\":7}";
    EventBlock block;
    block.folder = dir.string();
    char buffer[16];
    EXPECT_FALSE(block.LoadBlock("123.abcdef01", nullptr, 0)) << "nothing to read through";
    ASSERT_TRUE(block.LoadBlock("123.abcdef01", buffer, 5)); // lines cross the 5-byte pieces
    ASSERT_EQ(block.events.size(), 5u);
    const std::pair<const char*, uint32_t> expected[] = {
        {"{\"a\":1}", 0}, {"{\"b\":2}", 3}, {"(x)y", 0}, {"(4294967296)z", 0}, {"()w", 0}};
    for (size_t i = 0; i < 5; ++i)
    {
        EXPECT_EQ(block.events[i]->data, expected[i].first);
        EXPECT_EQ(block.events[i]->flags, expected[i].second) << i;
    }
    EXPECT_EQ(block.sessionHeader, "{\"session\":7}");
    EXPECT_FALSE(block.LoadBlock("missing", buffer, sizeof buffer));
    fs::remove_all(dir);

    // What the writer makes of data that looks like flags, and the name's form.
    EXPECT_EQ(EventBlock::EventLine(*Event("(12)x")), "(0)(12)x\n");
    EXPECT_EQ(EventBlock::EventLine(*Event("{}", 2)), "(2){}\n");
    EXPECT_EQ(EventBlock::EventLine(*Event("")), "(0)\n"); // an empty line would be skipped
    const std::string name = EventBlock::BlockName(170000000012345ull, "");
    ASSERT_EQ(name.size(), 24u);
    EXPECT_EQ(name.substr(0, 16), "170000000012345.");
    EXPECT_EQ(name.find_first_not_of("0123456789abcdef", 16), std::string::npos) << name;
    EXPECT_NE(EventBlock::BlockName(1, "a"), EventBlock::BlockName(1, "b"));
}

TEST_F(CloudBlockTest, BlocksEndByCountAndComeBackAsQueued)
{
    ASSERT_TRUE(m_Producer.Start("{\"h\":1}", 2, 1000));
    EXPECT_FALSE(m_Producer.QueueEvent(Event("{\"a\":\n1}"))); // would come back as two events
    for (const char* data : {"{\"n\":1}", "(12)not flags", "{\"n\":3}", "{\"n\":4}", "{\"n\":5}"})
        ASSERT_TRUE(m_Producer.QueueEvent(Event(data)));
    Drain();
    EXPECT_EQ(m_Listener.ready, (std::vector<size_t>{2, 2}));
    ASSERT_TRUE(m_Producer.Stop()); // the fifth event's block ends on the worker
    Drain();
    EXPECT_EQ(m_Listener.ready.size(), 2u); // not offered once stopped, but saved
    const std::vector<fs::path> folders = Folders();
    ASSERT_EQ(folders.size(), 3u);
    std::vector<std::string> all;
    for (const fs::path& f : folders)
    {
        EventBlock back;
        back.folder = m_Dir.string();
        char buffer[64];
        ASSERT_TRUE(back.LoadBlock(f.filename().string(), buffer, sizeof buffer));
        EXPECT_EQ(back.sessionHeader, "{\"h\":1}");
        for (const CloudEventPtr& e : back.events)
        {
            EXPECT_EQ(e->flags, 0u);
            all.push_back(e->data);
        }
    }
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, (std::vector<std::string>{"(12)not flags", "{\"n\":1}", "{\"n\":3}", "{\"n\":4}", "{\"n\":5}"}));
    EXPECT_FALSE(m_Producer.QueueEvent(Event("{}"))); // not running
}

TEST_F(CloudBlockTest, FlagsAndTimerEndBlocks)
{
    ASSERT_TRUE(m_Producer.Start("", 100, 0));
    ASSERT_TRUE(m_Producer.QueueEvent(Event("{\"p\":1}", PersistImmediately)));
    Drain();
    ASSERT_EQ(m_Listener.opened.size(), 1u);
    EXPECT_TRUE(fs::exists(m_Dir / m_Listener.opened[0] / "e")); // on disk before the block ends
    EXPECT_TRUE(m_Listener.ready.empty());
    m_Producer.UpdateTimer(5.0); // interval 0: the first frame after the first event
    Drain();
    EXPECT_EQ(m_Listener.ready, (std::vector<size_t>{1}));

    ASSERT_TRUE(m_Producer.QueueEvent(Event("{\"f\":1}", FlushImmediately | PersistImmediately)));
    Drain();
    EXPECT_EQ(m_Listener.ready, (std::vector<size_t>{1, 1}));
    EXPECT_EQ(m_Listener.opened.size(), 1u); // flush wins over persist

    // Paused: the timer does not run; Pause with flush ends the block.
    ASSERT_TRUE(m_Producer.QueueEvent(Event("{\"t\":1}")));
    Drain();
    ASSERT_TRUE(m_Producer.Pause(false));
    m_Producer.UpdateTimer(100.0);
    Drain();
    EXPECT_EQ(m_Listener.ready.size(), 2u);
    ASSERT_TRUE(m_Producer.Start("", 100, 0));
    ASSERT_TRUE(m_Producer.Pause(true));
    Drain();
    EXPECT_EQ(m_Listener.ready.size(), 3u);
}

TEST_F(CloudBlockTest, AFailedSaveKeepsTheEventsAndDropsAreCounted)
{
    // The archive folder is a file: nothing can be saved.
    fs::remove_all(m_Dir);
    std::ofstream(m_Dir) << "not a folder";
    ASSERT_TRUE(m_Producer.Start("", 1, 1000));
    ASSERT_TRUE(m_Producer.QueueEvent(Event("{\"kept\":1}")));
    Drain();
    // Offered all the same (the dispatcher sends from memory); not taken, so it is kept.
    EXPECT_EQ(m_Listener.ready, (std::vector<size_t>{1}));
    EXPECT_TRUE(m_Producer.Block(0).unsaved);
    EXPECT_TRUE(m_Producer.Block(0).inUse);
    // Once the folder can be made, the kept block is saved and offered before the next one.
    fs::remove(m_Dir);
    fs::create_directories(m_Dir);
    ASSERT_TRUE(m_Producer.QueueEvent(Event("{\"next\":1}")));
    Drain();
    EXPECT_EQ(m_Listener.ready, (std::vector<size_t>{1, 1, 1}));
    EXPECT_EQ(Folders().size(), 2u);
    // A block the dispatcher takes while it cannot be saved is the dispatcher's, not kept here.
    fs::remove_all(m_Dir);
    std::ofstream(m_Dir) << "not a folder";
    m_Listener.take = true;
    ASSERT_TRUE(m_Producer.QueueEvent(Event("{\"taken\":1}")));
    Drain();
    EXPECT_EQ(m_Listener.ready.size(), 4u);
    EXPECT_TRUE(m_Producer.Block(0).taken);
    EXPECT_FALSE(m_Producer.Block(0).unsaved);
    m_Producer.Block(0).Reset();
    fs::remove(m_Dir);
    fs::create_directories(m_Dir);
    m_Listener.take = false;

    // The listener keeps every block: the fifth is refused, counted, reported once.
    m_Listener.take = true;
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(m_Producer.QueueEvent(Event("{}")));
    Drain();
    EXPECT_EQ(m_Producer.DroppedEvents(), 2);
}

// A limit of 0 ends every block at its first event; blocks begun in one second differ by their
// counter. A Start while running changes nothing; after a pause it applies, but the block already
// in use keeps the header it was given.
TEST_F(CloudBlockTest, ZeroLimitEndsEveryBlockAndARunningStartKeepsItsSettings)
{
    const CloudEventPtr early = Event("{}");
    EXPECT_FALSE(m_Producer.QueueEvent(early)) << "not started";
    EXPECT_EQ(early->owner, nullptr);
    EXPECT_EQ(early.use_count(), 1) << "a refused event is the caller's alone";
    ASSERT_TRUE(m_Producer.Start("A", 0, 1000));
    const CloudEventPtr first = Event("{\"n\":1}");
    ASSERT_TRUE(m_Producer.QueueEvent(first));
    ASSERT_TRUE(m_Producer.QueueEvent(Event("{\"n\":2}")));
    Drain();
    EXPECT_EQ(first->owner, &m_Producer);
    EXPECT_EQ(first.use_count(), 1) << "the ended block released it";
    EXPECT_EQ(m_Listener.ready, (std::vector<size_t>{1, 1}));
    std::vector<fs::path> folders = Folders();
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_NE(folders[0].filename(), folders[1].filename());

    ASSERT_TRUE(m_Producer.Start("B", 100, 1000)); // running: ignored, the limit stays 0
    ASSERT_TRUE(m_Producer.QueueEvent(Event("{\"n\":3}")));
    Drain();
    EXPECT_EQ(m_Listener.ready.size(), 3u);

    ASSERT_TRUE(m_Producer.Pause(false));
    ASSERT_TRUE(m_Producer.Start("B", 100, 1000));
    ASSERT_TRUE(m_Producer.QueueEvent(Event("{\"n\":4}")));
    Drain();
    EXPECT_EQ(m_Listener.ready.size(), 3u) << "the new limit applies";
    ASSERT_TRUE(m_Producer.Pause(false));
    ASSERT_TRUE(m_Producer.Start("C", 100, 1000));
    ASSERT_TRUE(m_Producer.QueueEvent(Event("{\"n\":5}")));
    ASSERT_TRUE(m_Producer.Stop());
    Drain();
    folders = Folders();
    ASSERT_EQ(folders.size(), 4u);
    std::vector<std::string> headers;
    for (const fs::path& f : folders)
    {
        EventBlock back;
        back.folder = m_Dir.string();
        char buffer[32];
        ASSERT_TRUE(back.LoadBlock(f.filename().string(), buffer, sizeof buffer));
        headers.push_back(back.sessionHeader + std::to_string(back.events.size()));
    }
    std::sort(headers.begin(), headers.end());
    EXPECT_EQ(headers, (std::vector<std::string>{"A1", "A1", "A1", "B2"}));
}
