#include "Classes/Zavel/WebCamConnection.h"

#include "Classes/Zavel/CameraCapture.h"
#include "Runtime/Textures/WebCamTexture.h"

void ConnectWebCamToShell()
{
    SetWebCamFrameArrivedCallback(&WebCamTextureFrameArrived);
}
