// The page engine behind WebViewController: shows pages in a window over the web view's frame
// and tells the controller how loads end. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

struct CGRect;

class WebPageEngine
{
public:
    virtual ~WebPageEngine() = default;
    virtual void Show(const CGRect& frame) = 0;
    virtual void Hide() = 0;
    virtual void LoadUrl(const std::string& url) = 0;
    virtual void LoadHtml(const std::string& html) = 0;

    std::function<void()> onStarted, onFinished;
    std::function<void(const std::string& description)> onFailed;
};

// The engine of this machine (WebKitGTK) when a display server can be opened; null otherwise,
// with the reason.
std::unique_ptr<WebPageEngine> CreateWebPageEngine(std::string* reason = nullptr);
