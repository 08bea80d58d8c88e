// Explicit registration of the object model's classes (called by the generated class list at
// start-up, and by tests).
#pragma once

// Queues EditorExtension, GameObject, Component, Behaviour, the manager bases, NamedObject, Transform,
// RectTransform and TagManager with the class registry.
void QueueObjectModelClassRegistrations();
// Registers the queued classes, runs their start-up callbacks and fixes the message table, in
// the order that start-up needs.
void RegisterQueuedObjectModelClasses();
