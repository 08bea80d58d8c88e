// Type-tree pass: records every field step of a body as a node of a TypeTree.
#pragma once

#include "Runtime/Serialization/TransferBase.h"
#include "Runtime/Serialization/TypeTree.h"

// One object builds one tree: the first BeginField takes over node 0 instead of adding a node, so
// the tree must start as a lone root, and a second top-level field would overwrite that root.
class TypeTreeTransfer : public TransferBase
{
public:
    static constexpr bool IsReading() { return false; }
    static constexpr bool IsWriting() { return false; }
    static constexpr bool IsRemapping() { return false; }
    static constexpr bool IsSafeReading() { return false; }

    TypeTreeTransfer(TypeTree& tree, int32_t options, const void* objectBase, size_t objectSize)
        : m_Tree(tree), m_ObjectBase(static_cast<const uint8_t*>(objectBase)), m_ObjectSize(objectSize)
    {
        m_Flags = options;
    }

    // Must come before the script's fields are transferred, since BeginField works out each offset
    // as the field opens. The object's own range is tested first.
    void SetScriptClass(const void* instance, size_t size)
    {
        m_ScriptBase = static_cast<const uint8_t*>(instance);
        m_ScriptSize = size;
    }

    void BeginField(const char* name, const char* typeName, const void* address, uint32_t metaFlags);
    void EndField();
    void BeginArray(const char* name, const char* typeName, const void* countAddress, uint32_t metaFlags);
    void EndArray();
    void Align();
    void SetVersion(int version);
    void SetCurrentByteSize(int32_t size) { CurrentNode().m_ByteSize = size; }
    // A type marks its own node (and the children it adds after this call inherit the flags).
    void AddMetaFlag(uint32_t flags) { CurrentNode().m_MetaFlag |= flags; }
    TypeTreeCursor GetCurrent() const { return m_Current; }

    template<class T>
    void Transfer(T& data, const char* name, uint32_t metaFlags = 0)
    {
        if constexpr (kIsBasicSerializeType<T>)
        {
            BeginField(name, BasicTypeName<T>(), &data, metaFlags);
            SetCurrentByteSize(int32_t(sizeof(T)));
            EndField();
        }
        else if constexpr (kIsStringSerializeType<T>)
        {
            BeginField(name, "string", &data, metaFlags);
            // A string gives four nodes: itself, its Array, the count and one char. Align runs
            // after EndArray, when the string is the open node again.
            BeginArray("Array", "Array", nullptr, 0);
            char c = 0;
            Transfer(c, "data");
            EndArray();
            Align();
            EndField();
        }
        else if constexpr (kIsMapSerializeType<T> || kIsArraySerializeType<T>)
        {
            typedef ContainerElement<T> Element;
            BeginField(name, SerializeTypeName(data), &data, metaFlags);
            BeginArray("Array", "Array", nullptr, 0);
            // One default element stands for all, so an empty container still yields its element
            // layout. It lies outside the object, so its nodes get no data offset.
            Element prototype{};
            Transfer(prototype, "data");
            EndArray();
            EndField();
        }
        else if constexpr (kIsPairSerializeType<T>)
        {
            // The size is the sum of both members without C++ padding: a 4-byte int and a 1-byte
            // char give 5.
            BeginField(name, "pair", &data, metaFlags);
            Transfer(data.first, "first");
            Transfer(data.second, "second");
            EndField();
        }
        else
        {
            // The node opens before the body runs, so the body's fields become its children, and
            // SetVersion or AddMetaFlag called there reach this node.
            BeginField(name, SerializeTypeName(data), &data, metaFlags);
            data.Transfer(*this);
            EndField();
        }
    }

    void BeginPPtr(int32_t&, PPtrIDs&) {}
    void EndPPtr(int32_t&, const PPtrIDs&) {}

    // Typeless data: an array of "UInt8" with variable size, then alignment.
    void TransferTypeless(uint32_t* byteCount, const char* name, uint32_t metaFlags = 0);
    void TransferTypelessData(uint32_t, const void*) { m_PendingTypeless = false; }

private:
    // Use the reference only until the next BeginField, as adding a node may move the array.
    TypeTreeNode& CurrentNode() { return m_Tree.GetNode(m_Current.GetIndex()); }

    TypeTree& m_Tree;
    TypeTreeCursor m_Current;
    const uint8_t* m_ObjectBase;
    size_t m_ObjectSize;
    const uint8_t* m_ScriptBase = nullptr;
    size_t m_ScriptSize = 0;
    int32_t m_Index = 0;
    bool m_PendingTypeless = false;
};

// Rebuilds `tree` as the layout of any type with a transfer body.
template<class T>
void BuildTypeTreeForStruct(T& data, TypeTree& tree, int32_t options)
{
    // Without this, new children would join those of an earlier layout under node 0.
    tree.Reset();
    TypeTreeTransfer transfer(tree, options, &data, sizeof(T));
    transfer.Transfer(data, "Base");
}
