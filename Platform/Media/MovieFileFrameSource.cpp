/*
 * Plays a movie file as if it were a live picture source, looping it for as long as frames are
 * asked for. ReadFrame keeps one decoded frame in m_Next and hands it out once the clock has
 * reached its time, counted from the first ReadFrame after Open. m_LoopOffset adds up the length
 * of the passes already played, so times keep rising over a restart.
 */
#include <chrono>

#include "Platform/Media/VideoCapture.h"

namespace media
{
MovieFileFrameSource::MovieFileFrameSource(std::function<double()> clock) : m_Clock(std::move(clock))
{
    if (!m_Clock)
        m_Clock = [] { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); };
}

MovieFileFrameSource::~MovieFileFrameSource() = default;

bool MovieFileFrameSource::Open(const std::string& path, std::string& error)
{
    m_File.reset(new MovieFile());
    m_HasNext = false;
    m_Start = -1.0;
    m_LoopOffset = 0.0;
    if (!m_File->Open(path, error))
    {
        m_File.reset();
        return false;
    }
    if (!m_File->HasVideo())
    {
        error = path + ": the movie has no picture track";
        m_File.reset();
        return false;
    }
    return true;
}

int MovieFileFrameSource::GetWidth() const { return m_File ? m_File->GetWidth() : 0; }
int MovieFileFrameSource::GetHeight() const { return m_File ? m_File->GetHeight() : 0; }

bool MovieFileFrameSource::ReadFrame(MovieFrame& frame, std::string& error)
{
    error.clear();
    if (!m_File)
    {
        error = "no movie is open";
        return false;
    }
    const double now = m_Clock();
    // A negative m_Start means playback has not begun, so time spent between Open and the first
    // read skips no frames.
    if (m_Start < 0.0)
        m_Start = now;
    if (!m_HasNext)
    {
        std::string readError;
        if (!m_File->ReadVideoFrame(m_Next, readError))
        {
            if (!readError.empty())
            {
                error = readError;
                return false;
            }
            // The end: the movie starts over, its times after those of the pass that ended.
            const double duration = double(m_File->GetVideoDurationMicros()) / 1e6;
            if (duration <= 0.0 || !m_File->SeekVideo(0.0, readError) || !m_File->ReadVideoFrame(m_Next, readError))
            {
                error = readError.empty() ? std::string("the movie has no frames to start over with") : readError;
                return false;
            }
            m_LoopOffset += duration;
        }
        m_HasNext = true;
    }
    // In the second pass of a 1 s movie, the frame at 0.3 s is due 1.3 s after m_Start. False with
    // an empty `error` tells the caller to ask again later; m_Next stays held meanwhile.
    if (m_LoopOffset + m_Next.time.Seconds() > now - m_Start)
        return false; // not due yet
    frame = std::move(m_Next);
    m_HasNext = false;
    return true;
}
} // namespace media
