#pragma once

// Sends a native message to every active game object: the active lists are read first, so
// handlers may activate, deactivate or destroy objects.
void SendMessageToEveryActiveGameObject(const struct NativeMessage& message, struct MessageData& data);
void SendBoolMessageToAllActiveGameObjects(const struct NativeMessage& message, bool value);
