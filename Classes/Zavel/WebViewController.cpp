#include "Classes/Zavel/WebViewController.h"

#include "Classes/Zavel/WebPageEngine.h"
#include "Platform/UIKit/ApplicationState.h"
#include "Runtime/Player/PlayerStartup.h"

namespace
{
void (*s_SetPlayerPause)(int, bool) = &SetPlayerPause;
const char kNoEngine[] = "web pages cannot be shown: no display";
}

void SetWebViewPlayerPause(void (*setPlayerPause)(int state, bool notify))
{
    s_SetPlayerPause = setPlayerPause ? setPlayerPause : &SetPlayerPause;
}

std::string WebViewErrorPage(const std::string& description)
{
    std::string escaped;
    for (char c : description)
    {
        switch (c)
        {
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '&': escaped += "&amp;"; break;
        case '"': escaped += "&quot;"; break;
        default: escaped += c;
        }
    }
    return "<html><center><font size=+5 color='red'>An error occurred:<br>" + escaped + "</font></center></html>";
}

WebViewController::WebViewController() : WebViewController(CreateWebPageEngine()) {}

WebViewController::WebViewController(std::unique_ptr<WebPageEngine> engine) : m_Engine(std::move(engine))
{
    m_webView = std::make_shared<WebPageView>(CGRect{CGPoint{0, 16}, CGSize{320, 432}});
    m_webView->whiteBackground = true;
    m_webView->scalesPageToFit = true;
    m_closeButton = std::make_shared<CloseButtonView>(CGRect{CGPoint{0, 448}, CGSize{320, 32}}, [this] { Action(); });
    m_closeButton->title = "Close";
    m_closeButton->clearBackground = true;
    if (m_Engine)
    {
        m_Engine->onStarted = [this] { WebViewDidStartLoad(); };
        m_Engine->onFinished = [this] { WebViewDidFinishLoad(); };
        m_Engine->onFailed = [this](const std::string& d) { WebViewDidFailLoad(d); };
    }
}

WebViewController::~WebViewController()
{
    if (m_Engine)
        m_Engine->Hide();
    m_webView->RemoveFromSuperview();
    m_closeButton->RemoveFromSuperview();
}

void WebViewController::Load(const std::string& url)
{
    if (UIWindow* window = UIWindow::GetKeyWindow())
    {
        window->AddSubview(m_webView);
        window->AddSubview(m_closeButton);
    }
    SetStatusBarHidden(false);
    m_webView->url = url;
    m_ShowingErrorPage = false;
    if (!m_Engine)
    {
        WebViewDidFailLoad(kNoEngine);
        return;
    }
    m_Engine->Show(m_webView->GetFrame());
    m_Engine->LoadUrl(url);
}

void WebViewController::Action()
{
    if (m_Engine)
        m_Engine->Hide();
    m_webView->RemoveFromSuperview();
    m_closeButton->RemoveFromSuperview();
    SetStatusBarHidden(true);
    s_SetPlayerPause(0, true);
}

void WebViewController::WebViewDidFailLoad(const std::string& description)
{
    // An error page that fails in turn is not replaced by another one.
    if (m_ShowingErrorPage)
        return;
    m_webView->html = WebViewErrorPage(description);
    if (!m_Engine)
        return;
    m_ShowingErrorPage = true; // until the next Load
    m_Engine->LoadHtml(m_webView->html);
}
