/*
 * Puts a WebKitGTK view into a borderless popup window and passes its load events on as callbacks.
 * InitDisplay has to succeed before a WebPage is made: without a display the page has no window or
 * view, and its methods then do nothing or report failure. Callbacks run from inside GTK's event
 * loop, which moves on when PumpEvents is called. The signals carry a pointer to the Impl, so they
 * are cut before it goes away.
 */
#include "Platform/Media/WebPage.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace media
{
namespace
{
// Shared by all pages: the display is tried once, and a failure is remembered together with its
// reason.
bool s_Tried = false, s_Ready = false;
std::string s_Reason;
}

struct WebPage::Impl
{
    WebPage* owner = nullptr;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    bool failed = false;

    static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data)
    {
        Impl* self = static_cast<Impl*>(data);
        if (event == WEBKIT_LOAD_STARTED)
        {
            self->failed = false;
            if (self->owner->onStarted)
                self->owner->onStarted();
        }
        else if (event == WEBKIT_LOAD_FINISHED && !self->failed && self->owner->onFinished)
            self->owner->onFinished();
    }

    static gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer data)
    {
        Impl* self = static_cast<Impl*>(data);
        // WebKit reports a load as finished after it failed, too. The flag keeps onFinished from
        // following onFailed, and is cleared when the next load starts.
        self->failed = true;
        // A load replaced by another is no failure of the page.
        if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED))
            return TRUE;
        const std::string description = error && error->message ? error->message : "the page could not be loaded";
        if (self->owner->onFailed)
            self->owner->onFailed(description);
        // TRUE tells WebKit that the failure was handled, so it does not show its own error page.
        return TRUE;
    }
};

bool WebPage::InitDisplay(std::string* reason)
{
    if (!s_Tried)
    {
        s_Tried = true;
        s_Ready = gtk_init_check(nullptr, nullptr);
        if (!s_Ready)
            s_Reason = "no display server could be opened";
    }
    if (!s_Ready && reason)
        *reason = s_Reason;
    return s_Ready;
}

void WebPage::PumpEvents()
{
    if (!s_Ready)
        return;
    while (g_main_context_iteration(nullptr, FALSE))
    {
    }
}

WebPage::WebPage() : m_Impl(std::make_unique<Impl>())
{
    m_Impl->owner = this;
    if (!s_Ready)
        return;
    m_Impl->window = gtk_window_new(GTK_WINDOW_POPUP);
    // Takes a reference of our own, which keeps the pointer valid after gtk_widget_destroy until
    // the destructor gives it up.
    g_object_ref_sink(m_Impl->window);
    m_Impl->view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    gtk_container_add(GTK_CONTAINER(m_Impl->window), GTK_WIDGET(m_Impl->view));
    g_signal_connect(m_Impl->view, "load-changed", G_CALLBACK(Impl::OnLoadChanged), m_Impl.get());
    g_signal_connect(m_Impl->view, "load-failed", G_CALLBACK(Impl::OnLoadFailed), m_Impl.get());
}

WebPage::~WebPage()
{
    // Destroying the view can still send signals, and these would reach an Impl that is being torn
    // down.
    if (m_Impl->view)
        g_signal_handlers_disconnect_by_data(m_Impl->view, m_Impl.get());
    if (m_Impl->window)
    {
        gtk_widget_destroy(m_Impl->window);
        g_object_unref(m_Impl->window);
    }
}

void WebPage::Show(int x, int y, int width, int height)
{
    if (!m_Impl->window)
        return;
    gtk_window_move(GTK_WINDOW(m_Impl->window), x, y);
    // GTK wants sizes above zero, so an empty area becomes one pixel.
    gtk_window_resize(GTK_WINDOW(m_Impl->window), width > 0 ? width : 1, height > 0 ? height : 1);
    gtk_widget_show_all(m_Impl->window);
}

void WebPage::Hide()
{
    if (m_Impl->window)
        gtk_widget_hide(m_Impl->window);
}

bool WebPage::IsShown() const { return m_Impl->window && gtk_widget_get_visible(m_Impl->window); }

void WebPage::LoadUrl(const std::string& url)
{
    // Without a view the failure is reported from within this call, not later through PumpEvents.
    if (m_Impl->view)
        webkit_web_view_load_uri(m_Impl->view, url.c_str());
    else if (onFailed)
        onFailed("no display server could be opened");
}

void WebPage::LoadHtml(const std::string& html)
{
    if (m_Impl->view)
        webkit_web_view_load_html(m_Impl->view, html.c_str(), nullptr);
}

bool WebPage::IsLoading() const { return m_Impl->view && webkit_web_view_is_loading(m_Impl->view); }

std::string WebPage::GetTitle() const
{
    const char* title = m_Impl->view ? webkit_web_view_get_title(m_Impl->view) : nullptr;
    // The title is null until the page has given one.
    return title ? title : "";
}
} // namespace media
