// Type trees: the serialized layout of one class as the type-tree pass saw it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include <iterator>  // dynamic_array::assign needs std::distance

#include "Runtime/Core/Containers/dynamic_array.h"

// 24 bytes; also the record of the blob form stored in files.
struct TypeTreeNode
{
    int16_t m_Version;
    uint8_t m_Level;
    uint8_t m_IsArray;
    int32_t m_TypeStrOffset;
    int32_t m_NameStrOffset;
    int32_t m_ByteSize;
    int32_t m_Index;
    uint32_t m_MetaFlag;
};
static_assert(sizeof(TypeTreeNode) == 24, "TypeTreeNode is a file record");

enum { kTypeTreeCommonStringBit = int32_t(0x80000000u) };

// The constant table of common strings; its offsets are stored in files.
const char* GetCommonStringsBuffer();
size_t GetCommonStringsBufferSize();  // 1043
// Offset of text in the common-strings table, or -1.
int32_t FindCommonStringOffset(const char* text);
int32_t FindCommonStringOffset(std::string_view text);

class TypeTree;

// A (tree, node index) pair; the empty cursor has no tree.
class TypeTreeCursor
{
public:
    TypeTreeCursor() {}
    TypeTreeCursor(const TypeTree* tree, int32_t index) : m_Tree(tree), m_Index(index) {}

    bool IsValid() const { return m_Tree != nullptr; }
    const TypeTree* GetTree() const { return m_Tree; }
    int32_t GetIndex() const { return m_Index; }
    const TypeTreeNode& GetNode() const;
    const char* GetName() const;
    const char* GetTypeName() const;
    int32_t GetByteSize() const { return GetNode().m_ByteSize; }
    uint32_t GetMetaFlags() const { return GetNode().m_MetaFlag; }
    bool IsArray() const { return GetNode().m_IsArray != 0; }
    int32_t GetDataOffset() const;

    TypeTreeCursor FirstChild() const;
    TypeTreeCursor NextSibling() const;
    TypeTreeCursor Parent() const;
    TypeTreeCursor LastChild() const;
    int32_t ChildCount() const;
    bool operator==(const TypeTreeCursor& o) const { return m_Tree == o.m_Tree && m_Index == o.m_Index; }

private:
    const TypeTree* m_Tree = nullptr;
    int32_t m_Index = 0;
};

class TypeTree
{
public:
    explicit TypeTree(MemLabelId label = kMemTypeTree);

    // Back to a lone root node.
    void Reset();
    TypeTreeCursor Root() const { return TypeTreeCursor(this, 0); }
    TypeTreeCursor AddChildNode(const TypeTreeCursor& parent);
    TypeTreeNode& GetNode(int32_t index) { return m_Nodes[size_t(index)]; }
    const TypeTreeNode& GetNode(int32_t index) const { return m_Nodes[size_t(index)]; }
    size_t GetNodeCount() const { return m_Nodes.size(); }
    void SetNodeTypeName(int32_t index, const char* text);
    void SetNodeName(int32_t index, const char* text);
    void SetNodeDataOffset(int32_t index, int32_t offset);
    int32_t GetNodeDataOffset(int32_t index) const;
    // Text behind a name offset; "" for an offset outside both tables.
    const char* GetString(int32_t offset) const;
    const dynamic_array<char>& GetStringBuffer() const { return m_StringBuffer; }
    const dynamic_array<TypeTreeNode>& GetNodes() const { return m_Nodes; }

    // Reads the stored form for the file version; data is the item's first byte, end the end of
    // the metadata; on success data moves past the tree. A failure leaves a tree to discard.
    bool ReadFromFile(const uint8_t*& data, const uint8_t* end, int32_t fileVersion, bool swap);
    bool ReadBlob(const uint8_t*& data, const uint8_t* end, bool swap);
    bool ReadRecursive(const uint8_t*& data, const uint8_t* end, int32_t fileVersion, bool swap);

    // Appends the stored form (blob for versions 10 and 12 and above, else recursive).
    void WriteToFile(dynamic_array<uint8_t>& out, int32_t fileVersion, bool swap) const;

private:
    int32_t Intern(const char* text);
    bool ReadRecursiveNode(const uint8_t*& data, const uint8_t* end, int32_t fileVersion, bool swap, int32_t parent, int depth);
    void WriteRecursiveNode(dynamic_array<uint8_t>& out, TypeTreeCursor node, int32_t fileVersion, bool swap) const;

    dynamic_array<TypeTreeNode> m_Nodes;
    dynamic_array<char> m_StringBuffer;
    dynamic_array<int32_t> m_DataOffsets;
};

// Equal when every node pair has equal byte size, version, name, type name and align bit, and
// both child lists end together.
bool IsTypeTreeEqual(const TypeTree& a, const TypeTree& b);
bool IsTypeTreeNodeEqual(const TypeTreeCursor& a, const TypeTreeCursor& b);
