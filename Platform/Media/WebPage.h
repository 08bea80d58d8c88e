// A web page in a window of its own, shown by WebKitGTK: the layer under the shell's web view.
// Needs a display server; GTK's events run when PumpEvents is called (the shell's run loop does).
// Main thread. GTK and WebKit headers stay in the source file.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace media
{
class WebPage
{
public:
    // Opens the display once per process; false with the reason when there is none.
    static bool InitDisplay(std::string* reason);
    // Runs the events pending now; never blocks.
    static void PumpEvents();

    WebPage();
    ~WebPage();
    WebPage(const WebPage&) = delete;
    WebPage& operator=(const WebPage&) = delete;

    void Show(int x, int y, int width, int height);
    void Hide();
    bool IsShown() const;
    void LoadUrl(const std::string& url);
    void LoadHtml(const std::string& html);
    bool IsLoading() const;
    std::string GetTitle() const;

    std::function<void()> onStarted, onFinished;
    std::function<void(const std::string& description)> onFailed;

private:
    struct Impl;
    std::unique_ptr<Impl> m_Impl;
};
} // namespace media
