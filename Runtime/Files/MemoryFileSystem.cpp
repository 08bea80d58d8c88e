/*
 * Serves a tree of files held in memory under a path prefix. Each path is reduced to a lower-case
 * key, and an ordered map leads from the key to a node; a node without data is a directory. Open
 * wraps the node's data in a MemoryFile that takes its own reference, reads and writes go to that
 * file, and Close sets the node idle once no other open file uses the data. m_Mutex guards the map
 * and the node states, and the lookup helpers expect it to be held.
 */
#include "Runtime/Files/MemoryFileSystem.h"
#include "Runtime/Files/MemoryFile.h"
#include "Runtime/Files/Internal/FilesPath.h"

#include <cstring>
#include "Runtime/Core/Strings/PathNameUtility.h"

MemoryFileSystem::MemoryFileSystem(const char* prefix) : m_Prefix(prefix ? prefix : "")
{
    // Enumerate adds the slash after the prefix itself, so "mem:/" is stored as "mem:".
    if (!m_Prefix.empty() && m_Prefix.back() == '/')
        m_Prefix.pop_back();
    // The empty key is the root directory. It lets a lookup of the bare prefix succeed, and Delete
    // and Move refuse that key so that the root stays.
    m_Nodes[std::string()] = FilesNew<Node>(kMemFile);
}

MemoryFileSystem::~MemoryFileSystem()
{
    for (auto& kv : m_Nodes)
        FreeNode(kv.second);
}

void MemoryFileSystem::FreeNode(Node* node)
{
    // Drops only the node's own reference, so a MemoryFile that is still open keeps its bytes.
    if (node->data)
        node->data->Release(kMemFile);
    FilesDelete(kMemFile, node);
}

// With prefix "mem:", the path "mem:/Dir/A.txt/" becomes "dir/a.txt". All leading slashes go but
// just one trailing slash, and only A to Z are lowered. Map lookups have to use this form, or a
// node would not be found.
std::string MemoryFileSystem::Key(const char* path) const
{
    std::string_view p(path ? path : "");
    if (!m_Prefix.empty() && FilesStartsWith(p, m_Prefix))
        p.remove_prefix(m_Prefix.size());
    while (!p.empty() && p.front() == '/')
        p.remove_prefix(1);
    if (!p.empty() && p.back() == '/')
        p.remove_suffix(1);
    std::string key(p);
    for (char& c : key)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return key;
}

MemoryFileSystem::Node* MemoryFileSystem::FindNode(const char* path)
{
    auto it = m_Nodes.find(Key(path));
    return it == m_Nodes.end() ? nullptr : it->second;
}

// Returns an existing node whatever its kind, so the caller must check that it got a file. Parent
// directories are not created.
MemoryFileSystem::Node* MemoryFileSystem::GetOrCreateNode(const char* path, bool isDirectory)
{
    std::string key = Key(path);
    auto it = m_Nodes.find(key);
    if (it != m_Nodes.end())
        return it->second;
    Node* node = FilesNew<Node>(kMemFile);
    if (!isDirectory)
        node->data = FilesNew<MultiBlocksMemoryFileData>(kMemFile, kMemFile, 8192);
    m_Nodes[key] = node;
    return node;
}

bool MemoryFileSystem::Open(FileEntry& entry, int mode, int)
{
    MemoryFile* file = nullptr;
    {
        Mutex::AutoLock lock(m_Mutex);
        if (mode == kFileModeRead)
        {
            Node* node = FindNode(entry.Path());
            if (node == nullptr || (node->data && node->state == kNodeWriting))
                return false;
            node->state = kNodeReading;
            // A directory node reads as an empty file (the memory file makes new data).
            file = FilesNew<MemoryFile>(kMemFile, kMemFile, node->data, kFileModeRead);
        }
        else if (mode == kFileModeWrite || mode == kFileModeReadWrite || mode == kFileModeAppend)
        {
            Node* node = GetOrCreateNode(entry.Path(), false);
            if (node->data == nullptr || node->state == kNodeWriting)
                return false;
            node->state = kNodeWriting;
            file = FilesNew<MemoryFile>(kMemFile, kMemFile, node->data, mode);
            // Write starts from an empty file, ReadWrite keeps the contents and starts at 0, and
            // Append starts at the end.
            if (mode == kFileModeWrite)
                file->SetLength(0);
            else if (mode == kFileModeAppend && !file->Seek(0, kFileSeekEnd))
                file->Close();
        }
        else
            return false;
    }
    if (!file->IsValid())
    {
        FilesDelete(kMemFile, file);
        entry.lastError = kFileErrorFailed;
        return false;
    }
    entry.handler = this;
    entry.SetAdapter(this);
    entry.file = static_cast<IFile*>(file);
    return true;
}

#define OPEN_FILE(fail) IFile* f = static_cast<IFile*>(entry.file); if (f == nullptr) return fail
// These work on the open file alone, without m_Mutex or a path lookup; the MemoryFile checks the
// mode.
bool MemoryFileSystem::ReadAt(FileEntry& entry, uint64_t offset, uint64_t size, void* buffer, uint64_t* read) { OPEN_FILE(false); return f->ReadAt(offset, size, buffer, read); }
bool MemoryFileSystem::Read(FileEntry& entry, uint64_t size, void* buffer, uint64_t* read) { OPEN_FILE(false); return f->Read(size, buffer, read); }
bool MemoryFileSystem::WriteAt(FileEntry& entry, uint64_t offset, uint64_t size, const void* data, uint64_t* written) { OPEN_FILE(false); return f->WriteAt(offset, size, data, written); }
bool MemoryFileSystem::Write(FileEntry& entry, uint64_t size, const void* data, uint64_t* written) { OPEN_FILE(false); return f->Write(size, data, written); }
bool MemoryFileSystem::Seek(FileEntry& entry, int64_t offset, int origin) { OPEN_FILE(false); return f->Seek(offset, origin); }
uint64_t MemoryFileSystem::Position(FileEntry& entry) { OPEN_FILE(0); return f->Position(); }
bool MemoryFileSystem::SetLength(FileEntry& entry, uint64_t length) { OPEN_FILE(false); return f->SetLength(length); }
#undef OPEN_FILE

bool MemoryFileSystem::Close(FileEntry& entry)
{
    MemoryFile* file = static_cast<MemoryFile*>(static_cast<IFile*>(entry.file));
    if (file == nullptr)
        return false;
    MemoryFileData* data = file->Data();
    if (data)
        data->AddRef(); // keep it alive to compare with the node's reference
    FilesDelete(kMemFile, file);
    entry.lastError = kFileErrorNone;
    entry.file = nullptr;
    Mutex::AutoLock lock(m_Mutex);
    Node* node = FindNode(entry.Path());
    // Two references mean the node's and the one taken above, so no other file is open on this
    // data. With a second reader the count is 3 and the state stays. If the path now leads to a
    // node with other data, that node is left alone.
    if (node && (node->data == nullptr || (node->data == data && data->GetRefCount() == 2)))
        node->state = kNodeIdle;
    if (data)
        data->Release(kMemFile);
    return true;
}

uint64_t MemoryFileSystem::Size(FileEntry& entry)
{
    if (IFile* f = static_cast<IFile*>(entry.file))
        return f->Size();
    Mutex::AutoLock lock(m_Mutex);
    Node* node = FindNode(entry.Path());
    return node && node->data ? node->data->Size() : 0;
}

bool MemoryFileSystem::IsHandlerForPath(const char* path)
{
    return path != nullptr && !m_Prefix.empty() && FilesStartsWith(path, m_Prefix);
}

std::string MemoryFileSystem::ToAbsolute(const char* path) { return JoinPath(m_Prefix, path ? path : ""); }
bool MemoryFileSystem::IsAbsolute(const char* path) { return path != nullptr && FilesStartsWith(path, m_Prefix); }

// Doesn't check that the path exists, so an entry can be attached before its file is created.
void MemoryFileSystem::AttachEntry(FileEntry& entry)
{
    entry.handler = this;
    entry.SetAdapter(this);
}

// out is set either way; the result tells whether a node exists for the parent. It can be false
// for an existing file, as files are created without their directories.
bool MemoryFileSystem::ParentPath(const char* path, std::string& out)
{
    out = FilesPathWithoutLastComponent(path ? path : "");
    Mutex::AutoLock lock(m_Mutex);
    return FindNode(out.c_str()) != nullptr;
}

const char* MemoryFileSystem::LastPathComponent(const char* path) { return FilesLastPathComponent(path); }

bool MemoryFileSystem::IsDirectory(FileEntry& entry)
{
    Mutex::AutoLock lock(m_Mutex);
    Node* node = FindNode(entry.Path());
    return node && node->data == nullptr;
}

bool MemoryFileSystem::IsLocked(FileEntry& entry)
{
    Mutex::AutoLock lock(m_Mutex);
    Node* node = FindNode(entry.Path());
    return node && node->data && node->state == kNodeWriting;
}

bool MemoryFileSystem::CreateFile(FileEntry& entry)
{
    Mutex::AutoLock lock(m_Mutex);
    if (FindNode(entry.Path()))
        return false;
    GetOrCreateNode(entry.Path(), false);
    return true;
}

bool MemoryFileSystem::CreateDirectory(FileEntry& entry)
{
    Mutex::AutoLock lock(m_Mutex);
    if (FindNode(entry.Path()))
        return false;
    GetOrCreateNode(entry.Path(), true);
    return true;
}

bool MemoryFileSystem::Delete(FileEntry& entry, bool recursive)
{
    std::string key = Key(entry.Path());
    if (key.empty())
        return false;
    Mutex::AutoLock lock(m_Mutex);
    auto it = m_Nodes.find(key);
    if (it == m_Nodes.end())
        return false;
    if (it->second->data == nullptr)
    {
        // Contents are the keys below the directory: "d/..." but not a sibling such as "d2".
        const std::string below = key + "/";
        // Keys with the same start are neighbours in the ordered map, so the contents form one
        // range that can be erased at once.
        auto first = m_Nodes.lower_bound(below);
        auto last = first;
        while (last != m_Nodes.end() && FilesStartsWith(last->first, below))
            ++last;
        if (first != last && !recursive)
            return false;
        for (auto i = first; i != last; ++i)
            FreeNode(i->second);
        m_Nodes.erase(first, last);
    }
    FreeNode(it->second);
    m_Nodes.erase(it);
    return true;
}

bool MemoryFileSystem::Lock(FileEntry&, int)
{
    Mutex::AutoLock lock(m_Mutex);
    return false;
}

bool MemoryFileSystem::ReservedE(FileEntry&)
{
    Mutex::AutoLock lock(m_Mutex);
    return false;
}

// Hands the data reference from one node to another, so no bytes are copied. Directories are
// refused, and an existing target file is replaced unless it is being written.
bool MemoryFileSystem::Move(FileEntry& source, FileEntry& destination)
{
    std::string from = Key(source.Path());
    if (from.empty())
        return false;
    std::string to = Key(destination.Path());
    Mutex::AutoLock lock(m_Mutex);
    auto src = m_Nodes.find(from);
    if (src == m_Nodes.end() || src->second->data == nullptr)
        return false;
    auto dst = m_Nodes.find(to);
    Node* target;
    if (dst != m_Nodes.end())
    {
        target = dst->second;
        // Source and target can be the same node, for instance if the paths differ only in case;
        // releasing the target's data would then drop the source's.
        if (target->data == nullptr || target->state == kNodeWriting || target == src->second)
            return false;
        target->data->Release(kMemFile);
        target->data = nullptr;
    }
    else
    {
        target = FilesNew<Node>(kMemFile);
        m_Nodes[to] = target;
    }
    target->data = src->second->data;
    target->state = src->second->state;
    src->second->data = nullptr;
    FilesDelete(kMemFile, src->second);
    m_Nodes.erase(src);
    return true;
}

bool MemoryFileSystem::Enumerate(FileEntry& entry, dynamic_array<FileEntryInfo>& list, bool recursive, uint64_t*, uint32_t flags)
{
    // Names come back in the form asked for, with the prefix if the path had it. They are the
    // lower-case keys, not the spelling used at creation.
    const bool withPrefix = IsAbsolute(entry.Path());
    std::string key = Key(entry.Path());
    Mutex::AutoLock lock(m_Mutex);
    auto it = key.empty() ? m_Nodes.begin() : m_Nodes.find(key);
    if (it == m_Nodes.end())
        return false;
    const std::string below = key.empty() ? std::string() : key + "/";
    const size_t childStart = below.size();
    // Starts behind the directory's own node, which for the root is the first key.
    for (++it; it != m_Nodes.end(); ++it)
    {
        const std::string& k = it->first;
        // For directory "d", "d.x" is skipped, "d/a" is listed and "d2" ends the loop, as '2'
        // sorts after '/'.
        if (!below.empty() && !FilesStartsWith(k, below))
        {
            if (k.compare(0, key.size(), key) == 0 && k.size() > key.size() && (unsigned char)k[key.size()] < '/')
                continue; // keys such as "d.x" sort between "d" and "d/"
            break;
        }
        // For directory "d", "d/a" is a direct child, while "d/a/b" has a further slash and is
        // left out.
        if (!recursive && k.find('/', childStart) != std::string::npos)
            continue;
        AppendNodeEntryInfo(list, withPrefix ? m_Prefix + "/" + k : k, it->second->data == nullptr, flags);
    }
    return true;
}

// Files and directories both count, and so does the root.
bool MemoryFileSystem::Exists(FileEntry& entry)
{
    Mutex::AutoLock lock(m_Mutex);
    return FindNode(entry.Path()) != nullptr;
}
