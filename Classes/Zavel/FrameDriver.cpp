#include "Classes/Zavel/FrameDriver.h"

#include <errno.h>
#include <unistd.h>

#include <vector>

#include "Classes/Zavel/InputScript.h"
#include "Classes/Zavel/Screenshot.h"

namespace
{
constexpr int kFramesOut = 3;
constexpr int kInputIn = 4;
// An answer longer than a script file may be is no answer.
constexpr size_t kMostAnswerBytes = 16u << 20;

bool WriteAll(int fd, const uint8_t* data, size_t size)
{
    while (size > 0)
    {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// One line; false at the end of the file before any byte of it.
bool ReadLine(int fd, std::string& line, std::string& error)
{
    line.clear();
    char buffer[4096];
    for (;;)
    {
        // Byte by byte up to the line's end would be slow for long answers; the driver writes one
        // line and waits, so nothing after it can be read away.
        const ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
        {
            error = "reading the driver's answer failed";
            return false;
        }
        if (n == 0)
            return !line.empty();
        line.append(buffer, size_t(n));
        if (line.back() == '\n')
            return true;
        if (line.size() > kMostAnswerBytes)
        {
            error = "the driver's answer is longer than " + std::to_string(kMostAnswerBytes) + " bytes";
            return false;
        }
    }
}
}

bool DriveFrame(int64_t frame, bool& ended, std::string& error)
{
    ended = false;
    std::vector<uint8_t> rgba;
    int width = 0, height = 0;
    if (!ReadMainDisplayFrame(rgba, width, height))
    {
        error = "the frame cannot be read back";
        return false;
    }
    std::string picture = "P6\n# frame " + std::to_string(frame) + "\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    const size_t head = picture.size();
    picture.resize(head + size_t(width) * size_t(height) * 3);
    for (size_t i = 0, o = head; i < rgba.size(); i += 4, o += 3)
    {
        picture[o] = char(rgba[i]);
        picture[o + 1] = char(rgba[i + 1]);
        picture[o + 2] = char(rgba[i + 2]);
    }
    if (!WriteAll(kFramesOut, reinterpret_cast<const uint8_t*>(picture.data()), picture.size()))
    {
        // A driver gone away has ended the run.
        ended = errno == EPIPE;
        error = ended ? std::string() : "the frame cannot be written to the driver (file descriptor 3)";
        return ended;
    }
    std::string line;
    if (!ReadLine(kInputIn, line, error))
    {
        ended = error.empty();
        return ended;
    }
    if (line.find_first_not_of(" \t\r\n") == std::string::npos)
        return true;
    InputScript answer;
    if (!ParseInputScript(line, answer, error) || !AppendShellInputScript(answer.events, frame, error))
    {
        error = "the driver's answer at frame " + std::to_string(frame) + ": " + error;
        return false;
    }
    return true;
}
