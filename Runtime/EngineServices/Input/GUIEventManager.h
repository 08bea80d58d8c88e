// The GUI event queue: one first-in first-out list of immediate-mode GUI input events for the
// current frame. The touch layer's mouse emulation appends pointer events, the immediate-mode
// GUI walks and prunes it, the managed "Event::PopEvent" binding takes from its front, and the
// player loop empties it at the end of every frame. Main thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "Runtime/Math/Vector2.h"

struct GuiInputEvent
{
    enum Type
    {
        kMouseDown = 0,
        kMouseUp = 1,
        kMouseMove = 2,
        kMouseDrag = 3,
        kKeyDown = 4,
        kKeyUp = 5,
        kScrollWheel = 6,
        kNew = 11,     // what a fresh record carries; never queued
        kUsed = 12,    // consumed during dispatch
        kIgnored = 16, // never queued
    };

    explicit GuiInputEvent(int32_t display = 0) : displayIndex(display) {}

    int32_t type = kNew;
    Vector2f position; // y from the top of the screen
    Vector2f delta;
    int32_t button = 0;
    int32_t modifiers = 0;
    float pressure = 0.0f;
    int32_t clickCount = 0;
    uint16_t character = 0;
    uint16_t keyCode = 0;
    int32_t displayIndex = 0;
    // Empty means none; copies own their text.
    std::string commandName;
};

class GUIEventManager
{
public:
    // Appends a copy unless the event is of type 11 or 16.
    void QueueEvent(const GuiInputEvent& event);
    // False when empty (out is untouched); else copies the oldest event out and removes it.
    bool PopFront(GuiInputEvent& out);
    int32_t Count() const { return int32_t(m_Events.size()); }
    // The event at a position (0 = oldest); the index must be below the count (else an error and
    // a scratch record).
    GuiInputEvent& At(int32_t index);
    // Removes the event at a position, keeping the order of the rest; out of range does nothing.
    void EraseAt(int32_t index);
    // Copies the newest event of the display into out; false when none matches. A copy, not a
    // reference into the queue: the queue may change while the caller still holds the event.
    bool FindLastForDisplay(int32_t displayIndex, GuiInputEvent& out) const;
    void Clear() { m_Events.clear(); }

private:
    // Blocks of events: appending and popping never move the events already queued.
    std::deque<GuiInputEvent> m_Events;
};

// Created on first use; the static-object registry destroys it at shutdown.
GUIEventManager& GetGUIEventManager();
