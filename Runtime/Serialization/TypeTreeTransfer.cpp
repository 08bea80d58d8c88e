/*
 * Turns the nested begin and end calls of a transfer body into tree nodes. m_Current is the open
 * node: BeginField moves down to a new child, and EndField adds the finished node's size to its
 * parent and moves back up, so the calls must pair. A size has to be set before its EndField.
 */
#include "Runtime/Serialization/TypeTreeTransfer.h"

void TypeTreeTransfer::BeginField(const char* name, const char* typeName, const void* address, uint32_t metaFlags)
{
    TypeTreeCursor node;
    if (!m_Current.IsValid())
    {
        node = m_Tree.Root();
        m_Tree.GetNode(0).m_MetaFlag = metaFlags;
    }
    else
    {
        uint32_t parentFlags = CurrentNode().m_MetaFlag;
        node = m_Tree.AddChildNode(m_Current);
        m_Tree.GetNode(node.GetIndex()).m_MetaFlag = (metaFlags | parentFlags) & ~uint32_t(kAnyChildUsesAlignBytesFlag);
    }
    int32_t index = node.GetIndex();
    m_Tree.SetNodeTypeName(index, typeName);
    m_Tree.SetNodeName(index, name);
    TypeTreeNode& n = m_Tree.GetNode(index);
    n.m_ByteSize = 0;
    // An ignored field gets -1 and leaves the counter alone, so the other nodes stay numbered
    // without gaps.
    if ((n.m_MetaFlag & kIgnoreInMetaFiles) != 0 && (m_Flags & kIgnoreDebugPropertiesForIndex) != 0)
        n.m_Index = -1;
    else
        n.m_Index = m_Index++;

    if (address != nullptr)
    {
        const uint8_t* a = static_cast<const uint8_t*>(address);
        // The top bit marks an offset into the script instance: a field 16 bytes in is stored as
        // 0x80000010. An address in neither range, such as a temporary array element, records no
        // offset.
        if (m_ObjectBase != nullptr && a >= m_ObjectBase && size_t(a - m_ObjectBase) < m_ObjectSize)
            m_Tree.SetNodeDataOffset(index, int32_t(a - m_ObjectBase));
        else if (m_ScriptBase != nullptr && a >= m_ScriptBase && size_t(a - m_ScriptBase) < m_ScriptSize)
            m_Tree.SetNodeDataOffset(index, int32_t(size_t(a - m_ScriptBase) | 0x80000000u));
    }
    m_Current = node;
}

void TypeTreeTransfer::EndField()
{
    TypeTreeCursor closed = m_Current;
    TypeTreeCursor parent = closed.Parent();
    m_Current = parent;
    if (!parent.IsValid())
        return;
    const TypeTreeNode& c = m_Tree.GetNode(closed.GetIndex());
    TypeTreeNode& p = m_Tree.GetNode(parent.GetIndex());
    // Children of 4 and 8 bytes give 12, but one child of -1 keeps the parent at -1 whatever
    // follows.
    if (c.m_ByteSize != -1 && p.m_ByteSize != -1)
        p.m_ByteSize += c.m_ByteSize;
    else
        p.m_ByteSize = -1;
    if (c.m_MetaFlag & kAnyChildUsesAlignBytesFlag)
        p.m_MetaFlag |= kAnyChildUsesAlignBytesFlag;
}

void TypeTreeTransfer::BeginArray(const char* name, const char* typeName, const void* countAddress, uint32_t metaFlags)
{
    BeginField(name, typeName, nullptr, metaFlags);
    CurrentNode().m_IsArray = 1;
    BeginField("size", "int", countAddress, 0);
    SetCurrentByteSize(4);
    EndField();
}

void TypeTreeTransfer::EndArray()
{
    // The children have summed to the count plus one element, 4 + 1 = 5 for chars, so -1 replaces
    // that before EndField passes it to the parent.
    SetCurrentByteSize(-1);
    EndField();
}

void TypeTreeTransfer::Align()
{
    if (!m_Current.IsValid())
        return;
    TypeTreeCursor first = m_Current.FirstChild();
    if (!first.IsValid())
        return;
    m_Tree.GetNode(first.LastChild().GetIndex()).m_MetaFlag |= kAlignBytesFlag;
    CurrentNode().m_MetaFlag |= kAnyChildUsesAlignBytesFlag;
}

void TypeTreeTransfer::SetVersion(int version)
{
    if (m_Current.IsValid())
        CurrentNode().m_Version = int16_t(version);
}

void TypeTreeTransfer::TransferTypeless(uint32_t* byteCount, const char* name, uint32_t metaFlags)
{
    BeginArray(name, "TypelessData", byteCount, metaFlags);
    BeginField("data", "UInt8", nullptr, metaFlags);
    SetCurrentByteSize(1);
    EndField();
    m_PendingTypeless = true;
    SetCurrentByteSize(-1);
    EndField();
    Align();
}
