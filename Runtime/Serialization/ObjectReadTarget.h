// The serialized-file reader's view of an engine object: every step goes through the object's
// virtual transfer entry points, so any registered class can be read from a file.
#pragma once

#include "Runtime/Serialization/SerializedFile.h"

class Object;

class ObjectReadTarget : public SerializedObjectReadTarget
{
public:
    explicit ObjectReadTarget(Object& object) : m_Object(object) {}
    int GetClassID() const override;
    const char* GetClassName() const override;
    MemLabelId GetMemoryLabel() const override;
    void BuildTypeTree(TypeTree& tree, int32_t options) override;
    void TransferRead(StreamReadTransfer& transfer) override;
    void TransferReadSwapped(SwappedStreamReadTransfer& transfer) override;
    void TransferSafeRead(SafeReadTransfer& transfer) override;
    void SetDefaultValues() override;
    void SetPersistent(bool persistent) override;
    void SetAllHideFlags() override;
    std::string GetScriptFullClassName() const override;

private:
    Object& m_Object;
};

// The layout of an engine object as its type-tree entry point describes it.
void BuildTypeTreeForObject(Object& object, TypeTree& tree, int32_t options);
