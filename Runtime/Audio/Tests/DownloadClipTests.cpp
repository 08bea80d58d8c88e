/*
 * Tests how a clip takes its sound from a download, with a fake download whose bytes and progress
 * are set by hand. InitStream picks the audio type from the URL and ties clip and download
 * together. The stream callbacks are called directly, without a running kit, and receive the
 * download's address printed as a file name. Tests that make a clip call CleanupBeforeDelete while
 * the fake is still alive on the stack.
 */
#include "Runtime/Audio/Tests/AudioTestSupport.h"

#include <cstring>
#include <string>
#include <vector>

#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioKitResult.h"
#include "Runtime/Audio/AudioManager.h"

using namespace AudioKit;

namespace
{
// The count starts at 1 for the test's own reference. Release never deletes, because the fake is a
// local variable.
class FakeDownload : public AudioDownload
{
public:
    std::string url;
    std::vector<uint8_t> bytes;
    float progress = 0;
    AudioClip* clip = nullptr;
    int refs = 1;
    const char* GetUrl() const override { return url.c_str(); }
    // The lock pair can be empty because no test changes the bytes after handing the download
    // over.
    void LockPartialData() override {}
    void UnlockPartialData() override {}
    const uint8_t* GetPartialData() const override { return bytes.data(); }
    size_t GetPartialSize() const override { return bytes.size(); }
    float GetProgress() const override { return progress; }
    bool IsDone() const override { return progress >= 1; }
    void SetAudioClip(AudioClip* c) override { clip = c; }
    void AddRef() override { ++refs; }
    void Release() override { --refs; }
};

// A 64-bit address prints as at most 18 characters in the usual 0x form, so 32 leave room.
std::string NameOf(AudioDownload* d)
{
    char name[32];
    std::snprintf(name, sizeof(name), "%p", static_cast<void*>(d));
    return name;
}
} // namespace

TEST_F(AudioTest, DownloadURLsChooseTheAudioTypeOrAreRefused)
{
    StartAudio();
    struct Case { const char* url; bool stream; bool ok; };
    const Case cases[] = {
        {"http://x/a.MP3", false, true},
        {"http://x/a.flac", false, false},
        {"http://x/a.ogg", false, false},
        {"http://x/a.xm?x=1", true, false},
        {"http://x/a.wav", true, true},
    };
    for (const Case& c : cases)
    {
        FakeDownload d;
        d.url = c.url;
        AudioClip* clip = Make<AudioClip>();
        EXPECT_EQ(clip->InitStream(&d, c.stream, false, 0), c.ok) << c.url;
        // A refused clip must not have handed itself to the download.
        EXPECT_EQ(d.clip, c.ok ? clip : nullptr) << c.url;
        if (c.ok)
        {
            // strstr is case-sensitive and matches the first row only. That row's upper-case
            // extension shows that InitStream ignores case.
            EXPECT_EQ(clip->GetLegacyData()->audioType, std::strstr(c.url, "MP3") ? int(kAudioTypeMPEG) : int(kAudioTypeWAV));
        }
        clip->CleanupBeforeDelete();
        // Whether the URL was accepted or refused, only the test's own reference may remain.
        EXPECT_EQ(d.refs, 1) << c.url;
    }
}

TEST_F(AudioTest, DownloadStreamCallbacksWaitForDataAndReadWhatArrived)
{
    FakeDownload d;
    d.bytes.assign(5096, 7);
    const std::string name = NameOf(&d);
    unsigned size = 0;
    void* handle = nullptr;
    // No progress yet: no size estimate (it used to divide by zero).
    EXPECT_EQ(AudioClip::StreamFileOpen(name.c_str(), 0, &size, &handle, nullptr), FMOD_ERR_NOTREADY);
    d.progress = 0.5f;
    ASSERT_EQ(AudioClip::StreamFileOpen(name.c_str(), 0, &size, &handle, nullptr), FMOD_OK);
    // The size is estimated from what has arrived: 5096 bytes at progress 0.5 give 10192.
    EXPECT_EQ(size, 10192u);
    EXPECT_EQ(AudioClip::StreamFileSeek(handle, 4096, nullptr), FMOD_OK);
    std::vector<uint8_t> buffer(4096);
    unsigned read = 0;
    // From 4096 only 1000 of the 5096 bytes are left, so the short read returns them together with
    // the end-of-file result.
    EXPECT_EQ(AudioClip::StreamFileRead(handle, buffer.data(), 4096, &read, nullptr), FMOD_ERR_FILE_EOF);
    EXPECT_EQ(read, 1000u);
    // 6000 lies within the estimated size but beyond the 5096 bytes that have arrived.
    EXPECT_EQ(AudioClip::StreamFileSeek(handle, 6000, nullptr), FMOD_ERR_FILE_COULDNOTSEEK);
    EXPECT_EQ(AudioClip::StreamFileClose(handle, nullptr), FMOD_OK);
    EXPECT_EQ(AudioClip::StreamFileOpen(nullptr, 0, &size, &handle, nullptr), FMOD_ERR_INVALID_PARAM);
}

TEST_F(AudioTest, ADownloadTheKitRefusesLeavesItsResultAsTheLastError)
{
    StartAudio();
    FakeDownload d;
    d.url = "http://x/a.wav";
    d.bytes.assign(64, 0x5A); // no RIFF header
    d.progress = 1;
    AudioClip* clip = Make<AudioClip>();
    // The extension is enough for InitStream. The bad data shows only when the sound is created.
    ASSERT_TRUE(clip->InitStream(&d, false, false, 0));
    EXPECT_FALSE(clip->CreateSound().IsValid());
    EXPECT_NE(manager->GetLastError(), FMOD_OK);
    EXPECT_EQ(manager->GetLastErrorString(), KitErrorText(manager->GetLastError()));
    clip->CleanupBeforeDelete();
}
