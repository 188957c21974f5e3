/*
    ZEM Quillbank - LTC to MTC converter and MIDI merger
    Copyright (C) 2026 ZEM. GPL-3.0-or-later.
*/

// Before the X11 headers, whose macros (None, Bool) would clash with its names.
#include <gtest/gtest.h>

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>
#include <X11/Xproto.h>

#include "app/QueuedDisplayEvents.h"

#include <array>
#include <memory>

// Xlib's hook for the conversion of each event read from the socket, from Xlibint.h, whose
// other names clash with the framework's.
extern "C" Bool (*XESetWireToEvent (::Display*, int, Bool (*) (::Display*, XEvent*, xEvent*))) (::Display*, XEvent*,
                                                                                                xEvent*);

namespace
{
struct ClickCounter : public juce::Component
{
    void mouseDown (const juce::MouseEvent&) override { ++downs; }
    void mouseUp (const juce::MouseEvent&) override { ++ups; }

    int downs = 0, ups = 0;
};

/** A click on the window sent from another connection, then a round trip on the framework's
    own: the click reaches the framework's connection before the reply, so the round trip reads
    it into Xlib's queue and leaves the socket empty, as a pointer query by an open list does.
*/
void clickAndReadIntoQueue (::Display* display, ::Window window)
{
    auto* other = XOpenDisplay (nullptr);
    ASSERT_NE (other, nullptr);

    for (const auto type : { ButtonPress, ButtonRelease })
    {
        XEvent event {};
        event.xbutton.type = type;
        event.xbutton.display = other;
        event.xbutton.window = window;
        event.xbutton.root = DefaultRootWindow (other);
        event.xbutton.x = 40;
        event.xbutton.y = 30;
        event.xbutton.button = Button1;
        event.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
        event.xbutton.same_screen = True;
        XSendEvent (other, window, False, ButtonPressMask | ButtonReleaseMask, &event);
    }

    // Once the other connection's requests are done, the events are on their way to ours, ahead
    // of the reply to the round trip that follows.
    XSync (other, False);
    XCloseDisplay (other);
    XSync (display, False);
}
/** Counts the events that Xlib reads from a connection's socket, of any type, while it lives. */
class EventsRead
{
public:
    explicit EventsRead (::Display* displayToWatch)
        : display (displayToWatch)
    {
        count = 0;

        for (int type = firstEventType; type < (int) previous.size(); ++type)
            previous[(size_t) type] = XESetWireToEvent (display, type, countAndConvert);
    }

    ~EventsRead()
    {
        for (int type = firstEventType; type < (int) previous.size(); ++type)
            XESetWireToEvent (display, type, previous[(size_t) type]);
    }

    static int get() { return count; }

private:
    using Converter = Bool (*) (::Display*, XEvent*, xEvent*);
    static constexpr int firstEventType = 2; // 0 and 1 are errors and replies

    static Bool countAndConvert (::Display* display, XEvent* event, xEvent* wire)
    {
        ++count;
        return previous[(size_t) (wire->u.u.type & 0x7f)](display, event, wire);
    }

    ::Display* const display;
    static inline int count = 0;
    static inline std::array<Converter, 128> previous {};
};

/** Runs the message loop until the counter has seen this many clicks, for at most 2 s. */
void dispatchUntilClicks (const ClickCounter& counter, int clicks)
{
    const auto deadline = juce::Time::getMillisecondCounter() + 2000;

    while (counter.ups < clicks && juce::Time::getMillisecondCounter() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
}
} // namespace

TEST (QueuedDisplayEvents, AClickThatARoundTripLeftInXlibsQueueIsHandledWithoutFurtherInput)
{
    ClickCounter counter;
    counter.setBounds (100, 100, 200, 100);
    counter.addToDesktop (0);
    counter.setVisible (true);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (500);

    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    const auto window = (::Window) (juce::pointer_sized_uint) counter.getWindowHandle();
    ASSERT_NE (display, nullptr);

    // Left to the framework alone, the click waits in the queue for as long as nothing else comes.
    // Any other event that reaches the connection meanwhile (the window manager's, another
    // window's) has the queue read, so such a try shows nothing and is made again.
    bool waited = false;

    for (int attempt = 0; attempt < 5 && ! waited; ++attempt)
    {
        const auto downsBefore = counter.downs, upsBefore = counter.ups;
        clickAndReadIntoQueue (display, window);
        ASSERT_GE (XEventsQueued (display, QueuedAlready), 2);
        const EventsRead eventsRead (display);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (300);

        if (EventsRead::get() > 0)
        {
            dispatchUntilClicks (counter, upsBefore + 1);
            continue;
        }

        EXPECT_EQ (counter.downs, downsBefore);
        EXPECT_GE (XEventsQueued (display, QueuedAlready), 2);
        waited = true;
    }

    ASSERT_TRUE (waited) << "other events reached the connection in every try";
    const auto clicksBefore = counter.downs;

    // With the queue looked at, it is handled without any other event: within the interval on
    // a quiet machine, within the 2 s allowed here on a busy one.
    auto queuedEvents = std::make_unique<QueuedDisplayEvents>();
    dispatchUntilClicks (counter, clicksBefore + 1);
    EXPECT_EQ (counter.downs, clicksBefore + 1);
    EXPECT_EQ (counter.ups, clicksBefore + 1);
    EXPECT_EQ (XEventsQueued (display, QueuedAlready), 0);

    // And so is the next one.
    clickAndReadIntoQueue (display, window);
    dispatchUntilClicks (counter, clicksBefore + 2);
    EXPECT_EQ (counter.downs, clicksBefore + 2);
    EXPECT_EQ (counter.ups, clicksBefore + 2);
}
