/*
 * Drives one V4L2 camera from opening to streaming and turns its buffers into BGRA pictures. Open
 * picks a pixel format that Convert can handle, SetFormat and SetInterval adjust the device, and
 * Start maps the driver's buffers and hands them over to be filled. ReadFrame then takes a filled
 * buffer, converts it and gives it back, so a buffer is ours only between those two steps. The
 * descriptor, the mappings and the FFmpeg objects live in the Impl, whose Close undoes them in
 * reverse order and also runs from its destructor. The size must be set before Start, as the
 * buffers are made for it.
 */
#include "Platform/Media/VideoCapture.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "Platform/Media/MediaLibraries.h"

namespace media
{
namespace
{
// Repeats a request that a signal interrupted, so EINTR never reaches the callers as a device
// failure. Other errors come back as -1 with errno untouched.
int Ioctl(int fd, unsigned long request, void* arg)
{
    int rc;
    do
        rc = ioctl(fd, request, arg);
    while (rc == -1 && errno == EINTR);
    return rc;
}

// Reads errno, so it has to run before any clean-up call that could overwrite it.
std::string Errno(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// The pixel formats we convert, best first.
const uint32_t kFormats[] = {V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_BGR24, V4L2_PIX_FMT_RGB24, V4L2_PIX_FMT_MJPEG};

// Gives no format for motion-JPEG: there the decoder names the format of the picture it produced,
// and Convert takes it from the decoded frame.
AVPixelFormat AvFormatOf(uint32_t v4l2)
{
    switch (v4l2)
    {
    case V4L2_PIX_FMT_YUYV: return AV_PIX_FMT_YUYV422;
    case V4L2_PIX_FMT_BGR24: return AV_PIX_FMT_BGR24;
    case V4L2_PIX_FMT_RGB24: return AV_PIX_FMT_RGB24;
    default: return AV_PIX_FMT_NONE;
    }
}

// Also leaves the capabilities in `cap` for the caller; Open reads the camera's name from them.
bool IsCaptureDevice(int fd, v4l2_capability& cap)
{
    std::memset(&cap, 0, sizeof(cap));
    if (Ioctl(fd, VIDIOC_QUERYCAP, &cap) == -1)
        return false;
    // `capabilities` describes the whole physical device, `device_caps` just the node that was
    // opened. A camera can have a second node, for metadata say, which would pass as a capture
    // device if judged by the first field.
    const uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
    // Streaming is required as well, since frames are read through mapped buffers and not with
    // read().
    return (caps & V4L2_CAP_VIDEO_CAPTURE) && (caps & V4L2_CAP_STREAMING);
}
} // namespace

// Each candidate is opened and asked what it is, because the name alone does not tell. A node that
// cannot be opened, for lack of permission for example, is left out without an error.
std::vector<std::string> ListCaptureDevices()
{
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/dev", ec))
    {
        const std::string name = entry.path().filename().string();
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        if (name.rfind("video", 0) != 0)
            continue;
        const int fd = ::open(entry.path().c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        v4l2_capability cap;
        if (IsCaptureDevice(fd, cap))
            found.push_back(entry.path().string());
        ::close(fd);
    }
    // The order is that of text, not of numbers: /dev/video10 comes before /dev/video2.
    std::sort(found.begin(), found.end());
    return found;
}

// Holds what has to be released by hand, and keeps the V4L2 and FFmpeg types out of the header.
struct V4L2Camera::Impl
{
    int fd = -1;
    std::string name;
    uint32_t pixelFormat = 0;
    // The format as the driver last reported it, not as it was asked for. Convert takes the width,
    // height and line length from here.
    v4l2_format format{};
    struct Buffer
    {
        // MAP_FAILED marks a buffer without a mapping; ReleaseBuffers skips the munmap for it.
        void* start = MAP_FAILED;
        size_t length = 0;
    };
    std::vector<Buffer> buffers;
    bool streaming = false;
    SwsContext* scaler = nullptr;
    AVCodecContext* jpeg = nullptr;
    AVFrame* decoded = nullptr;
    AVPacket* packet = nullptr;

    ~Impl() { Close(); }

    // Unmaps first and then requests zero buffers, which makes the driver free its own. The order
    // matters, as a driver may refuse to free buffers that are still mapped. With no buffers
    // mapped the first part does nothing.
    void ReleaseBuffers()
    {
        for (Buffer& b : buffers)
            if (b.start != MAP_FAILED)
                munmap(b.start, b.length);
        buffers.clear();
        if (fd >= 0)
        {
            v4l2_requestbuffers req{};
            req.count = 0;
            req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            req.memory = V4L2_MEMORY_MMAP;
            Ioctl(fd, VIDIOC_REQBUFS, &req);
        }
    }

    // Stops the stream, releases the buffers and closes the descriptor, in that order, because the
    // first two still need the descriptor. Running it again does no harm: the state is reset on
    // the way, and the FFmpeg calls accept null.
    void Close()
    {
        if (streaming && fd >= 0)
        {
            v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            Ioctl(fd, VIDIOC_STREAMOFF, &type);
        }
        streaming = false;
        ReleaseBuffers();
        if (fd >= 0)
            ::close(fd);
        fd = -1;
        if (!AreMediaLibrariesLoaded())
            return; // no frame was converted, nothing was made
        Av().sws_freeContext(scaler);
        // Cleared by hand, as sws_freeContext takes the pointer itself. The three calls below take
        // its address and set it to null.
        scaler = nullptr;
        Av().avcodec_free_context(&jpeg);
        Av().av_frame_free(&decoded);
        Av().av_packet_free(&packet);
    }

    // Turns one camera buffer into BGRA of the same size with no padding between lines.
    // Motion-JPEG is decoded first; the other formats are read straight from the buffer. `out` is
    // not touched until the checks have passed, so a failed frame leaves the previous picture in
    // it.
    bool Convert(const uint8_t* data, size_t bytes, MovieFrame& out, std::string& error)
    {
        if (LoadMediaLibraries(&error) == nullptr)
            return false;
        const int w = int(format.fmt.pix.width), h = int(format.fmt.pix.height);
        const uint8_t* const* planes;
        const int* strides;
        const uint8_t* srcPlanes[4] = {data, nullptr, nullptr, nullptr};
        // The driver may pad its lines, so the stride comes from the format and is not worked out
        // from the width.
        int srcStrides[4] = {int(format.fmt.pix.bytesperline), 0, 0, 0};
        AVPixelFormat avFormat = AvFormatOf(pixelFormat);
        if (pixelFormat == V4L2_PIX_FMT_MJPEG)
        {
            // The decoder is made at the first motion-JPEG frame and kept for later ones until
            // Close.
            if (!jpeg)
            {
                const AVCodec* codec = Av().avcodec_find_decoder(AV_CODEC_ID_MJPEG);
                jpeg = codec ? Av().avcodec_alloc_context3(codec) : nullptr;
                if (!jpeg || Av().avcodec_open2(jpeg, codec, nullptr) < 0)
                {
                    error = "no motion-JPEG decoder";
                    return false;
                }
                decoded = Av().av_frame_alloc();
                packet = Av().av_packet_alloc();
            }
            // The packet merely points at the mapped buffer and does not own it. The const_cast is
            // needed because the packet's field is not const.
            packet->data = const_cast<uint8_t*>(data);
            packet->size = int(bytes);
            if (Av().avcodec_send_packet(jpeg, packet) < 0 || Av().avcodec_receive_frame(jpeg, decoded) < 0)
            {
                error = "a camera frame did not decode";
                return false;
            }
            planes = decoded->data;
            strides = decoded->linesize;
            avFormat = AVPixelFormat(decoded->format);
        }
        else
        {
            // The scaler would read past the received data if the buffer held less than a full
            // picture. A YUYV frame of 640x480 with lines of 1280 bytes needs 614400 bytes.
            if (bytes < size_t(srcStrides[0]) * size_t(h))
            {
                error = "a camera frame was short";
                return false;
            }
            planes = srcPlanes;
            strides = srcStrides;
        }
        // Returns the same context while the parameters stay the same, and otherwise frees the old
        // one and makes another, so the result has to replace `scaler`. Source and target have the
        // same size, so point sampling is enough: only the pixel format changes.
        scaler = Av().sws_getCachedContext(scaler, w, h, avFormat, w, h, AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr);
        if (!scaler)
        {
            error = "no conversion from the camera's pixel format";
            return false;
        }
        out.width = w;
        out.height = h;
        // Four bytes a pixel: 640x480 takes 1228800 bytes.
        out.bgra.assign(size_t(w) * size_t(h) * 4, 0);
        uint8_t* dst[4] = {out.bgra.data(), nullptr, nullptr, nullptr};
        int dstStride[4] = {w * 4, 0, 0, 0};
        Av().sws_scale(scaler, planes, strides, 0, h, dst, dstStride);
        return true;
    }
};

V4L2Camera::V4L2Camera() : m_Impl(std::make_unique<Impl>()) {}
V4L2Camera::~V4L2Camera() = default;

// Lets go of any camera opened before, then checks the device and chooses the pixel format. It
// does not start the stream. After a failure past the open call the descriptor is closed again, so
// IsOpen tells false.
bool V4L2Camera::Open(const std::string& path, std::string& error)
{
    Close();
    Impl& m = *m_Impl;
    m.fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (m.fd < 0)
    {
        error = errno == ENOENT ? "no video capture device at " + path : Errno(path.c_str());
        return false;
    }
    v4l2_capability cap;
    if (!IsCaptureDevice(m.fd, cap))
    {
        error = path + " is not a video capture device";
        Close();
        return false;
    }
    m.name = reinterpret_cast<const char*>(cap.card);
    std::vector<uint32_t> offered;
    v4l2_fmtdesc desc{};
    desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // The driver lists its formats by index, and the first index past the end fails and ends the
    // loop.
    for (desc.index = 0; Ioctl(m.fd, VIDIOC_ENUM_FMT, &desc) == 0; ++desc.index)
        offered.push_back(desc.pixelformat);
    // The outer loop runs over our own order of preference, not the device's. A camera that offers
    // motion-JPEG first and YUYV second is used with YUYV, which needs no decoder.
    for (uint32_t f : kFormats)
        if (std::find(offered.begin(), offered.end(), f) != offered.end())
        {
            m.pixelFormat = f;
            break;
        }
    if (m.pixelFormat == 0)
    {
        error = path + ": no pixel format we can convert";
        Close();
        return false;
    }
    m.format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // Asks for the format in force, so GetFormatSize has an answer before SetFormat was called.
    Ioctl(m.fd, VIDIOC_G_FMT, &m.format);
    return true;
}

void V4L2Camera::Close() { m_Impl->Close(); }
bool V4L2Camera::IsOpen() const { return m_Impl->fd >= 0; }
const std::string& V4L2Camera::GetName() const { return m_Impl->name; }
bool V4L2Camera::IsStreaming() const { return m_Impl->streaming; }

// A device describes its sizes either one by one or as a single range. For a range just the
// smallest and largest size are given, such as 160x120 and 1920x1080, and the loop ends because
// there is no further entry.
std::vector<CaptureSize> V4L2Camera::GetSizes() const
{
    std::vector<CaptureSize> sizes;
    if (!IsOpen())
        return sizes;
    v4l2_frmsizeenum e{};
    e.pixel_format = m_Impl->pixelFormat;
    for (e.index = 0; Ioctl(m_Impl->fd, VIDIOC_ENUM_FRAMESIZES, &e) == 0; ++e.index)
    {
        if (e.type == V4L2_FRMSIZE_TYPE_DISCRETE)
            sizes.push_back({int(e.discrete.width), int(e.discrete.height)});
        else
        {
            sizes.push_back({int(e.stepwise.min_width), int(e.stepwise.min_height)});
            sizes.push_back({int(e.stepwise.max_width), int(e.stepwise.max_height)});
            break;
        }
    }
    return sizes;
}

// Works like GetSizes, for one size. Values are seconds per frame, so the minimum of a range is
// the fastest rate: a range from 1/30 to 1/5 means 30 down to 5 frames a second.
std::vector<CaptureInterval> V4L2Camera::GetIntervals(const CaptureSize& size) const
{
    std::vector<CaptureInterval> intervals;
    if (!IsOpen())
        return intervals;
    v4l2_frmivalenum e{};
    e.pixel_format = m_Impl->pixelFormat;
    e.width = uint32_t(size.width);
    e.height = uint32_t(size.height);
    for (e.index = 0; Ioctl(m_Impl->fd, VIDIOC_ENUM_FRAMEINTERVALS, &e) == 0; ++e.index)
    {
        if (e.type == V4L2_FRMIVAL_TYPE_DISCRETE)
            intervals.push_back({int(e.discrete.numerator), int(e.discrete.denominator)});
        else
        {
            intervals.push_back({int(e.stepwise.min.numerator), int(e.stepwise.min.denominator)});
            intervals.push_back({int(e.stepwise.max.numerator), int(e.stepwise.max.denominator)});
            break;
        }
    }
    return intervals;
}

// Refused while streaming, because the mapped buffers were made for the current size. On failure
// the stored format stays as it was.
bool V4L2Camera::SetFormat(const CaptureSize& size, std::string& error)
{
    Impl& m = *m_Impl;
    if (!IsOpen() || m.streaming)
    {
        error = IsOpen() ? "the camera is streaming" : "no camera is open";
        return false;
    }
    v4l2_format f{};
    f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    f.fmt.pix.width = uint32_t(size.width);
    f.fmt.pix.height = uint32_t(size.height);
    f.fmt.pix.pixelformat = m.pixelFormat;
    f.fmt.pix.field = V4L2_FIELD_NONE;
    if (Ioctl(m.fd, VIDIOC_S_FMT, &f) == -1)
    {
        error = Errno("VIDIOC_S_FMT");
        return false;
    }
    // A driver may answer with a format of its own choice instead of failing. Convert goes by
    // `pixelFormat` and would misread such frames.
    if (f.fmt.pix.pixelformat != m.pixelFormat)
    {
        error = "the camera changed the pixel format";
        return false;
    }
    // Some drivers leave the line length at zero. Lines are then taken as packed: two bytes a
    // pixel for YUYV, three for BGR and RGB, so 1280 or 1920 bytes at a width of 640. Convert does
    // not use the value for motion-JPEG.
    if (f.fmt.pix.bytesperline == 0)
        f.fmt.pix.bytesperline = f.fmt.pix.width * (m.pixelFormat == V4L2_PIX_FMT_YUYV ? 2 : 3);
    // The driver wrote the size it settled on into `f`, which may differ from the one asked for.
    m.format = f;
    return true;
}

CaptureSize V4L2Camera::GetFormatSize() const
{
    return {int(m_Impl->format.fmt.pix.width), int(m_Impl->format.fmt.pix.height)};
}

// Both parts must be positive, which also rules out a division by zero in the driver. For 30
// frames a second pass 1/30. The driver may round to an interval it has, and that one is not
// reported back.
bool V4L2Camera::SetInterval(const CaptureInterval& interval, std::string& error)
{
    if (!IsOpen() || interval.numerator <= 0 || interval.denominator <= 0)
    {
        error = IsOpen() ? "bad frame interval" : "no camera is open";
        return false;
    }
    v4l2_streamparm p{};
    p.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    p.parm.capture.timeperframe.numerator = uint32_t(interval.numerator);
    p.parm.capture.timeperframe.denominator = uint32_t(interval.denominator);
    if (Ioctl(m_Impl->fd, VIDIOC_S_PARM, &p) == -1)
    {
        error = Errno("VIDIOC_S_PARM");
        return false;
    }
    return true;
}

// Requests buffers, maps and queues each one, and then switches the stream on; the driver needs
// queued buffers to have somewhere to write. If mapping, queuing or switching on fails, the
// buffers are released and the camera stays open. Calling it while streaming changes nothing and
// succeeds.
bool V4L2Camera::Start(std::string& error)
{
    Impl& m = *m_Impl;
    if (!IsOpen())
    {
        error = "no camera is open";
        return false;
    }
    if (m.streaming)
        return true;
    v4l2_requestbuffers req{};
    // The driver may grant another number, so the code below goes by `req.count` as it comes back.
    // With fewer than two, nothing could be filled while a frame is being read.
    req.count = 4;
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    if (Ioctl(m.fd, VIDIOC_REQBUFS, &req) == -1 || req.count < 2)
    {
        error = req.count < 2 && errno == 0 ? "too few capture buffers" : Errno("VIDIOC_REQBUFS");
        return false;
    }
    for (uint32_t i = 0; i < req.count; ++i)
    {
        v4l2_buffer b{};
        b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        b.memory = V4L2_MEMORY_MMAP;
        b.index = i;
        if (Ioctl(m.fd, VIDIOC_QUERYBUF, &b) == -1)
        {
            error = Errno("VIDIOC_QUERYBUF");
            m.ReleaseBuffers();
            return false;
        }
        Impl::Buffer buffer;
        buffer.length = b.length;
        buffer.start = mmap(nullptr, b.length, PROT_READ | PROT_WRITE, MAP_SHARED, m.fd, b.m.offset);
        // Stored before the checks, so ReleaseBuffers also unmaps a buffer that could not be
        // queued. The position in the vector equals the driver's buffer index, which ReadFrame
        // relies on.
        m.buffers.push_back(buffer);
        if (buffer.start == MAP_FAILED || Ioctl(m.fd, VIDIOC_QBUF, &b) == -1)
        {
            // The text is made first, since releasing the buffers may change errno.
            error = Errno("mapping a capture buffer");
            m.ReleaseBuffers();
            return false;
        }
    }
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (Ioctl(m.fd, VIDIOC_STREAMON, &type) == -1)
    {
        error = Errno("VIDIOC_STREAMON");
        m.ReleaseBuffers();
        return false;
    }
    m.streaming = true;
    return true;
}

// Ends the stream but keeps the device open with its format, so Start may follow. Switching off
// takes the queued buffers back from the driver, which has to happen before they are unmapped.
void V4L2Camera::Stop()
{
    Impl& m = *m_Impl;
    if (!m.streaming)
        return;
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    Ioctl(m.fd, VIDIOC_STREAMOFF, &type);
    m.streaming = false;
    m.ReleaseBuffers();
}

// Gives at most one frame a call. False with an empty `error` means that there is nothing to show
// now; a failed dequeue or conversion fills `error`.
bool V4L2Camera::ReadFrame(MovieFrame& frame, std::string& error)
{
    error.clear();
    Impl& m = *m_Impl;
    if (!m.streaming)
        return false;
    pollfd p{m.fd, POLLIN, 0};
    // A timeout of zero makes poll return at once, which keeps the read from blocking.
    if (poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN))
        return false;
    v4l2_buffer b{};
    b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    b.memory = V4L2_MEMORY_MMAP;
    if (Ioctl(m.fd, VIDIOC_DQBUF, &b) == -1)
    {
        // The device was opened non-blocking, so EAGAIN just means no buffer is ready after all.
        if (errno != EAGAIN)
            error = Errno("VIDIOC_DQBUF");
        return false;
    }
    // A buffer the driver flagged as damaged is not converted but still goes back to the queue
    // below.
    bool ok = b.index < m.buffers.size() && !(b.flags & V4L2_BUF_FLAG_ERROR);
    if (ok)
        ok = m.Convert(static_cast<const uint8_t*>(m.buffers[b.index].start), b.bytesused, frame, error);
    // The driver's capture time in microseconds: 12 s and 345678 us become 12345678 at a timescale
    // of 1000000.
    frame.time.value = int64_t(b.timestamp.tv_sec) * 1000000 + b.timestamp.tv_usec;
    frame.time.timescale = 1000000;
    // Comes after the conversion, as the driver may overwrite the buffer once it is queued. It
    // also runs for frames that failed; otherwise each of them would cost a buffer until none were
    // left to fill. An earlier error is kept.
    if (Ioctl(m.fd, VIDIOC_QBUF, &b) == -1 && error.empty())
        error = Errno("VIDIOC_QBUF");
    return ok;
}
} // namespace media
