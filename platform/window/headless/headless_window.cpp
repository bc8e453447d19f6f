/*
 * Plays the part of a window for a page without showing one: the state a window would have is kept
 * in one record under a mutex, and setters change it from any thread. Changes and input that the
 * page must hear of are turned into closures on a queue, which Run empties on the thread that
 * called it, in the order queued and with the mutex released. The getters read the record
 * directly, so they may give a new value before the page's handler has been told of it. Requests
 * the page makes are recorded.
 */
#include "platform/window/headless/headless_window.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

namespace window {

namespace {

// One UI frame about every 16 ms, as a display's refresh would pace it.
constexpr std::chrono::milliseconds kUiFramePeriod{16};
constexpr float kBaseDpi = 96.0f;

// Zero is a size, so 0 x 0 passes; infinity passes the comparisons and is what the isfinite tests
// are for.
bool ValidSize(float width, float height)
{
    // NaN fails both comparisons.
    return width >= 0.0f && height >= 0.0f && std::isfinite(width) && std::isfinite(height);
}

} // namespace

// Everything the UI thread and the other threads share, under one mutex.
// An event is queued as a closure over the page; it is taken off the queue
// and run on the loop's thread with the mutex released, so that a handler
// may call back into the service.
struct HeadlessWindow::State {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void(PageEvents*)>> events;
    // Set by Quit and cleared as Run returns, so a quit asked for before Run starts still ends
    // that run.
    bool quitRequested = false;
    int quitCode = 0;

    float panelWidth = 0.0f;
    float panelHeight = 0.0f;
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    float rawDpiX = kBaseDpi;
    float rawDpiY = kBaseDpi;
    int32_t orientation = kOrientationLandscape;
    bool visible = true;
    bool fullScreen = false;
    int32_t previousExecutionState = 0;
    int32_t cursor = cursor::kArrow;
    std::vector<int32_t> cursors;
    std::vector<bool> fullScreenRequests;
    bool fullScreenAllowed = false;
    std::vector<std::string> messages;
    bool holdMessages = false;
    // Dismissal callbacks of messages still shown, oldest first. An entry may be an empty function
    // and still counts as a message.
    std::deque<std::function<void()>> heldDismissals;
    std::vector<int32_t> screenKeyboardRequests;
    std::vector<std::string> urls;
    bool touchDevice = false;
    std::string title;

    // The caller must hold the mutex, which is not locked here. Callers change the state under the
    // same lock, so events queue in the order of the changes they report.
    void Queue(std::function<void(PageEvents*)> event)
    {
        events.push_back(std::move(event));
        wake.notify_one();
    }
    // For callers that hold the mutex. It follows the horizontal scale alone, so a scaleX of 1.25
    // gives 120 whatever scaleY is.
    float LogicalDpiLocked() const { return kBaseDpi * scaleX; }
};

HeadlessWindow::HeadlessWindow() : m_state(new State) {}

// No thread may be inside Run or another method by now. Events still queued are destroyed without
// being run.
HeadlessWindow::~HeadlessWindow() { delete m_state; }

// Queues no size event, so the opening size has to be read through PanelSize. A refused size
// leaves the title and the panel as they were.
bool HeadlessWindow::Open(const char* title, float width, float height, std::string* error)
{
    if (!ValidSize(width, height)) {
        if (error != nullptr) *error = "the preferred size is not a size";
        return false;
    }
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->title = title != nullptr ? title : "";
    m_state->panelWidth = width;
    m_state->panelHeight = height;
    return true;
}

void HeadlessWindow::TryResize(float width, float height)
{
    // A window answers a resize it grants with a size change; the panel
    // always grants it.
    if (!ValidSize(width, height)) return;
    std::lock_guard<std::mutex> lock(m_state->mutex);
    // A resize to the present size changes nothing, so no event follows it; SetPanelSize queues
    // one even then.
    if (width == m_state->panelWidth && height == m_state->panelHeight) return;
    m_state->panelWidth = width;
    m_state->panelHeight = height;
    m_state->Queue([width, height](PageEvents* page) { page->OnSizeChanged(width, height); });
}

void HeadlessWindow::PanelSize(float* width, float* height)
{
    // One lock for both values, so a caller never gets the width of one size with the height of
    // another. Either pointer may be null.
    std::lock_guard<std::mutex> lock(m_state->mutex);
    if (width != nullptr) *width = m_state->panelWidth;
    if (height != nullptr) *height = m_state->panelHeight;
}

void HeadlessWindow::CompositionScale(float* scaleX, float* scaleY)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    if (scaleX != nullptr) *scaleX = m_state->scaleX;
    if (scaleY != nullptr) *scaleY = m_state->scaleY;
}

float HeadlessWindow::LogicalDpi()
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->LogicalDpiLocked();
}

void HeadlessWindow::RawDpi(float* dpiX, float* dpiY)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    if (dpiX != nullptr) *dpiX = m_state->rawDpiX;
    if (dpiY != nullptr) *dpiY = m_state->rawDpiY;
}

namespace {

// A side of the panel in pixels, rounded and held in an int: a panel sized
// from a game file's header may be two thousand million pixels wide.
int32_t PanelPixels(float side, float scale)
{
    // The product of two floats fits a double exactly, so the rounding sees the true value: 683 at
    // scale 1.5 is 1024.5, which std::round takes away from zero to 1025.
    const double pixels = std::round(static_cast<double>(side) * static_cast<double>(scale));
    if (!(pixels > 0.0)) return 0;
    // Converting a double beyond the int range is undefined, so it is capped first: 2000000000 at
    // scale 1.5 is 3000000000 and gives 2147483647.
    return pixels >= 2147483647.0 ? INT32_MAX : static_cast<int32_t>(pixels);
}

} // namespace

void HeadlessWindow::DisplayBounds(int32_t* width, int32_t* height)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    if (width != nullptr) *width = PanelPixels(m_state->panelWidth, m_state->scaleX);
    if (height != nullptr) *height = PanelPixels(m_state->panelHeight, m_state->scaleY);
}

int32_t HeadlessWindow::NativeOrientation() { return kOrientationLandscape; }

int32_t HeadlessWindow::CurrentOrientation()
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->orientation;
}

bool HeadlessWindow::IsVisible()
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->visible;
}

bool HeadlessWindow::IsFullScreen()
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->fullScreen;
}

int32_t HeadlessWindow::PreviousExecutionState()
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->previousExecutionState;
}

// Each pass sleeps until an event, a quit or the next frame time, takes the whole queue, runs it
// unlocked and then renders if a frame is due. One loop may run at a time, since two would share
// the queue.
int HeadlessWindow::Run(PageEvents* page)
{
    // Takes the events when the page is null; work given to Post runs all the same.
    PageEvents ignored;
    PageEvents* handlers = page != nullptr ? page : &ignored;
    auto nextFrame = std::chrono::steady_clock::now() + kUiFramePeriod;
    std::unique_lock<std::mutex> lock(m_state->mutex);
    for (;;) {
        // The predicate also covers events queued before the wait began. On a time-out the batch
        // is empty and the pass goes on to the frame.
        m_state->wake.wait_until(lock, nextFrame,
                                 [this] { return !m_state->events.empty() || m_state->quitRequested; });
        // Everything queued before a quit is still delivered, in order.
        std::deque<std::function<void(PageEvents*)>> batch;
        // Handlers may queue more while they run; that goes to the emptied queue and waits for the
        // next pass, so a handler that posts itself again cannot hold back the frames.
        batch.swap(m_state->events);
        // Read under the same lock as the swap, so a quit seen here means that nothing queued
        // before it is missing from this batch.
        const bool quitting = m_state->quitRequested;
        lock.unlock();
        for (auto& event : batch) event(handlers);
        const auto now = std::chrono::steady_clock::now();
        if (!quitting && now >= nextFrame) {
            handlers->OnRendering();
            // Stepping from the due time keeps the pace even: a frame due at 16 ms but drawn at 18
            // leaves the next at 32. If the handlers took until 50, 32 is already past and the
            // next becomes 66.
            nextFrame += kUiFramePeriod;
            // Frames missed while a handler ran are not made up.
            if (nextFrame <= now) nextFrame = now + kUiFramePeriod;
        }
        lock.lock();
        // Handlers of the last batch may have queued more, so the loop goes round until the queue
        // is empty; work that keeps posting itself keeps Run from returning.
        if (quitting && m_state->events.empty()) break;
    }
    // The loop can run again after a quit.
    m_state->quitRequested = false;
    return m_state->quitCode;
}

void HeadlessWindow::Quit(int code)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    if (m_state->quitRequested) return;  // the first code stands
    m_state->quitRequested = true;
    m_state->quitCode = code;
    // Quit puts nothing on the queue, so it has to wake the loop itself.
    m_state->wake.notify_one();
}

void HeadlessWindow::Post(std::function<void()> work)
{
    // Calling an empty std::function throws, and would do so later, out of the loop.
    if (!work) return;
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->Queue([work = std::move(work)](PageEvents*) { work(); });
}

void HeadlessWindow::SetPanelSize(float width, float height)
{
    if (!ValidSize(width, height)) return;
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->panelWidth = width;
    m_state->panelHeight = height;
    m_state->Queue([width, height](PageEvents* page) { page->OnSizeChanged(width, height); });
}

void HeadlessWindow::SetCompositionScale(float scaleX, float scaleY)
{
    // Written so that NaN fails. Zero is refused here, although a panel side may be zero.
    if (!(scaleX > 0.0f && scaleY > 0.0f && std::isfinite(scaleX) && std::isfinite(scaleY))) return;
    std::lock_guard<std::mutex> lock(m_state->mutex);
    const float oldDpi = m_state->LogicalDpiLocked();
    m_state->scaleX = scaleX;
    m_state->scaleY = scaleY;
    const float newDpi = m_state->LogicalDpiLocked();
    // The scale event goes first and the DPI event right behind it, as the lock is held
    // throughout. From 1 to 1.5 the handlers get 1.5 and then 144; a change of scaleY alone queues
    // no DPI event.
    m_state->Queue([scaleX, scaleY](PageEvents* page) { page->OnCompositionScaleChanged(scaleX, scaleY); });
    // The logical DPI follows the scale, and a display reports its change.
    if (newDpi != oldDpi) m_state->Queue([newDpi](PageEvents* page) { page->OnDpiChanged(newDpi); });
}

void HeadlessWindow::SetRawDpi(float dpiX, float dpiY)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->rawDpiX = dpiX;
    m_state->rawDpiY = dpiY;
    const float logicalDpi = m_state->LogicalDpiLocked();
    // The DPI handler reads the raw values itself; the event carries the
    // logical DPI, unchanged here.
    m_state->Queue([logicalDpi](PageEvents* page) { page->OnDpiChanged(logicalDpi); });
}

void HeadlessWindow::SetOrientation(int32_t orientation)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->orientation = orientation;
    m_state->Queue([orientation](PageEvents* page) { page->OnOrientationChanged(orientation); });
}

void HeadlessWindow::SetVisible(bool visible)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->visible = visible;
    m_state->Queue([visible](PageEvents* page) { page->OnVisibilityChanged(visible); });
}

void HeadlessWindow::SetFullScreen(bool fullScreen)
{
    // The full-screen state is read, not reported.
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->fullScreen = fullScreen;
}

void HeadlessWindow::SetPreviousExecutionState(int32_t state)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->previousExecutionState = state;
}

void HeadlessWindow::InjectKeyDown(int32_t virtualKey)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->Queue([virtualKey](PageEvents* page) { page->OnKeyDown(virtualKey); });
}

void HeadlessWindow::InjectKeyUp(int32_t virtualKey)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->Queue([virtualKey](PageEvents* page) { page->OnKeyUp(virtualKey); });
}

void HeadlessWindow::InjectText(const std::string& utf8)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    // The string is copied into the closure, since the caller's may be gone when the loop runs it.
    m_state->Queue([utf8](PageEvents* page) { DeliverText(page, utf8.c_str()); });
}

void HeadlessWindow::InjectMousePressed(int32_t button, float x, float y)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->Queue([=](PageEvents* page) { page->OnPointerPressed(kMousePointerId, button, x, y); });
}

void HeadlessWindow::InjectMouseMoved(float x, float y)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->Queue([=](PageEvents* page) { page->OnPointerMoved(kMousePointerId, x, y); });
}

void HeadlessWindow::InjectMouseReleased(int32_t button, float x, float y)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->Queue([=](PageEvents* page) { page->OnPointerReleased(kMousePointerId, button, x, y); });
}

void HeadlessWindow::InjectWheel(int32_t delta)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->Queue([delta](PageEvents* page) { page->OnPointerWheelChanged(delta); });
}

void HeadlessWindow::InjectAcceleratorKey(int32_t eventType, int32_t virtualKey)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->Queue([=](PageEvents* page) { page->OnAcceleratorKey(eventType, virtualKey); });
}

void HeadlessWindow::InjectInputPaneShowing(float occludedHeight)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->Queue([occludedHeight](PageEvents* page) { page->OnInputPaneShowing(occludedHeight); });
}

void HeadlessWindow::InjectInputPaneHiding(float occludedHeight)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->Queue([occludedHeight](PageEvents* page) { page->OnInputPaneHiding(occludedHeight); });
}

void HeadlessWindow::InjectAppBarClick(int32_t elementId)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->Queue([elementId](PageEvents* page) { page->OnAppBarButtonClick(elementId); });
}

void HeadlessWindow::SetTouchDevice(bool present)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->touchDevice = present;
}

bool HeadlessWindow::HasTouchDevice()
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->touchDevice;
}

void HeadlessWindow::InjectTouchPressed(uint32_t pointerId, float x, float y)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->Queue([=](PageEvents* page) { page->OnPointerPressed(pointerId, 0, x, y); });
}

void HeadlessWindow::InjectTouchMoved(uint32_t pointerId, float x, float y)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->Queue([=](PageEvents* page) { page->OnPointerMoved(pointerId, x, y); });
}

void HeadlessWindow::InjectTouchReleased(uint32_t pointerId, float x, float y)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->Queue([=](PageEvents* page) { page->OnPointerReleased(pointerId, 0, x, y); });
}

void HeadlessWindow::SetPointerCursor(int32_t cursor)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->cursor = cursor;
    m_state->cursors.push_back(cursor);
}

int32_t HeadlessWindow::PointerCursor()
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->cursor;
}

void HeadlessWindow::RequestFullScreen(bool fullScreen)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->fullScreenRequests.push_back(fullScreen);
    // Leaving full screen is granted without permission; entering needs it. A refused request is
    // recorded all the same, and no event is queued either way.
    if (m_state->fullScreenAllowed || !fullScreen) m_state->fullScreen = fullScreen;
}

void HeadlessWindow::SetTitle(const std::string& title)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->title = title;
}

std::string HeadlessWindow::Title()
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->title;
}

// Runs the dismissal at once on the calling thread, or keeps it for DismissMessage when messages
// are held.
void HeadlessWindow::ShowMessage(const std::string& text, std::function<void()> dismissed)
{
    // Without a window, standard error is the dialog.
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->messages.push_back(text);
        if (m_state->holdMessages) {
            m_state->heldDismissals.push_back(std::move(dismissed));
            return;
        }
    }
    // Called after the lock is released, so the callback may use the service, even to show another
    // message.
    if (dismissed) dismissed();
}

void HeadlessWindow::SetScreenKeyboard(bool show, int32_t inputScope)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->screenKeyboardRequests.push_back(show ? inputScope : -1);
}

std::vector<int32_t> HeadlessWindow::ScreenKeyboardRequests()
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->screenKeyboardRequests;
}

void HeadlessWindow::OpenURL(const std::string& url)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->urls.push_back(url);
}

std::vector<std::string> HeadlessWindow::URLsOpened()
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->urls;
}

std::vector<int32_t> HeadlessWindow::PointerCursors()
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->cursors;
}

std::vector<bool> HeadlessWindow::FullScreenRequests()
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->fullScreenRequests;
}

std::vector<std::string> HeadlessWindow::MessagesShown()
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->messages;
}

void HeadlessWindow::AllowFullScreen(bool allow)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->fullScreenAllowed = allow;
}

// Turning it off does not dismiss messages already held; each still needs its DismissMessage.
void HeadlessWindow::HoldMessages(bool hold)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->holdMessages = hold;
}

int HeadlessWindow::HeldMessages()
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return static_cast<int>(m_state->heldDismissals.size());
}

void HeadlessWindow::DismissMessage()
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    if (m_state->heldDismissals.empty()) return;
    std::function<void()> dismissed = std::move(m_state->heldDismissals.front());
    m_state->heldDismissals.pop_front();
    // The message stops counting as held now, before its callback runs on the loop. An empty
    // callback is skipped only here, so that its message still leaves the list.
    m_state->Queue([dismissed = std::move(dismissed)](PageEvents*) {
        if (dismissed) dismissed();
    });
}

void HeadlessWindow::InvalidateDisplayContents()
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->Queue([](PageEvents* page) { page->OnDisplayContentsInvalidated(); });
}

void HeadlessWindow::RequestSuspend()
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->Queue([](PageEvents* page) { page->OnSuspending(); });
}

void HeadlessWindow::RequestResume()
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->Queue([](PageEvents* page) { page->OnResuming(); });
}

// Tells the page and does not end the loop; Run returns only after a Quit.
void HeadlessWindow::Close()
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->Queue([](PageEvents* page) { page->OnWindowClosed(); });
}

// Created on the first call; threads that make it at once get the same object, since a local
// static is initialised just once.
WindowService& Window_DefaultService()
{
    // Never destroyed: the process may end while another thread still uses
    // it, and no static destructor may run then.
    static HeadlessWindow* const service = new HeadlessWindow();
    return *service;
}

} // namespace window
