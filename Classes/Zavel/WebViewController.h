// A minimal full-screen browser over the game: a web view with a "Close" button under it, both
// put straight into the key window by Load and taken out by the button, which also hides the
// status bar and resumes the player. Pages are shown by a page engine (WebKitGTK where a display
// exists, WebPageEngine.h); without one every load fails and the error page says why. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <vector>
#include <string>

#include "Platform/UIKit/UIViews.h"

class WebPageEngine;

// What the web view shows: the page asked for, or the HTML text loaded into it.
class WebPageView final : public UIView
{
public:
    explicit WebPageView(const CGRect& frame) : UIView(frame) {}
    bool whiteBackground = false;
    bool scalesPageToFit = false;
    std::string url;  // the last request
    std::string html; // the last HTML text loaded (the error page)
};

class CloseButtonView final : public UIView
{
public:
    CloseButtonView(const CGRect& frame, std::function<void()> action) : UIView(frame), m_Action(std::move(action)) {}
    void TouchesEnded(const std::vector<UITouch*>&, const UIEvent&) override
    {
        if (m_Action)
            m_Action();
    }
    int buttonType = 1; // rounded rectangle
    std::string title;
    bool clearBackground = false;

private:
    std::function<void()> m_Action;
};

// How the player resumes when the page closes (the engine's SetPlayerPause by default).
void SetWebViewPlayerPause(void (*setPlayerPause)(int state, bool notify));

class WebViewController
{
public:
    // The page engine is made here when a display exists (null: none, every load fails).
    WebViewController();
    explicit WebViewController(std::unique_ptr<WebPageEngine> engine);
    ~WebViewController();
    WebViewController(const WebViewController&) = delete;
    WebViewController& operator=(const WebViewController&) = delete;

    // Shows both views in the key window, shows the status bar and loads the URL.
    void Load(const std::string& url);
    // The button: removes both views, hides the status bar, resumes the player.
    void Action();

    void WebViewDidStartLoad() {}
    void WebViewDidFinishLoad() {}
    // Shows the error page with the failure's description.
    void WebViewDidFailLoad(const std::string& description);

    const std::shared_ptr<WebPageView>& GetWebView() const { return m_webView; }
    const std::shared_ptr<CloseButtonView>& GetCloseButton() const { return m_closeButton; }
    WebPageEngine* GetEngine() const { return m_Engine.get(); }

private:
    std::shared_ptr<WebPageView> m_webView;
    std::shared_ptr<CloseButtonView> m_closeButton;
    std::unique_ptr<WebPageEngine> m_Engine;
    bool m_ShowingErrorPage = false;
};

// The error page's HTML for a failure description (HTML-escaped).
std::string WebViewErrorPage(const std::string& description);
