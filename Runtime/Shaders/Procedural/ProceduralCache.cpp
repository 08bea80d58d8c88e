/*
 * Keeps a material's generated images on disk so that a later load can skip generating them.
 * Loading tries each output that has a texture and records the package uids it got; saving takes
 * that same set and writes only the remaining images. Both find the folder from the material's
 * hash, start from its "__info" list, and drop a file that failed from disk and list alike,
 * removing the folder once the list is empty. The loading behaviour and the material's flag word
 * decide whether either does anything.
 */
#include "Runtime/Shaders/Procedural/ProceduralCache.h"

#include <lz4.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Files/FileAccessor.h"
#include "Runtime/Files/FileSystemHandler.h"
#include "Runtime/Loading/CacheFiles.h"
#include "Runtime/Loading/CachingManager.h"
#include "Runtime/Shaders/Procedural/ProceduralInputs.h"
#include "Runtime/Shaders/Procedural/SubstanceSystem.h"
#include "Runtime/Textures/TextureFormat.h"

namespace fs = std::filesystem;

namespace Procedural
{
namespace
{
// Layout, low byte first: magic at 0, width at 4, height at 6, the two format codes at 8 and 9,
// mip count at 10, a zero at 11, compressed size at 12, image size at 16. The LZ4 block starts at
// 20. Reader and writer both spell these offsets out, so change them together.
constexpr size_t kHeaderSize = 20;
// No generated image is larger than this; a header asking for more is not believed.
constexpr uint32_t kMaxImageBytes = 256u << 20;

uint32_t ReadU32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void WriteU32(std::vector<uint8_t>& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}

// Bytes of the image a header describes, in the output's texture format.
uint32_t ImageBytes(int width, int height, int mipCount, int textureFormat)
{
    // A stored count of 0 means the full chain, so the levels are worked out from the dimensions
    // down to 1.
    const int levels = mipCount != 0 ? mipCount : Textures::CalculateMipMapCount(width, height, 1);
    return Textures::ComputeMipChainSize(width, height, textureFormat, levels);
}

std::string Join(const std::string& folder, const std::string& name) { return folder + "/" + name; }
} // namespace

std::string GetProceduralCacheFolderName(const uint8_t hash[16])
{
    std::string name;
    // Bytes are printed without padding or separator: 7, 0, 255 add "70255".
    for (int i = 0; i < 16; ++i)
        name += std::to_string(int(hash[i]));
    return name;
}

std::string GetProceduralCacheFileName(uint32_t packageUid) { return std::to_string(packageUid) + ".cache"; }

std::string GetProceduralCacheFolder(const Cache* cache, const uint8_t hash[16])
{
    const std::string root = cache != nullptr ? cache->GetFolder() : std::string();
    if (root.empty())
        return std::string();
    const std::string folder = Join(root, GetProceduralCacheFolderName(hash));
    std::error_code ec;
    fs::create_directories(folder, ec);
    // create_directories returns false for a folder that already exists, so the result is judged
    // by whether the directory is there now.
    return fs::is_directory(folder, ec) ? folder : std::string();
}

bool ReadProceduralCacheFile(const std::string& path, const CachedOutput& output, bool decode, GeneratedImage* image)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The size test comes first: it is what makes the fixed-offset header reads below stay inside
    // the buffer.
    if (file.size() < kHeaderSize || ReadU32(file.data()) != kCacheFileMagic)
        return false;
    // A 120-byte file must state a block of exactly 100 bytes, so a truncated or extended file is
    // refused. The sum is done in 64 bits because a stated size near 2^32 could otherwise wrap
    // round to a match.
    const uint32_t compressed = ReadU32(file.data() + 12);
    if (uint64_t(compressed) + kHeaderSize != file.size())
        return false;
    // Without decoding, only magic and length have been checked, and image is left untouched.
    if (!decode)
        return true;
    const uint32_t size = ReadU32(file.data() + 16);
    GeneratedImage result;
    std::memcpy(&result.width, file.data() + 4, 2);
    std::memcpy(&result.height, file.data() + 6, 2);
    result.format = file[8];
    result.secondFormat = file[9];
    result.mipCount = file[10];
    // The block must fill exactly the image the header describes: a texture upload reads that
    // many bytes from the buffer.
    if (compressed == 0 || size == 0 || size > kMaxImageBytes ||
        size != ImageBytes(result.width, result.height, result.mipCount, output.textureFormat))
        return false;
    // LZ4 writes straight into this buffer, so it has to be sized before the call.
    if (!SubstanceSystem::OnMalloc(result.pixels, size))
        return false;
    const int produced = LZ4_decompress_safe(reinterpret_cast<const char*>(file.data() + kHeaderSize),
                                             reinterpret_cast<char*>(result.pixels.data()), int(compressed), int(size));
    // LZ4 returns a negative number for a malformed block and a smaller one for a block that ends
    // early; both are refused.
    if (produced != int(size))
        return false;
    // Assigned only after every check has passed, so a failed read leaves the caller's image as it
    // was.
    if (image != nullptr)
        *image = std::move(result);
    return true;
}

bool WriteProceduralCacheFile(const std::string& path, const CachedOutput& output, const GeneratedImage& image, Cache* cache)
{
    std::error_code ec;
    if (fs::exists(path, ec) && (output.textureState == 3 || output.textureState == 4))
        return true;
    // Only this many bytes are compressed, and surplus bytes in the buffer are not stored. A
    // buffer shorter than the image is refused, since the compressor would read past its end.
    const uint32_t size = ImageBytes(image.width, image.height, image.mipCount, output.textureFormat);
    if (size == 0 || size > image.pixels.size())
    {
        ErrorString("Error while writing compressed cache data");
        return false;
    }
    // Opening truncates, so from here on a failure leaves an incomplete file behind.
    // SaveOutputsToCache deletes it when this returns false.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        return false;
    // Whatever happens next, the file is closed and kept out of device backups: it can be made
    // again from the material.
    struct ExcludeFromBackup
    {
        std::ofstream& out;
        const std::string& path;
        ~ExcludeFromBackup()
        {
            out.close();
            SetFileFlags(path.c_str(), kFileFlagExcludeFromBackup, kFileFlagExcludeFromBackup);
        }
    } excludeFromBackup{out, path};
    // LZ4 gives 0 for an input above its size limit. With a positive bound as capacity,
    // compression cannot run out of room.
    const int bound = LZ4_compressBound(int(size));
    std::vector<uint8_t> block(size_t(std::max(bound, 0)));
    if (bound <= 0)
    {
        ErrorStringMsg("Could not allocate %d bytes for cache data compression", bound);
        return false;
    }
    const int compressed = LZ4_compress_default(reinterpret_cast<const char*>(image.pixels.data()), reinterpret_cast<char*>(block.data()),
                                                int(size), bound);
    if (compressed <= 0)
    {
        ErrorString("LZ4 compression failure during cache data compression");
        return false;
    }
    // Room can be asked for only now that the compressed size is known: a 1000-byte block asks for
    // 1020 with its header.
    if (cache != nullptr && !cache->FreeSpace(int64_t(compressed) + int64_t(kHeaderSize)))
        return false;
    std::vector<uint8_t> header;
    WriteU32(header, kCacheFileMagic);
    header.push_back(uint8_t(image.width)), header.push_back(uint8_t(image.width >> 8));
    header.push_back(uint8_t(image.height)), header.push_back(uint8_t(image.height >> 8));
    header.push_back(image.format), header.push_back(image.secondFormat), header.push_back(image.mipCount), header.push_back(0);
    WriteU32(header, uint32_t(compressed));
    WriteU32(header, size);
    out.write(reinterpret_cast<const char*>(header.data()), std::streamsize(header.size()));
    out.write(reinterpret_cast<const char*>(block.data()), compressed);
    // Flushing here brings a failed write to light while the result can still be false; the close
    // in the destructor runs after the return value is set.
    out.flush();
    if (!out)
    {
        ErrorString("Error while writing compressed cache data");
        return false;
    }
    return true;
}

std::vector<std::string> ReadCacheFolderList(const std::string& folder)
{
    std::vector<std::string> paths;
    std::ifstream in(Join(folder, "__info"));
    std::string line;
    if (!in || !std::getline(in, line)) // the first line holds the time of the last write
        return paths;
    const std::string prefix = folder + "/";
    while (std::getline(in, line))
    {
        // Only "<folder>/<digits>.cache": the list never names a file elsewhere.
        if (line.size() <= prefix.size() + 6 || line.compare(0, prefix.size(), prefix) != 0 ||
            line.compare(line.size() - 6, 6, ".cache") != 0)
            continue;
        // For folder "c/12", the line "c/12/345.cache" gives "345". The length test above
        // guarantees at least one character here, which matters because all_of accepts an empty
        // name. Ten digits are enough for the largest uid, 4294967295, and a repeated line is kept
        // once.
        const std::string name = line.substr(prefix.size(), line.size() - prefix.size() - 6);
        if (name.size() <= 10 && std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
            std::find(paths.begin(), paths.end(), line) == paths.end())
            paths.push_back(line);
    }
    return paths;
}

bool WriteCacheFolderList(const std::string& folder, const std::vector<std::string>& paths)
{
    std::ofstream out(Join(folder, "__info"), std::ios::trunc);
    out << std::time(nullptr) << "\n";
    for (const std::string& p : paths)
        out << p << "\n";
    // If the file could not be opened, the writes above do nothing and this gives false.
    return bool(out.flush());
}

bool LoadOutputsFromCache(const CacheRequest& request, std::map<int32_t, GeneratedImage>& images, std::set<uint32_t>& cached)
{
    const uint32_t flags = request.materialFlags != nullptr ? *request.materialFlags : 0;
    // The folder depends on the hash alone, so once inputs have changed its files no longer match
    // the material.
    if (!UsesOutputCache(request.loadingBehaviour) || (flags & kMaterialInputsChanged))
        return false;
    const std::string folder = GetProceduralCacheFolder(request.cache, request.hash);
    if (folder.empty())
        return false;
    std::vector<std::string> list = ReadCacheFolderList(folder);
    if (list.empty())
        return false;
    bool result = true;
    for (const CachedOutput& output : request.outputs)
    {
        // An output without a texture is passed over and does not turn the result false.
        if (output.texture == 0)
            continue;
        const std::string path = Join(folder, GetProceduralCacheFileName(output.packageUid));
        GeneratedImage image;
        if (ReadProceduralCacheFile(path, output, true, &image))
        {
            cached.insert(output.packageUid);
            images[output.texture] = std::move(image);
        }
        else
        {
            // One bad file does not end the loop: the other images are still delivered, and cached
            // tells the save which outputs are missing.
            std::error_code ec;
            fs::remove(path, ec);
            std::erase(list, path);
            result = false;
        }
    }
    std::error_code ec;
    if (list.empty())
    {
        fs::remove_all(folder, ec);
        return false;
    }
    // Written even when nothing was dropped, which renews the time on its first line.
    WriteCacheFolderList(folder, list);
    if (request.cache != nullptr)
        request.cache->UpdateEntryTime(folder, GetCacheTimeNow());
    return result;
}

void SaveOutputsToCache(const CacheRequest& request, const std::map<int32_t, GeneratedImage>& generated, const std::set<uint32_t>& cached)
{
    const uint32_t flags = request.materialFlags != nullptr ? *request.materialFlags : 0;
    if (!UsesOutputCache(request.loadingBehaviour) || (flags & (kMaterialCacheWritten | kMaterialInputsChanged)))
        return;
    const std::string folder = GetProceduralCacheFolder(request.cache, request.hash);
    if (folder.empty())
        return;
    std::error_code ec;
    // Starting from the existing list keeps the files that were loaded, and so are not written
    // again, in it.
    std::vector<std::string> list = ReadCacheFolderList(folder);
    for (const auto& [texture, image] : generated)
    {
        const int32_t id = texture; // clang 14 cannot capture a structured binding
        auto output = std::find_if(request.outputs.begin(), request.outputs.end(), [id](const CachedOutput& o) { return o.texture == id; });
        if (output == request.outputs.end() || cached.count(output->packageUid) != 0)
            continue;
        const std::string path = Join(folder, GetProceduralCacheFileName(output->packageUid));
        if (WriteProceduralCacheFile(path, *output, image, request.cache))
        {
            // A rewritten or skipped file may be listed already.
            if (std::find(list.begin(), list.end(), path) == list.end())
                list.push_back(path);
        }
        else
        {
            fs::remove(path, ec);
            std::erase(list, path);
        }
    }
    if (list.empty())
    {
        fs::remove_all(folder, ec);
        return;
    }
    WriteCacheFolderList(folder, list);
    // Later saves return early from now on, until this bit is cleared.
    if (request.materialFlags != nullptr)
        *request.materialFlags |= kMaterialCacheWritten;
}
} // namespace Procedural
