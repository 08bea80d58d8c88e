#include "Runtime/Camera/DrawCallBatcher.h"

#include "Runtime/Camera/CullResults.h"
#include "Runtime/GfxDevice/GfxDevice.h"

DrawCallBatcher::DrawCallBatcher(GfxDevice& device) : m_Device(device) { m_Instances.reserve(128); }

void DrawCallBatcher::Add(const VisibleRenderer& node, int subMesh, int pass)
{
    BaseRenderer* renderer = node.renderer;
    const int type = renderer->GetRendererType();
    if (type != m_BatchType || !renderer->CanDrawMultiple())
    {
        Flush();
        m_BatchType = type;
    }
    if (!renderer->CanDrawMultiple())
    {
        DrawNow(node, subMesh, pass);
        return;
    }
    RendererBatchInstance& i = m_Instances.emplace_back();
    i.worldMatrix = node.worldMatrix;
    i.renderer = renderer;
    i.nodeIndex = -1;
    i.subsetIndex = subMesh;
    i.transformType = node.transformType;
}

void DrawCallBatcher::DrawNow(const VisibleRenderer& node, int subMesh, int pass)
{
    RendererDrawContext context;
    context.device = &m_Device;
    context.pass = pass;
    m_Device.SetWorldMatrix(node.worldMatrix);
    node.renderer->DrawSubMesh(subMesh, context);
    ++m_Submits;
}

void DrawCallBatcher::Flush()
{
    if (m_Instances.empty())
        return;
    RendererDrawContext context;
    context.device = &m_Device;
    context.pass = m_Pass;
    if (m_Instances.size() == 1)
    {
        m_Device.SetWorldMatrix(m_Instances[0].worldMatrix);
        m_Instances[0].renderer->DrawSubMesh(m_Instances[0].subsetIndex, context);
    }
    else
        m_Instances[0].renderer->DrawMultiple(m_Instances.data(), (int)m_Instances.size(), context);
    ++m_Submits;
    m_Instances.clear();
}
