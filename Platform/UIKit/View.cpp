#include "Platform/UIKit/View.h"

#include "Platform/GLES/GLESContext.h"
#include "Platform/GLES/GLESWindow.h"

#include <GLES3/gl3.h>

#include <algorithm>
#include <cmath>

namespace
{
    UIWindow* s_KeyWindow = nullptr;

    int ToPixels(double points, double scale)
    {
        const double pixels = std::floor(points * scale);
        return pixels > 0 && pixels < 1e9 ? (int)pixels : 0;
    }

    struct PresentCalls
    {
        PFNGLGETINTEGERVPROC getIntegerv = nullptr;
        PFNGLGENFRAMEBUFFERSPROC genFramebuffers = nullptr;
        PFNGLDELETEFRAMEBUFFERSPROC deleteFramebuffers = nullptr;
        PFNGLBINDFRAMEBUFFERPROC bindFramebuffer = nullptr;
        PFNGLFRAMEBUFFERRENDERBUFFERPROC framebufferRenderbuffer = nullptr;
        PFNGLBLITFRAMEBUFFERPROC blitFramebuffer = nullptr;
        PFNGLISENABLEDPROC isEnabled = nullptr;
        PFNGLDISABLEPROC disable = nullptr;
        PFNGLENABLEPROC enable = nullptr;
        PFNGLFLUSHPROC flush = nullptr;
    };

    const PresentCalls& GL()
    {
        static PresentCalls c = [] {
            PresentCalls p;
#define LOAD(member, name) p.member = reinterpret_cast<decltype(p.member)>(gles::GetProcAddress(name))
            LOAD(getIntegerv, "glGetIntegerv");
            LOAD(genFramebuffers, "glGenFramebuffers");
            LOAD(deleteFramebuffers, "glDeleteFramebuffers");
            LOAD(bindFramebuffer, "glBindFramebuffer");
            LOAD(framebufferRenderbuffer, "glFramebufferRenderbuffer");
            LOAD(blitFramebuffer, "glBlitFramebuffer");
            LOAD(isEnabled, "glIsEnabled");
            LOAD(disable, "glDisable");
            LOAD(enable, "glEnable");
            LOAD(flush, "glFlush");
#undef LOAD
            return p;
        }();
        return c;
    }
}

int CAEAGLLayer::GetDrawablePixelWidth() const { return ToPixels(bounds.width, contentsScale); }
int CAEAGLLayer::GetDrawablePixelHeight() const { return ToPixels(bounds.height, contentsScale); }

void CAEAGLLayer::PresentRenderbuffer(EAGLContext& context, unsigned renderbuffer)
{
    ++m_PresentCount;
    const PresentCalls& gl = GL();
    if (m_Window == nullptr || !gl.blitFramebuffer)
    {
        // Headless: the pixels stay in the renderbuffer.
        if (gl.flush)
            gl.flush();
        return;
    }
    // Copy onto the window's default framebuffer, scaled to its size, and show it. The
    // bindings are put back so the engine's view of them stays true.
    GLint draw = 0, read = 0;
    gl.getIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
    gl.getIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    const bool scissor = gl.isEnabled(GL_SCISSOR_TEST);
    GLuint fbo = 0;
    gl.genFramebuffers(1, &fbo);
    gl.bindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    gl.framebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer);
    gl.bindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    if (scissor)
        gl.disable(GL_SCISSOR_TEST);
    const int w = GetDrawablePixelWidth(), h = GetDrawablePixelHeight();
    const int ww = m_Window->GetWidth(), wh = m_Window->GetHeight();
    gl.blitFramebuffer(0, 0, w, h, 0, 0, ww, wh, GL_COLOR_BUFFER_BIT, (w == ww && h == wh) ? GL_NEAREST : GL_LINEAR);
    if (scissor)
        gl.enable(GL_SCISSOR_TEST);
    gl.bindFramebuffer(GL_DRAW_FRAMEBUFFER, draw);
    gl.bindFramebuffer(GL_READ_FRAMEBUFFER, read);
    gl.deleteFramebuffers(1, &fbo);
    m_Window->Present();
}

CALayer* MakePlainLayer() { return new CALayer(); }
CALayer* MakeEAGLLayer() { return new CAEAGLLayer(); }

UIView::UIView(const CGRect& frame, LayerFactory layerFactory)
    : m_Layer((layerFactory ? layerFactory : MakePlainLayer)()), m_Frame(frame)
{
    m_Layer->bounds = GetBounds();
}

UIView::~UIView()
{
    for (const std::shared_ptr<UIView>& v : m_Subviews)
        v->m_Superview = nullptr;
}

CGRect UIView::GetBounds() const { return CGRect{0, 0, m_Frame.width, m_Frame.height}; }

void UIView::SetFrame(const CGRect& frame)
{
    m_Frame = frame;
    m_Layer->bounds = GetBounds();
}

void UIView::SetContentScaleFactor(double scale)
{
    if (!(scale > 0))
        return;
    m_ContentScale = scale;
    m_Layer->contentsScale = scale;
}

void UIView::AddSubview(const std::shared_ptr<UIView>& view)
{
    if (!view || view.get() == this)
        return;
    std::shared_ptr<UIView> keep = view;
    view->RemoveFromSuperview();
    view->m_Superview = this;
    m_Subviews.push_back(keep);
}

void UIView::RemoveFromSuperview()
{
    UIView* parent = m_Superview;
    if (parent == nullptr)
        return;
    m_Superview = nullptr;
    // The parent's reference may be the last one: erase last.
    std::erase_if(parent->m_Subviews, [this](const std::shared_ptr<UIView>& v) { return v.get() == this; });
}

UIWindow* UIView::GetWindow()
{
    UIView* v = this;
    while (v->m_Superview)
        v = v->m_Superview;
    return dynamic_cast<UIWindow*>(v);
}

void UIWindow::MakeKeyAndVisible()
{
    SetHidden(false);
    s_KeyWindow = this;
}

UIWindow::~UIWindow()
{
    if (s_KeyWindow == this)
        s_KeyWindow = nullptr;
}

bool UIWindow::IsKeyWindow() const { return s_KeyWindow == this; }
