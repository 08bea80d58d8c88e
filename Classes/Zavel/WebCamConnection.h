// Camera frames go to the engine's web-camera texture (the capture's user data).
#pragma once

void ConnectWebCamToShell();
