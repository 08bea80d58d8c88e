/*
 * Keeps a group of cloud events in memory and mirrors it to a folder on disk, so that events can
 * outlive the process. Add gives the block its id with the first event, SaveBlock turns that id
 * and the session header into the folder name, and LoadBlock fills a block again from such a
 * folder. EventLine and ParseEvents are the two directions of the same line format and must change
 * together. The dirty flag ties the steps: changes to the events set it, a save or a load clears
 * it. A block has no lock of its own, so its callers must keep to one thread at a time.
 */
#include "Runtime/Network/Cloud/EventBlock.h"

#include <sys/stat.h>

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "Runtime/Core/Hash/SpookyHash.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Files/FileAccessor.h"

namespace fs = std::filesystem;

namespace Cloud
{
namespace
{
// Shared by all blocks of the process, hence atomic. It wraps from 65535 to 0, which AssignId
// allows for.
std::atomic<uint16_t> g_BlockCounter{0};

// Stateless, so any two instances compare equal and memory taken through one may be freed through
// another. The converting constructor is needed because allocate_shared rebinds the allocator to
// its own node type, which holds the event and its count together.
template<class T> struct CloudServiceAllocator
{
    using value_type = T;
    CloudServiceAllocator() = default;
    template<class U> CloudServiceAllocator(const CloudServiceAllocator<U>&) {}
    T* allocate(size_t n)
    {
        return static_cast<T*>(MemAlloc(n * sizeof(T), alignof(T) > 16 ? alignof(T) : 16, kMemCloudService, 0, __FILE__, __LINE__));
    }
    void deallocate(T* p, size_t) { MemFree(p, kMemCloudService); }
    template<class U> bool operator==(const CloudServiceAllocator<U>&) const { return true; }
    template<class U> bool operator!=(const CloudServiceAllocator<U>&) const { return false; }
};

// Replaces the file's content. The parent folder must exist, as it is not created here.
bool WriteWhole(const fs::path& path, const std::string& text)
{
    std::error_code ec;
    if (fs::is_directory(path, ec))
        return false;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        return false;
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Closed before the check: text still in the stream's buffer is written out here, so a full
    // disk may not show until now.
    out.close();
    return !out.fail();
}
} // namespace

std::shared_ptr<CloudEvent> MakeCloudEvent() { return std::allocate_shared<CloudEvent>(CloudServiceAllocator<CloudEvent>()); }

const char* ServiceTypeName(int32_t type)
{
    switch (type)
    {
        case Analytics: return "Analytics";
        case EditorAnalytics: return "EditorAnalytics";
        default: return "UnknownType";
    }
}

// The hash values go in as seeds and come out as the result; other seeds would give the same
// header another folder name. Only the low 32 bits of the first half are used. The longest name is
// 20 + 1 + 8 characters, well within the buffer.
std::string EventBlock::BlockName(uint64_t blockId, const std::string& sessionHeader)
{
    uint64_t h1 = 0x12345678;
    uint64_t h2 = 0x12345678;
    SpookyHash::Hash128(sessionHeader.data(), sessionHeader.size(), &h1, &h2);
    char name[64];
    std::snprintf(name, sizeof name, "%" PRIu64 ".%08x", blockId, static_cast<uint32_t>(h1));
    return name;
}

// Flags 3 with data {"a":1} give (3){"a":1}, and data (x without flags gives (0)(x, which
// ParseEvents turns back into (x.
std::string EventBlock::EventLine(const CloudEvent& event)
{
    // Empty data is prefixed too: an empty line would be skipped on the way back.
    if (event.flags == 0 && !event.data.empty() && event.data[0] != '(')
        return event.data + "\n";
    return "(" + std::to_string(event.flags) + ")" + event.data + "\n";
}

std::vector<CloudEventPtr> EventBlock::ParseEvents(const char* text, size_t size)
{
    std::vector<CloudEventPtr> out;
    size_t start = 0;
    for (size_t i = 0; i < size; ++i)
    {
        if (text[i] != '\n')
            continue;
        const std::string line(text + start, i - start);
        start = i + 1;
        if (line.empty())
            continue;
        auto event = MakeCloudEvent();
        event->data = line;
        const size_t close = line.find(')');
        // The closing bracket at 2 to 11 means one to ten digits, enough for 4294967295 and too
        // few to overflow the 64-bit sum. A line whose prefix does not fit stays whole as data
        // with flags 0.
        if (line[0] == '(' && close != std::string::npos && close > 1 && close <= 11)
        {
            bool digits = true;
            uint64_t flags = 0;
            for (size_t j = 1; j < close; ++j)
            {
                digits = digits && line[j] >= '0' && line[j] <= '9';
                flags = flags * 10 + static_cast<uint64_t>(line[j] - '0');
            }
            if (digits && flags <= 0xFFFFFFFFu)
            {
                event->flags = static_cast<uint32_t>(flags);
                event->data = line.substr(close + 1);
            }
        }
        out.push_back(std::move(event));
    }
    return out;
}

void EventBlock::AssignId()
{
    creationTime = static_cast<uint32_t>(std::time(nullptr));
    counter = g_BlockCounter.fetch_add(1);
    // The counter is at most 65535, below the factor of 100000, so it cannot spill into the time
    // digits: second 1700000000 with counter 7 gives 170000000000007.
    blockId = static_cast<uint64_t>(creationTime) * 100000u + counter;
}

void EventBlock::Add(CloudEventPtr event)
{
    events.push_back(std::move(event));
    // The id is taken with the first event, so creationTime is the time of that event. An id of 0
    // means none yet.
    if (blockId == 0)
        AssignId();
    dirty = true;
}

// Leaves folder, owner and index, which belong to the slot and not to its content. Clearing
// creationTime also makes a timer token taken from the old content stop matching.
void EventBlock::Reset()
{
    blockName.clear();
    sessionHeader.clear();
    events.clear();
    blockId = 0;
    creationTime = 0;
    counter = 0;
    inUse = dirty = taken = timerArmed = timerExpired = unsaved = false;
}

bool EventBlock::SaveBlock()
{
    // The name is fixed by the first save or by LoadBlock, so later saves go to the same folder.
    if (blockName.empty())
    {
        if (blockId == 0)
            AssignId();
        blockName = BlockName(blockId, sessionHeader);
    }
    const fs::path dir = fs::path(folder) / blockName;
    std::error_code ec;
    // The folder is looked for first because create_directories returns false for one that already
    // exists, which would make a second save fail.
    if (!fs::is_directory(dir, ec) && !fs::create_directories(dir, ec))
        return false;
    bool wrote = false;
    if (!events.empty())
    {
        std::string text;
        for (const CloudEventPtr& e : events)
            text += EventLine(*e);
        wrote = WriteWhole(dir / "e", text);
    }
    wrote = WriteWhole(dir / "s", sessionHeader) || wrote;
    if (wrote)
        dirty = false;
    return wrote;
}

bool EventBlock::LoadBlock(const std::string& name, char* buffer, size_t bufferSize)
{
    blockName = name;
    if (buffer == nullptr || bufferSize == 0)
        return false;
    const fs::path dir = fs::path(folder) / name;
    bool loaded = false;
    std::ifstream e(dir / "e", std::ios::binary);
    if (e)
    {
        events.clear();
        std::string carry;
        bool any = false;
        // The last read is usually short and sets the fail state, so gcount decides whether there
        // are still bytes to handle.
        while (e.read(buffer, static_cast<std::streamsize>(bufferSize)) || e.gcount() > 0)
        {
            any = true;
            // A line may be split between two reads. With a buffer of 4 bytes, "ab\ncd\n" arrives
            // as "ab\nc" and "d\n": the first read yields ab and carries c over, the second
            // completes cd.
            carry.append(buffer, static_cast<size_t>(e.gcount()));
            const size_t last = carry.rfind('\n');
            if (last == std::string::npos)
                continue;
            for (CloudEventPtr& ev : ParseEvents(carry.data(), last + 1))
                events.push_back(std::move(ev));
            carry.erase(0, last + 1);
        }
        loaded = any;
    }
    std::ifstream s(dir / "s", std::ios::binary);
    if (s)
    {
        std::string header((std::istreambuf_iterator<char>(s)), std::istreambuf_iterator<char>());
        if (!header.empty())
        {
            sessionHeader = header;
            loaded = true;
        }
    }
    if (loaded)
        dirty = false;
    return loaded;
}

// Success means that the folder no longer exists, so one that was already gone counts as deleted.
// The flags are cleared first so that they describe this call alone.
bool EventBlock::DeleteBlock(const std::string& name)
{
    folderLocked = eDeleted = eLocked = sDeleted = sLocked = false;
    const fs::path dir = fs::path(folder) / name;
    std::error_code ec;
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        fs::remove_all(dir, ec);
        if (!fs::exists(dir, ec))
            return true;
    }
    if (fs::exists(dir, ec))
    {
        folderLocked = IsFileLocked(dir.c_str());
        // Deleted is also set for a file that was not there. The lock is tested after a failed
        // removal, and then the removal is tried once more.
        auto removeFile = [&ec](const fs::path& file, bool& deleted, bool& locked) {
            locked = false;
            if (!fs::exists(file, ec) || fs::remove(file, ec))
            {
                deleted = true;
                return;
            }
            locked = IsFileLocked(file.c_str());
            deleted = fs::remove(file, ec);
        };
        removeFile(dir / "e", eDeleted, eLocked);
        removeFile(dir / "s", sDeleted, sLocked);
    }
    // The files may have gone one by one above, so the folder gets a last try.
    fs::remove_all(dir, ec);
    return !fs::exists(dir, ec);
}

void EventBlock::CreateDeleteMarker(const std::string& name)
{
    WriteWhole(fs::path(folder) / name / "d", std::string());
}

bool EventBlock::HasDeleteMarker(const std::string& name) const
{
    std::error_code ec;
    return fs::exists(fs::path(folder) / name / "d", ec);
}

void EventBlock::RemoveFirst(size_t n)
{
    if (events.empty())
        return;
    // The count is cut to what is there: asking for 20 of 3 events removes 3.
    events.erase(events.begin(), events.begin() + static_cast<ptrdiff_t>(std::min(n, events.size())));
    dirty = true;
}
} // namespace Cloud
