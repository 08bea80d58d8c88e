// Explicit registration of the object model's classes (called by the generated class list at
// start-up, and by tests).
#pragma once

// Queues EditorExtension, GameObject, Component, Behaviour, the manager bases, NamedObject, Transform,
// RectTransform and TagManager with the class registry.
void QueueObjectModelClassRegistrations();
// The engine's start-up without graphics: registers the queued classes, creates the message
// table, fills the manager slots' class ids and runs the classes' init callbacks.
void RegisterQueuedClassesWithoutGraphics();
// The engine's start-up with graphics: the classes' post-init callbacks (they may need the
// settings loaded in between), then the message table is fixed; only then are messages sent.
void CompleteClassRegistrationWithGraphics();
// Both of the above at once, for programs and tests that start no player.
void RegisterQueuedObjectModelClasses();
