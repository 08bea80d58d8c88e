// Dispatch of native messages: per-class handler tables, inherited along the class hierarchy,
// and a class x message bit matrix so that sending to a game object is one bit test per
// component. Main thread only: handlers are registered by class initialisation callbacks,
// then MessageHandler::Finalize builds the matrix; only then may messages be dispatched.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Runtime/Objects/NativeMessages.h"

typedef void (*MessageHandlerFunction)(void* receiver, int messageID, MessageData& data);
typedef bool (*MessageWillHandleFunction)(void* receiver, int messageID, MessageData& data);

struct MessageClassTable
{
    std::vector<MessageHandlerFunction> handlers;
    std::vector<int> kinds;
    MessageHandlerFunction scriptForwarder = nullptr;
    MessageWillHandleFunction willHandle = nullptr;
};

class MessageHandler
{
public:
    static void Create();
    static void Destroy();
    static MessageHandler* Get();

    void AssignMessageIDs();
    static std::map<std::string, NativeMessage*> CollectMessagesByName(bool dontAssignIDOption);
    void Finalize();

    static void SetHandler(MessageClassTable& table, int messageID, MessageHandlerFunction handler, int kind);
    static void InheritHandlers(MessageClassTable& derived, const MessageClassTable& ancestor);
    static bool ClassHandlesMessage(const MessageClassTable& table, const NativeMessage& message);
    static bool WillClassHandleMessage(const MessageClassTable& table, void* receiver, const NativeMessage& message);

    bool HasHandler(int classID, int messageID) const
    {
        if ((unsigned)classID >= (unsigned)m_ClassCount || (unsigned)messageID >= (unsigned)m_MessageCount)
            return false;
        uint32_t bit = (uint32_t)messageID * (uint32_t)m_ClassCount + (uint32_t)classID;
        return (m_HandlesMatrix[bit >> 5] >> (bit & 31)) & 1;
    }
    // Turns a class's bit for a message off, or back to what the handler tables give, so that
    // dispatch skips the class for a while without a test per message. Turning it on never adds
    // a handler the class does not have.
    void SetHandlerEnabled(int classID, int messageID, bool enabled);
    void HandleMessage(int classID, void* receiver, int messageID, MessageData& data);
    bool WillHandle(int classID, void* receiver, const NativeMessage& message);

    const char* MessageName(int messageID) const;
    int MessageParameterKind(int messageID) const;
    NativeMessage MessageAt(int messageID) const;
    int GetMessageCount() const { return m_MessageCount; }
    int GetClassCount() const { return m_ClassCount; }
    bool IsFinalized() const { return m_Finalized; }

    // Used by RegisterMessageHandler / RegisterMessageForwarder before Finalize.
    MessageClassTable* RegistrationTable(int classID);

private:
    void BuildHandlesMatrix();

    std::vector<uint32_t> m_HandlesMatrix;
    std::vector<uint32_t> m_BuiltMatrix; // as the tables give it, for SetHandlerEnabled
    std::vector<MessageClassTable> m_ClassTables;
    std::vector<MessageClassTable> m_Registration;
    int m_ClassCount = 0;
    int m_MessageCount = 0;
    std::vector<NativeMessage> m_Messages;
    std::map<std::string, int> m_NameToID;
    bool m_Finalized = false;
};

MessageHandler& GetMessageHandler();
void RegisterMessageHandler(int classID, const NativeMessage& message, MessageHandlerFunction handler, int kind);
void RegisterMessageForwarder(int classID, MessageHandlerFunction forwarder, MessageWillHandleFunction willHandle);
