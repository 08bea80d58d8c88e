// Generated procedural outputs kept on disk: one folder per material (named from its hash), one
// LZ4-compressed file per output, and a list file naming the folder's files.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class Cache;

namespace Procedural
{
// An image as the generator delivers it: the whole mip chain in one buffer.
struct GeneratedImage
{
    std::vector<uint8_t> pixels;
    uint16_t width = 0, height = 0;
    uint8_t format = 0;       // generator format code
    uint8_t secondFormat = 0; // kept as delivered
    uint8_t mipCount = 0;     // 0: the full chain
};

// What the cache needs of one output.
struct CachedOutput
{
    int32_t texture = 0;       // instance id; 0 for none
    uint32_t packageUid = 0;
    int32_t textureFormat = 4; // engine format of the output texture
    int32_t textureState = 0;  // 3 and 4: the texture already holds pixels
};

constexpr uint32_t kCacheFileMagic = 0xF0000D01u;

// "%d" of each hash byte, concatenated (16 to 48 digits).
std::string GetProceduralCacheFolderName(const uint8_t hash[16]);
// The material's folder inside the cache's folder, created when missing; empty without a cache or
// when it cannot be made. The name holds digits only, so the folder cannot lie outside the cache.
std::string GetProceduralCacheFolder(const Cache* cache, const uint8_t hash[16]);
std::string GetProceduralCacheFileName(uint32_t packageUid);

// Reads one file: false when it is missing, its magic or length is wrong, or (decoding) the
// block does not decompress to exactly its stated size, which must be the size of the image its
// header describes in the output's texture format.
bool ReadProceduralCacheFile(const std::string& path, const CachedOutput& output, bool decode, GeneratedImage* image);
// Writes one file (skipped, true, when it exists and the texture already holds pixels); false,
// with an error for compression and write failures, when it cannot be written whole, and quietly
// when the cache (if any) cannot make room for it. A file opened is kept out of device backups.
bool WriteProceduralCacheFile(const std::string& path, const CachedOutput& output, const GeneratedImage& image,
                              Cache* cache = nullptr);

// The folder's list of cache file paths ("__info"); empty when it cannot be read. The file is
// outside input: a line that is not a cache file of this very folder is dropped.
std::vector<std::string> ReadCacheFolderList(const std::string& folder);
bool WriteCacheFolderList(const std::string& folder, const std::vector<std::string>& paths);

// The cache of one material. Reads fail (and the failing files are dropped) unless the material
// uses the cache and its inputs were not changed; writes stop once a save has happened.
struct CacheRequest
{
    Cache* cache = nullptr; // the caching system's current cache; null for none
    uint8_t hash[16] = {};
    int loadingBehaviour = 1;
    uint32_t* materialFlags = nullptr;
    std::vector<CachedOutput> outputs;
};
// Loads every output it can into images (by texture id) and their package uids into cached;
// true only when every output with a texture was read. A folder still listing files is marked as
// used now in the cache, so eviction takes it last.
bool LoadOutputsFromCache(const CacheRequest& request, std::map<int32_t, GeneratedImage>& images, std::set<uint32_t>& cached);
// Saves the generated outputs (by texture id) that were not read from the cache.
void SaveOutputsToCache(const CacheRequest& request, const std::map<int32_t, GeneratedImage>& generated, const std::set<uint32_t>& cached);
} // namespace Procedural
