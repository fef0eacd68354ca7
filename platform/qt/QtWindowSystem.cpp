// The window system on Qt: widgets mirror the window records, Qt's event loop does the waiting.
#include "platform/qt/QtWindowSystem.h"

#include "platform/LastError.h"
#include "platform/qt/SurfaceWidget.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <xcb/xcb.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <utility>
#include <vector>

namespace platform::qt {

namespace {
// Registered once for the process, so wake events cannot be confused with Qt's own event types.
const QEvent::Type kWakeEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
} // namespace

// Receives the wake events on the UI thread.
class WakeReceiver : public QObject {
public:
    explicit WakeReceiver(QtWindowSystem& system) : system(system) {}
    bool event(QEvent* event) override
    {
        // A wake is consumed here; every other event goes on to QObject.
        if (event->type() == kWakeEvent) {
            system.Woken();
            return true;
        }
        return QObject::event(event);
    }

private:
    QtWindowSystem& system;
};

// Follows a foreign widget's placement, minimizing and visibility.
class ForeignWatcher : public QObject {
public:
    ForeignWatcher(QtWindowSystem& system, HWND window) : system(system), window(window) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The cast holds because AttachWidget installs this filter only on widgets.
        auto* widget = static_cast<QWidget*>(watched);
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
            system.WidgetPlaced(window, WidgetRect(*widget));
            break;
        case QEvent::WindowStateChange:
            system.WidgetMinimized(window, widget->isMinimized());
            break;
        default:
            break;
        }
        // Returning false lets the widget still handle its own events; the watcher only reports
        // them.
        return false;
    }

private:
    QtWindowSystem& system;
    HWND window;
};

struct QtWindowSystem::Impl {
    WakeReceiver receiver;
    std::atomic<bool> wakePosted{false};
    // Each WaitForWake pushes its local loop here. A wake quits only the innermost one, so the
    // fetch that started waiting last returns first.
    std::vector<QEventLoop*> loops;                       // fetches waiting, innermost last
    // While this counter is above zero, Woken does not drain, so messages stay queued for the peek
    // that is running.
    int peeking = 0;                                      // PeekMessage is letting Qt's events in
    // A QPointer turns null once Qt deletes the widget, so the checks on it find a dead widget.
    std::map<HWND, QPointer<QWidget>> widgets;            // every window's widget
    // Attached widgets belong to their owners; this class only removes its filter from them and
    // never deletes them.
    std::map<HWND, std::unique_ptr<ForeignWatcher>> foreign;
    // Destroying a QTimer stops it, so erasing an entry is enough to end a timer.
    std::map<std::pair<HWND, uintptr_t>, std::unique_ptr<QTimer>> timers;
    bool cursorOverridden = false;

    explicit Impl(QtWindowSystem& system) : receiver(system) {}
};

QtWindowSystem::QtWindowSystem() : impl(std::make_unique<Impl>(*this)) {}

QtWindowSystem::~QtWindowSystem()
{
    // The system uninstalls itself first, so Windows() stops returning an object that is being
    // torn down.
    if (&Windows() == this) {
        SetWindowSystem(nullptr);
    }
    // Timers go first, so no tick can queue a message while the widgets are deleted.
    impl->timers.clear();
    for (auto& [window, widget] : impl->widgets) {
        // Only widgets this class created are deleted; foreign ones are skipped and merely have
        // their filters removed below.
        if (widget && !impl->foreign.count(window)) {
            static_cast<SurfaceWidget*>(widget.data())->Forget();
            delete widget.data();
        }
    }
    for (auto& [window, watcher] : impl->foreign) {
        if (QWidget* widget = impl->widgets[window]) {
            widget->removeEventFilter(watcher.get());
        }
    }
    if (impl->cursorOverridden) {
        QGuiApplication::restoreOverrideCursor();
    }
}

HWND QtWindowSystem::AttachWidget(QWidget* widget, WindowProc proc)
{
    if (!widget) {
        return nullptr;
    }
    // The record starts from the widget's current rectangle and visibility.
    HWND window = AddForeignWindow(std::move(proc), WidgetRect(*widget), widget->isVisible());
    impl->widgets[window] = widget;
    auto watcher = std::make_unique<ForeignWatcher>(*this, window);
    widget->installEventFilter(watcher.get());
    impl->foreign[window] = std::move(watcher);
    // The receiver is the connection's context, so the lambda is dropped when this system is
    // destroyed. Destroying the widget destroys its handle.
    QObject::connect(widget, &QObject::destroyed, &impl->receiver, [this, window] { DestroyWindow(window); });
    return window;
}

QWidget* QtWindowSystem::Widget(HWND window)
{
    auto found = impl->widgets.find(window);
    return found == impl->widgets.end() ? nullptr : found->second.data();
}

HBITMAP QtWindowSystem::Surface(HWND window) { return GetWindowSurface(window); }

void QtWindowSystem::Input(const Message& message) { Enqueue(message); }

void QtWindowSystem::WidgetPlaced(HWND window, const RECT& rect)
{
    // Only a real change is passed on, so repeated Move or Resize events with the same rectangle
    // do nothing.
    if (!(Placement(window) == rect)) {
        Placed(window, rect);
    }
}

void QtWindowSystem::FollowForeignWidgets()
{
    // The rectangles are gathered before any is applied, so WidgetPlaced runs only after the walk
    // over the foreign map has ended.
    std::vector<std::pair<HWND, RECT>> placed;
    for (const auto& [window, watcher] : impl->foreign) {
        if (QWidget* widget = Widget(window)) {
            placed.emplace_back(window, WidgetRect(*widget));
        }
    }
    for (const auto& [window, rect] : placed) {
        WidgetPlaced(window, rect);
    }
}

bool QtWindowSystem::GetClientRect(HWND window, RECT* rect)
{
    FollowForeignWidgets();
    return QueueWindowSystem::GetClientRect(window, rect);
}

bool QtWindowSystem::GetWindowRect(HWND window, RECT* rect)
{
    FollowForeignWidgets();
    return QueueWindowSystem::GetWindowRect(window, rect);
}

void QtWindowSystem::WidgetMinimized(HWND window, bool minimized) { Minimized(window, minimized); }

void QtWindowSystem::OnWake()
{
    // The exchange keeps at most one wake event pending. For example, three posts from a worker
    // thread before the UI thread runs produce a single event. Which thread's exchange wins
    // decides who posts it.
    if (!impl->wakePosted.exchange(true)) {
        QCoreApplication::postEvent(&impl->receiver, new QEvent(kWakeEvent));
    }
}

void QtWindowSystem::Woken()
{
    // The flag is cleared before acting, so a message posted during Drain posts a fresh wake.
    impl->wakePosted = false;
    // Inside a fetch, the innermost loop is quit and the fetch takes the message itself. During a
    // peek, nothing happens. Otherwise the waiting messages are dispatched here.
    if (!impl->loops.empty()) {
        impl->loops.back()->quit();
    } else if (impl->peeking == 0) {
        Drain();
    }
}

void QtWindowSystem::Drain()
{
    Message message;
    // The conditions are checked again before each message because a window procedure may start a
    // fetch or a peek; from then on the messages are left to it.
    while (impl->loops.empty() && impl->peeking == 0 && TakeMessage(message)) {
        if (message.message == WM_QUIT) {
            // The exit code travels in wParam. Any messages behind the quit message stay queued.
            QCoreApplication::exit(static_cast<int>(message.wParam));
            return;
        }
        DispatchMessage(message);
    }
}

bool QtWindowSystem::WaitForWake(int timeoutMs)
{
    QEventLoop loop;
    QTimer limit;
    // A negative timeout installs no timer. A timeout ends the loop with 0, the same as a wake, so
    // the caller must check its own deadline.
    if (timeoutMs >= 0) {
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
        limit.start(timeoutMs);
    }
    impl->loops.push_back(&loop);
    // Our wakes and the time limit end the loop with 0; Qt ends it otherwise only when the
    // application quits (and then every loop returns at once).
    const int ended = loop.exec();
    // Popping right after exec keeps the stack in step with the nesting of loops.
    impl->loops.pop_back();
    return ended == 0;
}

bool QtWindowSystem::GetMessage(Message& message)
{
    // The thread keeps waiting until a message is taken. If Qt's loop stops running, a WM_QUIT
    // without a window and with exit code 0 is returned instead.
    while (!TakeMessage(message)) {
        if (!WaitForWake(-1)) {
            message = Message{nullptr, WM_QUIT, 0, 0};
            return false;
        }
    }
    // Taking one message uses up the single wake. If more remain, the wake is announced again for
    // the next fetch or for Drain. For example, two posts make one wake, and this call posts a
    // second for the second message.
    if (HasPostedMessages()) {
        OnWake();
    }
    return message.message != WM_QUIT;
}

bool QtWindowSystem::WaitMessage(Message& message, uint32_t timeoutMs)
{
    // The deadline counts down across repeated waits, so a wake whose message was already taken
    // elsewhere does not lengthen the total wait. For example, with 500 ms and an empty wake after
    // 200 ms, the next wait is about 300 ms.
    QDeadlineTimer deadline(timeoutMs);
    while (!TakeMessage(message)) {
        const qint64 left = deadline.remainingTime();
        if (left <= 0 || !WaitForWake(static_cast<int>(left))) {
            return false;
        }
    }
    if (HasPostedMessages()) {
        OnWake();
    }
    return true;
}

bool QtWindowSystem::PeekMessage(Message& message, HWND window, bool remove)
{
    // Input and timer ticks that Qt holds become messages first.
    ++impl->peeking;
    // The counter is raised around processEvents so that a wake arriving here does not drain the
    // queue the peek is about to read.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    --impl->peeking;
    const bool found = QueueWindowSystem::PeekMessage(message, window, remove);
    // The wake may have been spent here: what others wait for is announced again.
    if (HasPostedMessages()) {
        OnWake();
    }
    return found;
}

uintptr_t QtWindowSystem::SetTimer(HWND window, uintptr_t id, uint32_t periodMs)
{
    if (!IsWindow(window) || id == 0) {
        // Id 0 reports an invalid parameter; any other refusal reports an invalid window handle.
        SetLastError(id == 0 ? ERROR_INVALID_PARAMETER_CODE : ERROR_INVALID_WINDOW_HANDLE_CODE);
        return 0;
    }
    // operator[] creates an empty slot on the first call. On a later call with the same window and
    // id, the existing QTimer is restarted with the new period instead of a second one being
    // added.
    auto& timer = impl->timers[{window, id}];
    if (!timer) {
        timer = std::make_unique<QTimer>();
        // Ticks arrive on the UI thread through the receiver, and the connection ends when the
        // system is destroyed.
        QObject::connect(timer.get(), &QTimer::timeout, &impl->receiver,
                         [this, window, id] { Enqueue(Message{window, WM_TIMER, id, 0}, true); });
    }
    timer->start(static_cast<int>(periodMs));
    return id;
}

// Erasing destroys the QTimer, which stops it. An unknown pair returns false and sets no error
// code.
bool QtWindowSystem::KillTimer(HWND window, uintptr_t id) { return impl->timers.erase({window, id}) > 0; }

namespace {

// True when a window manager announces itself on the X server's first root window
// (_NET_SUPPORTING_WM_CHECK, set by every EWMH window manager).
bool X11WindowManagerRuns()
{
    // Off the X11 platform, nativeInterface gives null and the answer is false.
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection) {
        return false;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    static constexpr char kName[] = "_NET_SUPPORTING_WM_CHECK";
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, sizeof kName - 1, kName), nullptr);
    if (!atom || atom->atom == XCB_ATOM_NONE || !screen) {
        std::free(atom);
        return false;
    }
    xcb_get_property_reply_t* property = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, screen->root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
    const bool present = property && xcb_get_property_value_length(property) >= 4;
    std::free(property);
    std::free(atom);
    return present;
}

} // namespace

bool QtWindowSystem::CanMinimize()
{
    const QString platform = QGuiApplication::platformName();
    // The prefix match also accepts platform names that extend "wayland".
    if (platform.startsWith(QLatin1String("wayland"))) {
        return true;
    }
    if (platform == QLatin1String("xcb")) {
        return X11WindowManagerRuns();
    }
    return false; // linuxfb, eglfs, vnc, offscreen: nothing manages windows
}

int QtWindowSystem::GetSystemMetrics(int index)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        return QueueWindowSystem::GetSystemMetrics(index);
    }
    const QSize size = screen->size();
    // Only the screen's width and height are answered; any other index gives 0 when a primary
    // screen exists.
    return index == SM_CXSCREEN ? size.width() : index == SM_CYSCREEN ? size.height() : 0;
}

void QtWindowSystem::OnCreated(HWND window, HWND parent)
{
    // The parent's widget, or null when the parent has none, makes the new widget a child or a
    // top-level window.
    auto* widget = new SurfaceWidget(*this, window, Widget(parent));
    impl->widgets[window] = widget;
    const RECT rect = Placement(window);
    widget->setWindowTitle(QString::fromStdWString(Caption(window)));
    // RECT edges become position and size. For example, {10, 20, 330, 260} places the widget at
    // (10, 20) with size 320x240.
    widget->setGeometry(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    if (IsWindowVisible(window)) {
        widget->show();
    }
}

void QtWindowSystem::OnDestroyed(HWND window)
{
    for (auto it = impl->timers.begin(); it != impl->timers.end();) {
        // The window's timers are erased, and so stopped, before its widget goes.
        it = it->first.first == window ? impl->timers.erase(it) : std::next(it);
    }
    // The QPointer is taken before the map entry is erased, because Widget() looks the window up
    // in that map.
    QPointer<QWidget> widget = Widget(window);
    impl->widgets.erase(window);
    auto watcher = impl->foreign.find(window);
    // For a foreign widget, only the filter is removed; the widget stays with its owner.
    if (watcher != impl->foreign.end()) {
        if (widget) {
            widget->removeEventFilter(watcher->second.get());
        }
        impl->foreign.erase(watcher);
        return;
    }
    if (widget) {
        static_cast<SurfaceWidget*>(widget.data())->Forget();
        widget->hide();
        // The widget is hidden at once. deleteLater defers deletion to Qt's loop, so a call made
        // from inside one of the widget's own event handlers does not delete the widget under that
        // handler.
        widget->deleteLater();
    }
}

void QtWindowSystem::OnPlaced(HWND window, const RECT& rect)
{
    if (QWidget* widget = Widget(window)) {
        widget->setGeometry(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    }
}

void QtWindowSystem::OnShown(HWND window, int command)
{
    QWidget* widget = Widget(window);
    if (!widget) {
        return;
    }
    switch (command) {
    case SW_HIDE:
        widget->hide();
        break;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
        // Only a top-level widget can be minimized; a child is hidden instead.
        if (widget->isWindow()) {
            widget->showMinimized();
        } else {
            widget->hide();
        }
        break;
    case SW_SHOWNORMAL:
    case SW_RESTORE:
        if (widget->isWindow()) {
            widget->showNormal();
        } else {
            widget->show();
        }
        break;
    // Every other show command simply shows the widget.
    default:
        widget->show();
        break;
    }
}

void QtWindowSystem::OnPainted(HWND window)
{
    if (QWidget* widget = Widget(window)) {
        // update() only schedules a repaint, and Qt merges repeated requests.
        widget->update();
    }
}

void QtWindowSystem::OnFocus(HWND window)
{
    if (QWidget* widget = Widget(window)) {
        widget->setFocus(Qt::OtherFocusReason);
    } else if (QWidget* focused = QApplication::focusWidget()) {
        focused->clearFocus();
    }
}

void QtWindowSystem::OnForeground(HWND window)
{
    if (QWidget* widget = Widget(window)) {
        // The top-level window holding the widget is the one raised and activated.
        widget->window()->raise();
        widget->window()->activateWindow();
    }
}

void QtWindowSystem::OnCursor(Cursor cursor)
{
    // Qt's override cursors form a stack, so ours is popped before a new one is pushed and at most
    // one is ever on it. For example, Wait then Arrow leaves only Arrow; None leaves nothing.
    if (impl->cursorOverridden) {
        QGuiApplication::restoreOverrideCursor();
        impl->cursorOverridden = false;
    }
    if (cursor != Cursor::None) {
        QGuiApplication::setOverrideCursor(cursor == Cursor::Wait ? Qt::WaitCursor : Qt::ArrowCursor);
        impl->cursorOverridden = true;
    }
}

} // namespace platform::qt
