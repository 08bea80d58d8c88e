/*
 * Turns a local movie file into timed BGRA frames for a player. The constructor reduces the URL to
 * a path and opens it; StartReading must then succeed before CopyNextSample yields frames. The
 * playback position does not depend on the frames read: it is computed from a movie time and clock
 * reading taken together, plus the elapsed clock time at the current rate, and SetRate and Seek
 * retake that pair. Decoding errors and pictures that end too early are kept in m_ReadError.
 */
#include "Classes/Zavel/MovieVideoSource.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "Platform/Media/MovieFile.h"

namespace
{
std::string FormatMovieCutError(double shownUntil, double stated)
{
    char text[160];
    snprintf(text, sizeof(text), "the movie's pictures end at %.2f s of its %.2f s: the file is cut or damaged", shownUntil, stated);
    return text;
}
} // namespace

MovieImage::MovieImage(size_t width, size_t height, std::vector<uint8_t> pixels)
    : m_Width(width), m_Height(height), m_Pixels(std::move(pixels))
{
    // Pads or cuts the given pixels, so the byte size is width * height * 4 whatever was passed
    // in; with no pixels the image is all zeros.
    m_Pixels.resize(width * height * 4, 0);
}

void MovieImage::Release()
{
    // fetch_sub returns the count before the subtraction, so 1 means this was the last reference.
    // The acquire-release order makes other threads' earlier use of the image happen before the
    // delete.
    if (m_References.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

std::string MoviePathFromUrl(const std::string& url)
{
    const size_t colon = url.find(':');
    // In "/a:b.mkv" the slash at 0 comes before the colon at 2, so the colon belongs to a file
    // name and the whole string is a path.
    const size_t slash = url.find('/');
    // No scheme (a colon after the first slash, or none at all): a plain path.
    if (colon == std::string::npos || (slash != std::string::npos && slash < colon))
        return url;
    std::string scheme = url.substr(0, colon);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (scheme != "file")
        return std::string();
    std::string rest = url.substr(colon + 1);
    // "file:/a/b.mkv" skips this block and keeps "/a/b.mkv" as it is.
    if (rest.compare(0, 2, "//") == 0)
    {
        rest = rest.substr(2);
        // "file://localhost/a" and "file:///a": the host part goes.
        const size_t pathStart = rest.find('/');
        if (pathStart == std::string::npos)
            return std::string();
        const std::string host = rest.substr(0, pathStart);
        if (!host.empty() && host != "localhost")
            return std::string();
        rest = rest.substr(pathStart);
    }
    // Percent escapes, as file URLs carry spaces and other bytes.
    std::string path;
    for (size_t i = 0; i < rest.size(); ++i)
    {
        // For "/a%20b", i stands at 2, the digits "20" give byte 32 (a space), and i moves on to
        // 'b'. A percent sign without two hex digits after it is kept as a plain character.
        if (rest[i] == '%' && i + 2 < rest.size() && std::isxdigit((unsigned char)rest[i + 1]) &&
            std::isxdigit((unsigned char)rest[i + 2]))
        {
            path += char(std::stoi(rest.substr(i + 1, 2), nullptr, 16));
            i += 2;
        }
        else
            path += rest[i];
    }
    return path;
}

std::string MovieUrlFromPath(const std::string& pathOrUrl)
{
    // Only a plain path comes back unchanged from MoviePathFromUrl: a file URL loses its prefix
    // and another scheme gives an empty string, so both are returned as given.
    if (pathOrUrl.empty() || MoviePathFromUrl(pathOrUrl) != pathOrUrl)
        return pathOrUrl;
    std::error_code ignored;
    const std::string absolute = std::filesystem::absolute(pathOrUrl, ignored).string();
    std::string url = "file://";
    static const char kHex[] = "0123456789ABCDEF";
    // The unsigned type keeps c >> 4 within 0 to 15 for bytes above 127. A space, 0x20, becomes
    // "%20".
    for (unsigned char c : absolute)
    {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~')
            url += char(c);
        else
        {
            url += '%';
            url += kHex[c >> 4];
            url += kHex[c & 15];
        }
    }
    return url;
}

MovieVideoSource::MovieVideoSource(const std::string& url, std::function<double()> clock)
    : m_Clock(std::move(clock)), m_File(std::make_unique<media::MovieFile>())
{
    if (!m_Clock)
        m_Clock = [] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        };
    m_BaseClock = m_Clock();
    m_Path = MoviePathFromUrl(url);
    // With an unsupported URL the file is never opened, so IsPlayable is false and StartReading
    // hands out this error.
    if (m_Path.empty())
        m_LoadError = "only local movie files can be played: " + url;
    else
        m_File->Open(m_Path, m_LoadError);
}

MovieVideoSource::~MovieVideoSource() = default;

bool MovieVideoSource::IsPlayable() const { return m_File->IsOpen() && m_File->HasVideo(); }

void MovieVideoSource::GetNaturalSize(double& width, double& height) const
{
    width = m_File->GetWidth();
    height = m_File->GetHeight();
}

double MovieVideoSource::DurationSeconds() const { return double(m_File->GetDurationMicros()) / 1e6; }

MediaTime MovieVideoSource::GetDuration() const { return MediaTime::Make(m_File->GetDurationMicros(), 1000000); }

double MovieVideoSource::NowSeconds() const
{
    // With base time 10 s, rate 2 and 3 s passed on the clock, the position is 16 s, then held
    // within the movie's length. The inner max keeps the upper bound from falling below the lower
    // one, which std::clamp does not allow.
    const double t = m_BaseTime + (m_Rate != 0.0f ? (m_Clock() - m_BaseClock) * m_Rate : 0.0);
    return std::clamp(t, 0.0, std::max(DurationSeconds(), 0.0));
}

MediaTime MovieVideoSource::GetCurrentTime() const
{
    return MediaTime::Make(int64_t(std::llround(NowSeconds() * 1e6)), 1000000);
}

void MovieVideoSource::SetRate(float rate)
{
    // The position must be taken while the old rate and clock reading still stand; changing either
    // first would rescale the time already played. A rate that is not finite counts as a pause,
    // since it would spoil every later position.
    m_BaseTime = NowSeconds();
    m_BaseClock = m_Clock();
    m_Rate = std::isfinite(rate) ? rate : 0.0f;
}

void MovieVideoSource::Seek(const MediaTime& time)
{
    const double target = std::clamp(time.Seconds(), 0.0, std::max(DurationSeconds(), 0.0));
    m_BaseTime = target;
    m_BaseClock = m_Clock();
    // A seek back rearms TakeReachedEnd; a seek to the very end does not, so an end already
    // reported is not reported twice.
    if (target < DurationSeconds())
        m_EndReported = false;
    if (m_Reading)
    {
        std::string error;
        // Forgets the last frame's time, so that the jump is not measured as a frame interval.
        m_LastFrameSeconds = -1.0;
        if (!m_File->SeekVideo(target, error))
        {
            printf("[seek]Error: %s\n", error.c_str());
            m_Reading = false;
        }
    }
}

bool MovieVideoSource::StartReading(std::string& error)
{
    if (!IsPlayable())
    {
        error = m_LoadError.empty() ? "the movie has no video track" : m_LoadError;
        return false;
    }
    if (!m_File->SeekVideo(0.0, error))
        return false;
    m_Reading = true;
    return true;
}

bool MovieVideoSource::CopyNextSample(VideoSampleBuffer& sample)
{
    if (!m_Reading)
        return false;
    media::MovieFrame frame;
    std::string error;
    if (!m_File->ReadVideoFrame(frame, error))
    {
        // A failed read with an empty error is the ordinary end of the frames; only then is the
        // length checked.
        if (!error.empty())
        {
            printf("[read]Error: %s: %s\n", m_Path.c_str(), error.c_str());
            m_ReadError = error;
        }
        else
        {
            // The last frame is shown for one frame interval; a movie whose frames stop more than
            // two intervals (and 0.1 s) before its stated length was cut or damaged.
            const double stated = double(m_File->GetVideoDurationMicros()) / 1e6;
            const double shownUntil = std::max(m_LastFrameSeconds, 0.0) + m_FrameInterval;
            // With frames 0.04 s apart and the last at 7.96 s, pictures are shown until 8.00 s;
            // 8.00 + 0.1 is below a stated 10 s, so the movie counts as cut. A last frame at 9.96
            // s passes.
            if (stated > 0.0 && shownUntil + std::max(2.0 * m_FrameInterval, 0.1) < stated)
            {
                m_ReadError = FormatMovieCutError(shownUntil, stated);
                printf("[read]Error: %s: %s\n", m_Path.c_str(), m_ReadError.c_str());
            }
        }
        m_Reading = false;
        return false;
    }
    const double seconds = frame.time.Seconds();
    // Needs an earlier frame and a later time, so repeated or backward timestamps leave the
    // interval as it was.
    if (m_LastFrameSeconds >= 0.0 && seconds > m_LastFrameSeconds)
        m_FrameInterval = seconds - m_LastFrameSeconds;
    m_LastFrameSeconds = seconds;
    // The sample receives the image's first reference, so whoever takes the sample must release
    // it.
    sample.image = new MovieImage(size_t(frame.width), size_t(frame.height), std::move(frame.bgra));
    sample.timeValue = frame.time.value;
    sample.timeScale = frame.time.timescale;
    return true;
}

bool MovieVideoSource::TakeReachedEnd()
{
    // A paused movie standing at its end reports nothing until its rate is set again.
    if (m_EndReported || m_Rate == 0.0f || !IsPlayable() || NowSeconds() < DurationSeconds())
        return false;
    m_EndReported = true;
    return true;
}
