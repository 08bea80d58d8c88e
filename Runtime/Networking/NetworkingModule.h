// Registration of the legacy networking (classes, frame and quit steps, RPC name hook).
#pragma once

void QueueNetworkingClassRegistrations();
void RegisterNetworkingModule();
