/*
 * Keeps the description of a type's fields as a flat array of nodes in depth-first order, where
 * the level of a node and its place in the array give its parent, children and siblings. Cursors
 * hold an index into that array and find relatives by scanning levels. Names are offsets, either
 * into a fixed table shared by all trees or into the tree's own string buffer, with the top bit
 * choosing between them. A tree is filled node by node or read from one of two stored forms, a
 * flat blob or a nested recursive one, and two trees are compared by walking both in step.
 */
#include "Runtime/Serialization/TypeTree.h"

#include <cstring>
#include <unordered_map>

#include "Runtime/Serialization/SerializationLog.h"
#include "Runtime/Serialization/SerializeTraits.h"

// ---------------------------------------------------------------------------------------------
// Common strings. The offsets of these texts are stored in files: never reorder or edit.

namespace
{
// Each text ends in \0 and the next one starts with a letter. A text starting with an octal digit
// would be absorbed into the escape before it.
const char kCommonStrings[] =
    "AABB\0AnimationClip\0AnimationCurve\0AnimationState\0Array\0Base\0BitField\0bitset\0bool\0char\0"
    "ColorRGBA\0Component\0data\0deque\0double\0dynamic_array\0FastPropertyName\0first\0float\0Font\0"
    "GameObject\0Generic Code\0GradientNEW\0GUID\0GUIStyle\0int\0list\0long long\0map\0Matrix4x4f\0"
    "MdFour\0CodeBehaviour\0CodeScript\0m_ByteSize\0m_Curve\0m_EditorClassIdentifier\0m_EditorHideFlags\0"
    "m_Enabled\0m_ExtensionPtr\0m_GameObject\0m_Index\0m_IsArray\0m_IsStatic\0m_MetaFlag\0m_Name\0"
    "m_ObjectHideFlags\0m_PrefabInternal\0m_PrefabParentObject\0m_Script\0m_StaticEditorFlags\0m_Type\0"
    "m_Version\0Object\0pair\0PPtr<Component>\0PPtr<GameObject>\0PPtr<Material>\0PPtr<CodeBehaviour>\0"
    "PPtr<CodeScript>\0PPtr<Object>\0PPtr<Prefab>\0PPtr<Sprite>\0PPtr<TextAsset>\0PPtr<Texture>\0"
    "PPtr<Texture2D>\0PPtr<Transform>\0Prefab\0Quaternionf\0Rectf\0RectInt\0RectOffset\0second\0set\0"
    "short\0size\0SInt16\0SInt32\0SInt64\0SInt8\0staticvector\0string\0TextAsset\0TextMesh\0Texture\0"
    "Texture2D\0Transform\0TypelessData\0UInt16\0UInt32\0UInt64\0UInt8\0unsigned int\0"
    "unsigned long long\0unsigned short\0vector\0Vector2f\0Vector3f\0Vector4f\0m_ScriptingClassIdentifier\0";
// The literal's own terminator is the table's closing NUL.
static_assert(sizeof(kCommonStrings) == 1043, "common-strings table is part of the file format");

// As a bit pattern this also has the common-string bit set, so callers must compare against it
// before combining a result with that bit.
const int32_t kNoOffset = -1;
}

const char* GetCommonStringsBuffer() { return kCommonStrings; }
size_t GetCommonStringsBufferSize() { return sizeof(kCommonStrings); }

// Every object name and type-tree string is looked up here, so the table gets an index once.
int32_t FindCommonStringOffset(std::string_view text)
{
    // Built on the first call, with initialization guarded by the language. The keys are views
    // into kCommonStrings, which lives for the whole program, so no text is copied.
    static const std::unordered_map<std::string_view, int32_t> s_Index = [] {
        std::unordered_map<std::string_view, int32_t> index;
        size_t pos = 0;
        // Stops before the literal's own terminator at 1042, so "" is never indexed as a common
        // string. From "AABB" at 0, the step of 4 + 1 leads to "AnimationClip" at 5.
        while (pos < sizeof(kCommonStrings) - 1)
        {
            const char* s = kCommonStrings + pos;
            const size_t len = strlen(s);
            index.emplace(std::string_view(s, len), int32_t(pos)); // the first of equal texts wins
            pos += len + 1;
        }
        return index;
    }();
    auto it = s_Index.find(text);
    return it == s_Index.end() ? kNoOffset : it->second;
}

int32_t FindCommonStringOffset(const char* text) { return FindCommonStringOffset(std::string_view(text)); }

// ---------------------------------------------------------------------------------------------
// Cursor

const TypeTreeNode& TypeTreeCursor::GetNode() const { return m_Tree->GetNode(m_Index); }
const char* TypeTreeCursor::GetName() const { return m_Tree->GetString(GetNode().m_NameStrOffset); }
const char* TypeTreeCursor::GetTypeName() const { return m_Tree->GetString(GetNode().m_TypeStrOffset); }
int32_t TypeTreeCursor::GetDataOffset() const { return m_Tree->GetNodeDataOffset(m_Index); }

// In depth-first order a child can only follow its parent directly, so one look at the next node
// is enough: one level deeper is the first child, anything else means there is none.
TypeTreeCursor TypeTreeCursor::FirstChild() const
{
    size_t next = size_t(m_Index) + 1;
    if (next < m_Tree->GetNodeCount() && m_Tree->GetNode(int32_t(next)).m_Level == GetNode().m_Level + 1)
        return TypeTreeCursor(m_Tree, int32_t(next));
    return TypeTreeCursor();
}

// Skips deeper nodes, which belong to this node's subtree. The first node at the same level is the
// sibling, and a shallower one ends the parent's children. For levels 0 1 2 2 1, the node at index
// 1 finds index 4, and the node at index 3 finds nothing.
TypeTreeCursor TypeTreeCursor::NextSibling() const
{
    uint8_t level = GetNode().m_Level;
    for (size_t i = size_t(m_Index) + 1; i < m_Tree->GetNodeCount(); ++i)
    {
        uint8_t l = m_Tree->GetNode(int32_t(i)).m_Level;
        if (l <= level)
            return l == level ? TypeTreeCursor(m_Tree, int32_t(i)) : TypeTreeCursor();
    }
    return TypeTreeCursor();
}

// The nearest earlier node that is one level shallower is the parent. The root has level 0, which
// no node's level plus one can equal, so it gets an invalid cursor.
TypeTreeCursor TypeTreeCursor::Parent() const
{
    uint8_t level = GetNode().m_Level;
    for (int32_t i = m_Index - 1; i >= 0; --i)
        if (m_Tree->GetNode(i).m_Level + 1 == level)
            return TypeTreeCursor(m_Tree, i);
    return TypeTreeCursor();
}

// Follows siblings starting from this node, not from its children, and returns the node itself
// when it has no later sibling. Call it on a first child to get the last one.
TypeTreeCursor TypeTreeCursor::LastChild() const
{
    TypeTreeCursor c = *this;
    for (TypeTreeCursor n = c.NextSibling(); n.IsValid(); n = n.NextSibling())
        c = n;
    return c;
}

int32_t TypeTreeCursor::ChildCount() const
{
    int32_t n = 0;
    for (TypeTreeCursor c = FirstChild(); c.IsValid(); c = c.NextSibling())
        ++n;
    return n;
}

// ---------------------------------------------------------------------------------------------
// Tree

TypeTree::TypeTree(MemLabelId label) : m_Nodes(label), m_StringBuffer(label), m_DataOffsets(label)
{
    Reset();
}

void TypeTree::Reset()
{
    m_Nodes.clear();
    m_StringBuffer.clear();
    m_DataOffsets.clear();
    // Node 0 is the root at level 0, and ReadRecursive relies on it being there. Text offsets
    // start at 0, which reads as "" while the string buffer is empty and as its first text
    // afterwards, so a node needs both names set.
    TypeTreeNode root = {1, 0, 0, 0, 0, -1, -1, 0};
    m_Nodes.push_back(root);
}

// Appends at the end of the array, so children must be added in depth-first order: once a sibling
// follows the parent, a new child would land behind that sibling and count as its child. Growing
// the array can move the nodes, so references from GetNode do not outlive this call, while cursors
// hold an index and do.
TypeTreeCursor TypeTree::AddChildNode(const TypeTreeCursor& parent)
{
    TypeTreeNode node = {1, uint8_t(GetNode(parent.GetIndex()).m_Level + 1), 0, 0, 0, -1, -1, 0};
    m_Nodes.push_back(node);
    return TypeTreeCursor(this, int32_t(m_Nodes.size() - 1));
}

// Looks in the common table first, then scans the tree's own buffer text by text, and appends only
// what neither holds. Equal names in one tree therefore share an offset.
int32_t TypeTree::Intern(const char* text)
{
    int32_t common = FindCommonStringOffset(text);
    if (common != kNoOffset)
        return common | kTypeTreeCommonStringBit;
    size_t pos = 0;
    while (pos < m_StringBuffer.size())
    {
        const char* s = m_StringBuffer.data() + pos;
        // The scan is bounded by the buffer's end, and strcmp runs only once a NUL was found
        // inside it.
        size_t len = strnlen(s, m_StringBuffer.size() - pos);
        if (pos + len < m_StringBuffer.size() && strcmp(s, text) == 0)
            return int32_t(pos);
        pos += len + 1;
    }
    // The offset is taken before appending and the NUL is copied too. The text must not point into
    // m_StringBuffer, which may move as it grows.
    int32_t offset = int32_t(m_StringBuffer.size());
    size_t len = strlen(text);
    for (size_t i = 0; i <= len; ++i)
        m_StringBuffer.push_back(text[i]);
    return offset;
}

void TypeTree::SetNodeTypeName(int32_t index, const char* text) { GetNode(index).m_TypeStrOffset = Intern(text); }
void TypeTree::SetNodeName(int32_t index, const char* text) { GetNode(index).m_NameStrOffset = Intern(text); }

// The offsets array grows only when one is set. Skipped nodes get -1, the same answer
// GetNodeDataOffset gives for nodes past its end.
void TypeTree::SetNodeDataOffset(int32_t index, int32_t offset)
{
    if (m_DataOffsets.size() <= size_t(index))
        m_DataOffsets.resize_initialized(size_t(index) + 1, -1);
    m_DataOffsets[size_t(index)] = offset;
}

int32_t TypeTree::GetNodeDataOffset(int32_t index) const
{
    return size_t(index) < m_DataOffsets.size() ? m_DataOffsets[size_t(index)] : -1;
}

const char* TypeTree::GetString(int32_t offset) const
{
    // An offset of 0x800000DE has the top bit set, and the remaining 222 is the place of "int" in
    // the common table. Offsets read from files can have any value, so both branches check the
    // range and give "" outside it.
    if (offset & kTypeTreeCommonStringBit)
    {
        uint32_t o = uint32_t(offset) & 0x7FFFFFFFu;
        return o < sizeof(kCommonStrings) ? kCommonStrings + o : "";
    }
    // The buffer always ends with a NUL (ReadBlob guarantees it for stored buffers).
    return size_t(offset) < m_StringBuffer.size() ? m_StringBuffer.data() + offset : "";
}

// ---------------------------------------------------------------------------------------------
// Stored forms

namespace
{
// On too little data it returns false without moving the cursor or touching the result. The caller
// must keep data at or before end, since the difference is taken as unsigned. memcpy is used
// because stored values need not be aligned.
template<class T>
bool ReadValue(const uint8_t*& data, const uint8_t* end, bool swap, T& out)
{
    if (size_t(end - data) < sizeof(T))
        return false;
    memcpy(&out, data, sizeof(T));
    data += sizeof(T);
    if (swap)
        SwapEndianBytes(out);
    return true;
}

// Returns a pointer into the input, not a copy, so the text is valid only as long as the input
// buffer. A text without a NUL before the end is refused.
bool ReadText(const uint8_t*& data, const uint8_t* end, const char*& out)
{
    if (data == end)
        return false;
    const void* nul = memchr(data, 0, size_t(end - data));
    if (nul == nullptr)
        return false;
    out = reinterpret_cast<const char*>(data);
    data = static_cast<const uint8_t*>(nul) + 1;
    return true;
}

template<class T>
void AppendValue(dynamic_array<uint8_t>& out, T value, bool swap)
{
    if (swap)
        SwapEndianBytes(value);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&value);
    for (size_t i = 0; i < sizeof(T); ++i)
        out.push_back(p[i]);
}

void AppendText(dynamic_array<uint8_t>& out, const char* text)
{
    for (size_t i = 0, n = strlen(text); i <= n; ++i)
        out.push_back(uint8_t(text[i]));
}

// Version 11 falls between the two blob cases and uses the recursive form, like the versions below
// 10.
bool UsesBlobForm(int32_t fileVersion) { return fileVersion == 10 || fileVersion >= 12; }
}

// On success data ends up just past the tree. On failure the blob form leaves data and tree as
// they were, while the recursive form may have advanced data and leaves a partly filled tree,
// which must not be used.
bool TypeTree::ReadFromFile(const uint8_t*& data, const uint8_t* end, int32_t fileVersion, bool swap)
{
    if (UsesBlobForm(fileVersion))
        return ReadBlob(data, end, swap);
    return ReadRecursive(data, end, fileVersion, swap);
}

bool TypeTree::ReadBlob(const uint8_t*& data, const uint8_t* end, bool swap)
{
    const uint8_t* p = data;
    uint32_t nodeCount = 0, stringSize = 0;
    if (!ReadValue(p, end, swap, nodeCount) || !ReadValue(p, end, swap, stringSize))
        return false;
    // Both counts come from the file, so the sum is made in 64 bits, where even the largest pair
    // of 32-bit counts cannot overflow. It is checked before anything is resized.
    uint64_t need = uint64_t(nodeCount) * sizeof(TypeTreeNode) + stringSize;
    // A tree without its root node could not be walked.
    if (nodeCount == 0 || need > uint64_t(end - p))
        return false;
    m_Nodes.resize_uninitialized(nodeCount);
    // Copies the records as they are, so the memory layout of TypeTreeNode must match the field
    // order and sizes WriteToFile emits. Level and array flag are single bytes and need no swap
    // below.
    memcpy(m_Nodes.data(), p, size_t(nodeCount) * sizeof(TypeTreeNode));
    p += size_t(nodeCount) * sizeof(TypeTreeNode);
    if (swap)
    {
        for (TypeTreeNode& n : m_Nodes)
        {
            SwapEndianBytes(n.m_Version);
            SwapEndianBytes(n.m_TypeStrOffset);
            SwapEndianBytes(n.m_NameStrOffset);
            SwapEndianBytes(n.m_ByteSize);
            SwapEndianBytes(n.m_Index);
            SwapEndianBytes(n.m_MetaFlag);
        }
    }
    m_StringBuffer.resize_uninitialized(stringSize);
    if (stringSize != 0)
        memcpy(m_StringBuffer.data(), p, stringSize);
    // Guarantees that every name offset inside the buffer ends at a NUL.
    if (stringSize == 0 || m_StringBuffer[stringSize - 1] != 0)
        m_StringBuffer.push_back(0);
    p += stringSize;
    // Data offsets are not part of the stored form, and old ones would describe the nodes just
    // replaced.
    m_DataOffsets.clear();
    data = p;
    return true;
}

bool TypeTree::ReadRecursive(const uint8_t*& data, const uint8_t* end, int32_t fileVersion, bool swap)
{
    Reset();
    return ReadRecursiveNode(data, end, fileVersion, swap, 0, 0);
}

// Fills the node the caller already added at index, then adds and reads each child in turn. A
// child's whole subtree is read before the next child is added, which keeps the array in
// depth-first order.
bool TypeTree::ReadRecursiveNode(const uint8_t*& data, const uint8_t* end, int32_t fileVersion, bool swap,
                                 int32_t index, int depth)
{
    enum { kMaxChildren = 5000, kMaxDepth = 50 };
    if (depth >= kMaxDepth)
    {
        SerializationReport("Fatal error while reading file. Header is invalid!", kSerializationModeError, __LINE__);
        return false;
    }
    const char* typeName;
    const char* name;
    int32_t byteSize, ignored, nodeIndex = -1, isArray, version, childCount;
    uint32_t metaFlags = 0;
    if (!ReadText(data, end, typeName) || !ReadText(data, end, name) || !ReadValue(data, end, swap, byteSize))
        return false;
    // Version 2 has one extra int here, read only to step over it. Version 3 has neither index nor
    // meta flags, so they keep -1 and 0.
    if (fileVersion == 2 && !ReadValue(data, end, swap, ignored))
        return false;
    if (fileVersion != 3 && !ReadValue(data, end, swap, nodeIndex))
        return false;
    if (!ReadValue(data, end, swap, isArray) || !ReadValue(data, end, swap, version))
        return false;
    if (fileVersion != 3 && !ReadValue(data, end, swap, metaFlags))
        return false;
    if (!ReadValue(data, end, swap, childCount))
        return false;

    // Trees are compared by type name text, so these two spellings are brought to one before they
    // are stored.
    if (strcmp(typeName, "SInt32") == 0)
        typeName = "int";
    else if (strcmp(typeName, "UInt32") == 0)
        typeName = "unsigned int";
    SetNodeTypeName(index, typeName);
    SetNodeName(index, name);
    // Use this reference only before the child loop: AddChildNode may move the nodes.
    TypeTreeNode& node = GetNode(index);
    node.m_ByteSize = byteSize;
    node.m_Index = nodeIndex;
    node.m_IsArray = uint8_t(isArray & 0xFF);
    node.m_Version = int16_t(version);
    node.m_MetaFlag = metaFlags;

    // The unsigned comparison also catches negative counts: -1 becomes 0xFFFFFFFF, far above 5000.
    if (uint32_t(childCount) > kMaxChildren)
    {
        SerializationReport("Fatal error while reading file. Header is invalid!", kSerializationModeError, __LINE__);
        return false;
    }
    for (int32_t i = 0; i < childCount; ++i)
    {
        TypeTreeCursor child = AddChildNode(TypeTreeCursor(this, index));
        if (!ReadRecursiveNode(data, end, fileVersion, swap, child.GetIndex(), depth + 1))
            return false;
    }
    return true;
}

void TypeTree::WriteToFile(dynamic_array<uint8_t>& out, int32_t fileVersion, bool swap) const
{
    if (!UsesBlobForm(fileVersion))
    {
        WriteRecursiveNode(out, Root(), fileVersion, swap);
        return;
    }
    AppendValue(out, uint32_t(m_Nodes.size()), swap);
    AppendValue(out, uint32_t(m_StringBuffer.size()), swap);
    // Written field by field so that each value can be swapped on its own; each node takes 24
    // bytes. The string buffer follows unchanged, because the offsets in the nodes index into it.
    for (const TypeTreeNode& n : m_Nodes)
    {
        AppendValue(out, n.m_Version, swap);
        out.push_back(n.m_Level);
        out.push_back(n.m_IsArray);
        AppendValue(out, n.m_TypeStrOffset, swap);
        AppendValue(out, n.m_NameStrOffset, swap);
        AppendValue(out, n.m_ByteSize, swap);
        AppendValue(out, n.m_Index, swap);
        AppendValue(out, n.m_MetaFlag, swap);
    }
    for (char c : m_StringBuffer)
        out.push_back(uint8_t(c));
}

// Spells out both names in full, since this form has no string buffer. The fields must stay in the
// order ReadRecursiveNode reads them, with the child count ahead of the children it announces.
void TypeTree::WriteRecursiveNode(dynamic_array<uint8_t>& out, TypeTreeCursor node, int32_t fileVersion, bool swap) const
{
    const TypeTreeNode& n = node.GetNode();
    AppendText(out, node.GetTypeName());
    AppendText(out, node.GetName());
    AppendValue(out, n.m_ByteSize, swap);
    if (fileVersion == 2)
        AppendValue(out, int32_t(0), swap);
    if (fileVersion != 3)
        AppendValue(out, n.m_Index, swap);
    AppendValue(out, int32_t(n.m_IsArray), swap);
    AppendValue(out, int32_t(n.m_Version), swap);
    if (fileVersion != 3)
        AppendValue(out, n.m_MetaFlag, swap);
    AppendValue(out, node.ChildCount(), swap);
    for (TypeTreeCursor c = node.FirstChild(); c.IsValid(); c = c.NextSibling())
        WriteRecursiveNode(out, c, fileVersion, swap);
}

// ---------------------------------------------------------------------------------------------
// Equality

bool IsTypeTreeNodeEqual(const TypeTreeCursor& a, const TypeTreeCursor& b)
{
    // Size, version, alignment bit and both names decide. Names are compared as text because
    // offsets depend on each tree's own buffer; index, array flag and the other meta bits are left
    // out.
    const TypeTreeNode& na = a.GetNode();
    const TypeTreeNode& nb = b.GetNode();
    if (na.m_ByteSize != nb.m_ByteSize || na.m_Version != nb.m_Version ||
        ((na.m_MetaFlag ^ nb.m_MetaFlag) & 0x4000) != 0 ||
        strcmp(a.GetName(), b.GetName()) != 0 || strcmp(a.GetTypeName(), b.GetTypeName()) != 0)
        return false;
    TypeTreeCursor ca = a.FirstChild(), cb = b.FirstChild();
    for (; ca.IsValid() && cb.IsValid(); ca = ca.NextSibling(), cb = cb.NextSibling())
        if (!IsTypeTreeNodeEqual(ca, cb))
            return false;
    // Both lists must run out together; a child left over on either side makes the trees differ.
    return !ca.IsValid() && !cb.IsValid();
}

bool IsTypeTreeEqual(const TypeTree& a, const TypeTree& b)
{
    // A tree without nodes has no root to compare, so it equals only another such tree.
    if (a.GetNodeCount() == 0 || b.GetNodeCount() == 0)
        return a.GetNodeCount() == b.GetNodeCount();
    return IsTypeTreeNodeEqual(a.Root(), b.Root());
}
