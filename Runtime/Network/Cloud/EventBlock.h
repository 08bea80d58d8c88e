// Cloud events and the blocks they are collected in. A block lives on disk as a folder in the
// service's archive folder, named "<block id>.<8 hex digits of the session header's hash>":
//   e  the events, one per line ended by a line feed: the data, or "(<flags>)" + data when the
//      flags are not 0 or the data itself begins with "(" (so it can never be read as flags);
//   s  the session header, exactly;
//   d  an empty marker: the block was sent and is to be deleted.
// Event data is one line of JSON: data holding a line feed is refused when queued, since it
// would come back as several events.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Cloud
{
enum CloudServiceType : int32_t
{
    UnknownType = 0,
    Analytics = 1,
    EditorAnalytics = 2,
};
const char* ServiceTypeName(int32_t type);

enum CloudEventFlags : int32_t
{
    FlushImmediately = 1,
    PersistImmediately = 2,
};

class EventBlockProducer;

// Shared by its holders (the queueing call, the pending add job, a block); freed with the last.
struct CloudEvent
{
    std::string data;
    uint32_t flags = 0;
    EventBlockProducer* owner = nullptr; // the producer it was queued to
};
using CloudEventPtr = std::shared_ptr<CloudEvent>;
// A new event, held (with its count) under the cloud service's memory label.
std::shared_ptr<CloudEvent> MakeCloudEvent();

class EventBlock
{
public:
    // "<id>.<hash>" for a block id and its session header.
    static std::string BlockName(uint64_t blockId, const std::string& sessionHeader);
    // One line of "e" for an event (with its line feed).
    static std::string EventLine(const CloudEvent& event);
    // Parses the text of an "e" file: complete non-empty lines become events; text after the
    // last line feed is dropped.
    static std::vector<CloudEventPtr> ParseEvents(const char* text, size_t size);

    void Add(CloudEventPtr event);
    void Reset();
    bool SaveBlock();
    // Reads the named block through the caller's buffer, `bufferSize` bytes at a time. True when
    // "e" or "s" was read.
    bool LoadBlock(const std::string& name, char* buffer, size_t bufferSize);
    bool DeleteBlock(const std::string& name);
    void CreateDeleteMarker(const std::string& name);
    bool HasDeleteMarker(const std::string& name) const;
    void RemoveFirst(size_t n);

    std::string folder;
    std::string blockName;
    EventBlockProducer* owner = nullptr;
    std::string sessionHeader;
    std::vector<CloudEventPtr> events;
    bool inUse = false;
    bool dirty = false;
    bool taken = false;
    bool timerArmed = false;
    bool timerExpired = false;
    bool unsaved = false; // flushed but its save failed: kept to save again, not reset
    uint64_t blockId = 0;
    uint16_t index = 0;
    uint32_t creationTime = 0;
    uint16_t counter = 0;
    // What the last DeleteBlock found, for the dispatcher's delete-failure report.
    bool folderLocked = false;
    bool eDeleted = false;
    bool eLocked = false;
    bool sDeleted = false;
    bool sLocked = false;

private:
    void AssignId();
};
} // namespace Cloud
