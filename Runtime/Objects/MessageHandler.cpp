/*
 * Numbers the native messages, collects handlers per class and turns them into the tables and bits
 * that dispatch reads. Control runs in a fixed order: creating the handler gives the records their
 * ids, the register functions fill tables indexed by those ids, Finalize merges in what classes
 * inherit and builds the matrix, and HandleMessage then calls through the finished tables. The
 * record list and the single handler instance are shared by all of it. Registration after Finalize
 * is silently ignored, and dispatch before it finds no classes and does nothing.
 */
#include "Runtime/Objects/MessageHandler.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Objects/ClassRegistry.h"

// =====================================================================================
// [SECTION] The message records and the global list
// =====================================================================================
#define ZAVEL_DEFINE_NATIVE_MESSAGE(var, name, kind, options, scriptClass) NativeMessage var = {name, scriptClass, -1, kind, options};
ZAVEL_NATIVE_MESSAGES(ZAVEL_DEFINE_NATIVE_MESSAGE)
#undef ZAVEL_DEFINE_NATIVE_MESSAGE

namespace
{
// The list is a local static, built on first call, so a record can be linked during static
// initialisation of another source file whatever order those initialisers run in.
std::vector<NativeMessage*>& MessageList()
{
    static std::vector<NativeMessage*> s_List = {
#define ZAVEL_LIST_NATIVE_MESSAGE(var, name, kind, options, scriptClass) &var,
        ZAVEL_NATIVE_MESSAGES(ZAVEL_LIST_NATIVE_MESSAGE)
#undef ZAVEL_LIST_NATIVE_MESSAGE
    };
    return s_List;
}
// Has to equal the number of records the list macro expands to. With a smaller value ResetForTests
// would drop built-in records; with a larger one it would append null pointers and then write
// through them.
constexpr int kBuiltinMessageCount = 71;

MessageHandler* s_Handler = nullptr;
}

namespace NativeMessageList
{
int Count() { return (int)MessageList().size(); }
NativeMessage* At(int index) { return MessageList()[(size_t)index]; }
// Keeps the pointer, so the record must outlive its place in the list. Its id is not set here but
// by the next AssignMessageIDs.
void Link(NativeMessage* message) { MessageList().push_back(message); }
void ResetForTests()
{
    // Linked records sit behind the built-in ones, so cutting the tail removes just those.
    MessageList().resize(kBuiltinMessageCount);
    for (NativeMessage* m : MessageList())
        m->id = -1;
}
}

// =====================================================================================
// [SECTION] Handler
// =====================================================================================
void MessageHandler::Create()
{
    // A repeated Create starts from empty tables: earlier registrations are lost, and pointers or
    // references to the old handler dangle.
    Destroy();
    s_Handler = new MessageHandler();
    s_Handler->AssignMessageIDs();
}

void MessageHandler::Destroy()
{
    delete s_Handler;
    s_Handler = nullptr;
}

MessageHandler* MessageHandler::Get() { return s_Handler; }

MessageHandler& GetMessageHandler()
{
    if (s_Handler == nullptr)
        MessageHandler::Create();
    return *s_Handler;
}

// Takes the records whose kDontAssignID flag matches the argument. For a repeated name the first
// record in the list stays; later ones are compared with it and each difference is reported, but
// they are not added.
std::map<std::string, NativeMessage*> MessageHandler::CollectMessagesByName(bool dontAssignIDOption)
{
    std::map<std::string, NativeMessage*> byName;
    for (NativeMessage* m : MessageList())
    {
        if (((m->options & kDontAssignID) != 0) != dontAssignIDOption)
            continue;
        auto inserted = byName.insert(std::make_pair(std::string(m->name), m));
        if (inserted.second)
            continue;
        const NativeMessage* first = inserted.first->second;
        std::string conflict = std::string("There are conflicting definitions of the message: ") + m->name +
                               ". The parameter of one message has to be the same across all definitions of that message.";
        // A missing parameter class compares as an empty string, since strcmp must not be given
        // null.
        const char* a = first->scriptParameterClass ? first->scriptParameterClass : "";
        const char* b = m->scriptParameterClass ? m->scriptParameterClass : "";
        if (first->parameterKind != m->parameterKind)
            ReportLogMessage(conflict.c_str(), 0, "", 52, kLogModeError, 0);
        if (strcmp(a, b) != 0)
            ReportLogMessage(conflict.c_str(), 0, "", 60, kLogModeError, 0);
        if (first->options != m->options)
            ReportLogMessage((std::string("There are conflicting options of the message: ") + m->name).c_str(), 0, "", 67, kLogModeError, 0);
    }
    return byName;
}

// Ids follow the map's name order, not the list order: records named B, A, B give A id 0 and both
// B records id 1.
void MessageHandler::AssignMessageIDs()
{
    std::map<std::string, NativeMessage*> byName = CollectMessagesByName(false);
    m_Messages.clear();
    m_NameToID.clear();
    m_Messages.resize(byName.size());
    int i = 0;
    for (auto& entry : byName)
    {
        m_NameToID[entry.first] = i;
        m_Messages[(size_t)i] = *entry.second;
        m_Messages[(size_t)i].id = i;
        ++i;
    }
    // Walks the whole list rather than the map, so that duplicate definitions, which the map left
    // out, get the shared id too.
    for (NativeMessage* m : MessageList())
    {
        auto it = m_NameToID.find(m->name);
        if (it != m_NameToID.end())
            m->id = it->second;
    }
    m_MessageCount = (int)m_Messages.size();
}

// The pointer goes into a vector and holds only until a call with a higher class id makes it grow.
MessageClassTable* MessageHandler::RegistrationTable(int classID)
{
    if (classID < 0 || m_Finalized)
        return nullptr;
    if (m_Registration.size() <= (size_t)classID)
        m_Registration.resize((size_t)classID + 1);
    return &m_Registration[(size_t)classID];
}

// Both vectors grow together, so an index valid for one is valid for the other. Setting id 5 first
// gives six entries, 0 to 4 without a handler. Registering the same id again replaces the handler.
void MessageHandler::SetHandler(MessageClassTable& table, int messageID, MessageHandlerFunction handler, int kind)
{
    if (messageID < 0)
        return;
    if (table.handlers.size() <= (size_t)messageID)
    {
        table.handlers.resize((size_t)messageID + 1, nullptr);
        table.kinds.resize((size_t)messageID + 1, 0);
    }
    table.handlers[(size_t)messageID] = handler;
    table.kinds[(size_t)messageID] = kind;
}

// Grows the registration table to cover every registered class; null once finalized.
static MessageClassTable* RegistrationTableFor(int classID)
{
    MessageHandler& h = GetMessageHandler();
    int highest = ClassRegistry::GetHighestRegisteredClassID();
    if (h.RegistrationTable(classID > highest ? classID : highest) == nullptr)
        return nullptr;
    return h.RegistrationTable(classID);
}

void RegisterMessageHandler(int classID, const NativeMessage& message, MessageHandlerFunction handler, int kind)
{
    // The id is read through the reference after RegistrationTableFor has created the handler if
    // need be, which is what numbers the records. A copy taken earlier could still hold -1, and
    // SetHandler would ignore it.
    if (MessageClassTable* t = RegistrationTableFor(classID))
        MessageHandler::SetHandler(*t, message.id, handler, kind);
}

void RegisterMessageForwarder(int classID, MessageHandlerFunction forwarder, MessageWillHandleFunction willHandle)
{
    if (MessageClassTable* t = RegistrationTableFor(classID))
    {
        t->scriptForwarder = forwarder;
        t->willHandle = willHandle;
    }
}

// Fills gaps only, so a class's own handler wins over an inherited one. The kind moves with its
// handler, and willHandle with its forwarder, as each pair belongs together.
void MessageHandler::InheritHandlers(MessageClassTable& derived, const MessageClassTable& ancestor)
{
    if (derived.handlers.size() < ancestor.handlers.size())
    {
        derived.handlers.resize(ancestor.handlers.size(), nullptr);
        derived.kinds.resize(ancestor.handlers.size(), 0);
    }
    for (size_t i = 0; i < ancestor.handlers.size(); ++i)
    {
        if (derived.handlers[i] == nullptr)
        {
            derived.handlers[i] = ancestor.handlers[i];
            derived.kinds[i] = ancestor.kinds[i];
        }
    }
    if (derived.scriptForwarder == nullptr)
    {
        derived.scriptForwarder = ancestor.scriptForwarder;
        derived.willHandle = ancestor.willHandle;
    }
}

bool MessageHandler::ClassHandlesMessage(const MessageClassTable& table, const NativeMessage& message)
{
    if (message.id >= 0 && (size_t)message.id < table.handlers.size() && table.handlers[(size_t)message.id])
        return true;
    return table.scriptForwarder != nullptr && (message.options & kSendToScripts) != 0;
}

// Unlike ClassHandlesMessage, this asks the receiver itself when only the forwarder could take the
// message; without a willHandle callback the answer is no. The callback gets an empty MessageData,
// not the data of a real send.
bool MessageHandler::WillClassHandleMessage(const MessageClassTable& table, void* receiver, const NativeMessage& message)
{
    if (message.id >= 0 && (size_t)message.id < table.handlers.size() && table.handlers[(size_t)message.id])
        return true;
    if (table.scriptForwarder == nullptr || (message.options & kSendToScripts) == 0 || table.willHandle == nullptr)
        return false;
    MessageData empty;
    return table.willHandle(receiver, message.id, empty);
}

void MessageHandler::Finalize()
{
    int n = ClassRegistry::GetHighestRegisteredClassID() + 1;
    if ((int)m_Registration.size() < n)
        m_Registration.resize((size_t)n);
    for (int i = 0; i < n; ++i)
    {
        if (ClassRegistry::FindClass(i) == nullptr)
            continue;
        // Goes from the nearest ancestor outwards, so the closest handler wins. Classes may be
        // visited in any order: an ancestor already merged has only gained entries from classes
        // further up. The walk ends at id 0, whose table is not inherited.
        for (int a = ClassRegistry::GetBaseClassID(i); a != 0; a = ClassRegistry::GetBaseClassID(a))
            InheritHandlers(m_Registration[(size_t)i], m_Registration[(size_t)a]);
    }
    BuildHandlesMatrix();
    // The tables have been copied by now. Finalize is meant to run once per handler, as a second
    // run would build from empty tables.
    m_Registration.clear();
    m_Finalized = true;
}

void MessageHandler::BuildHandlesMatrix()
{
    m_ClassTables = m_Registration;
    m_ClassCount = (int)m_ClassTables.size();
    m_MessageCount = (int)m_NameToID.size();
    size_t bits = (size_t)m_ClassCount * (size_t)m_MessageCount;
    // Rounds up to whole words: 213 bits take 7.
    m_HandlesMatrix.assign((bits + 31) / 32, 0);
    for (int i = 0; i < m_ClassCount; ++i)
    {
        const MessageClassTable& table = m_ClassTables[(size_t)i];
        for (int j = 0; j < m_MessageCount; ++j)
        {
            const NativeMessage& message = m_Messages[(size_t)j];
            bool handles = ClassHandlesMessage(table, message);
            // The kinds can be shorter than the message count when only the forwarder takes
            // message j; there is then no kind to compare. Kind 0 also passes unchecked.
            if (handles && (size_t)j < table.kinds.size())
            {
                int k = table.kinds[(size_t)j];
                if (k != 0 && k != message.parameterKind)
                {
                    char buffer[4096];
                    snprintf(buffer, sizeof(buffer),
                             "The message: %s in the class with classID: %d uses a parameter type that is different from the message's parameter type: %d != %d.",
                             message.name, i, k, message.parameterKind);
                    ReportLogMessage(buffer, 0, "", 150, kLogModeError, 0);
                    handles = false;
                }
            }
            if (handles)
            {
                // Bits are grouped by message, one per class. With 100 classes, message 2 and
                // class 5 give bit 205: word 6, bit 13. HasHandler and SetHandlerEnabled compute
                // the same index, so all three must change together.
                size_t bit = (size_t)j * (size_t)m_ClassCount + (size_t)i;
                m_HandlesMatrix[bit >> 5] |= 1u << (bit & 31);
            }
        }
    }
    m_BuiltMatrix = m_HandlesMatrix;
}

void MessageHandler::SetHandlerEnabled(int classID, int messageID, bool enabled)
{
    if ((unsigned)classID >= (unsigned)m_ClassCount || (unsigned)messageID >= (unsigned)m_MessageCount)
        return;
    size_t bit = (size_t)messageID * (size_t)m_ClassCount + (size_t)classID;
    uint32_t mask = 1u << (bit & 31);
    // Clears the bit, then restores it from the built matrix if enabling, so neighbouring bits in
    // the word stay as they are.
    m_HandlesMatrix[bit >> 5] = (m_HandlesMatrix[bit >> 5] & ~mask) | (enabled ? (m_BuiltMatrix[bit >> 5] & mask) : 0u);
}

// A direct handler takes precedence over the forwarder. Neither the matrix nor kSendToScripts is
// consulted here, so a class turned off by SetHandlerEnabled is skipped only if the caller tests
// HasHandler first.
void MessageHandler::HandleMessage(int classID, void* receiver, int messageID, MessageData& data)
{
    if ((unsigned)classID >= (unsigned)m_ClassCount)
        return;
    const MessageClassTable& table = m_ClassTables[(size_t)classID];
    if ((size_t)messageID < table.handlers.size() && table.handlers[(size_t)messageID])
        table.handlers[(size_t)messageID](receiver, messageID, data);
    else if (table.scriptForwarder)
        table.scriptForwarder(receiver, messageID, data);
}

bool MessageHandler::WillHandle(int classID, void* receiver, const NativeMessage& message)
{
    if ((unsigned)classID >= (unsigned)m_ClassCount)
        return false;
    return WillClassHandleMessage(m_ClassTables[(size_t)classID], receiver, message);
}

const char* MessageHandler::MessageName(int messageID) const
{
    // The unsigned cast turns a negative id into a huge one, so a single comparison rejects both
    // ends of the range.
    return (unsigned)messageID < m_Messages.size() ? m_Messages[(size_t)messageID].name : "";
}

int MessageHandler::MessageParameterKind(int messageID) const
{
    return (unsigned)messageID < m_Messages.size() ? m_Messages[(size_t)messageID].parameterKind : 0;
}

NativeMessage MessageHandler::MessageAt(int messageID) const
{
    return (unsigned)messageID < m_Messages.size() ? m_Messages[(size_t)messageID] : NativeMessage{"", nullptr, -1, 0, 0};
}
