#include "Classes/Zavel/WebPageEngine.h"

#include "Platform/Media/WebPage.h"
#include "Platform/UIKit/DisplayLink.h"
#include "Platform/UIKit/UIApplication.h"
#include "Platform/UIKit/UIGeometry.h"

namespace
{
// WebKitGTK in a window of its own; its events run on the application's run loop.
class GtkWebPageEngine final : public WebPageEngine
{
public:
    GtkWebPageEngine()
    {
        m_Page.onStarted = [this] { if (onStarted) onStarted(); };
        m_Page.onFinished = [this] { if (onFinished) onFinished(); };
        m_Page.onFailed = [this](const std::string& d) { if (onFailed) onFailed(d); };
        m_Link.reset(new DisplayLink([] { media::WebPage::PumpEvents(); }));
        m_Link->AddToRunLoop(UIApplication::Shared());
    }
    ~GtkWebPageEngine() override { m_Link->Invalidate(); }
    void Show(const CGRect& frame) override
    {
        m_Page.Show(int(frame.origin.x), int(frame.origin.y), int(frame.size.width), int(frame.size.height));
    }
    void Hide() override { m_Page.Hide(); }
    void LoadUrl(const std::string& url) override { m_Page.LoadUrl(url); }
    void LoadHtml(const std::string& html) override { m_Page.LoadHtml(html); }

private:
    media::WebPage m_Page;
    std::unique_ptr<DisplayLink> m_Link;
};
} // namespace

std::unique_ptr<WebPageEngine> CreateWebPageEngine(std::string* reason)
{
    if (!media::WebPage::InitDisplay(reason))
        return nullptr;
    return std::make_unique<GtkWebPageEngine>();
}
