#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QScreen>
#include <QThread>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <qpa/qplatformnativeinterface.h>
#include <wayland-client-core.h>
#include <xcb/xcb.h>

#include "platform/base/log.h"
#include "platform/window/qtbridge.h"

namespace zplat {
namespace {

template <typename T> using XcbReply = std::unique_ptr<T, decltype(&std::free)>;

xcb_atom_t Atom(xcb_connection_t* c, const char* pszName) {
    XcbReply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(pszName)), pszName),
            nullptr),
        &std::free);
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

bool WmSupports(xcb_connection_t* c, xcb_window_t root, xcb_atom_t atom) {
    XcbReply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(
            c, xcb_get_property(c, 0, root, Atom(c, "_NET_SUPPORTED"), XCB_ATOM_ATOM, 0, 4096),
            nullptr),
        &std::free);
    if (!reply || reply->format != 32 || reply->type != XCB_ATOM_ATOM)
        return false;
    const auto* pAtoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    const int n = xcb_get_property_value_length(reply.get()) / 4;
    return std::find(pAtoms, pAtoms + n, atom) != pAtoms + n;
}

std::optional<QMargins> ExtentsProperty(xcb_connection_t* c, xcb_window_t window, xcb_atom_t atom) {
    XcbReply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, atom, XCB_ATOM_CARDINAL, 0, 4),
                               nullptr),
        &std::free);
    if (!reply || reply->format != 32 || reply->type != XCB_ATOM_CARDINAL ||
        xcb_get_property_value_length(reply.get()) != 16)
        return std::nullopt;
    // Left, right, top, bottom.
    const auto* p = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    return QMargins(static_cast<int>(p[0]), static_cast<int>(p[2]), static_cast<int>(p[1]),
                    static_cast<int>(p[3]));
}

xcb_connection_t* Connection() {
    auto* pX11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return pX11 ? pX11->connection() : nullptr;
}

// The frame round a mapped window, as the window manager reports it.
std::optional<QMargins> FrameExtents(QWidget* pWindow) {
    xcb_connection_t* c = Connection();
    if (!c)
        return std::nullopt;
    const xcb_atom_t extents = Atom(c, "_NET_FRAME_EXTENTS");
    if (!extents)
        return std::nullopt;
    return ExtentsProperty(c, static_cast<xcb_window_t>(pWindow->winId()), extents);
}

// The frame the window manager will put round a window that is not mapped
// yet, in the window's own pixels: asked for with _NET_REQUEST_FRAME_EXTENTS,
// which a window manager answers by setting _NET_FRAME_EXTENTS on the window.
// Nothing where the window manager does not take the request or is slow to
// answer.
std::optional<QMargins> RequestedFrameExtents(QWidget* pBox) {
    xcb_connection_t* c = Connection();
    if (!c)
        return std::nullopt;
    const auto window = static_cast<xcb_window_t>(pBox->winId());
    XcbReply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr), &std::free);
    if (!geometry)
        return std::nullopt;
    const xcb_atom_t request = Atom(c, "_NET_REQUEST_FRAME_EXTENTS");
    const xcb_atom_t extents = Atom(c, "_NET_FRAME_EXTENTS");
    if (!request || !extents)
        return std::nullopt;
    // KWin answers the request without listing it among what it supports;
    // a window manager that lists it gets longer to answer.
    const bool bListed = WmSupports(c, geometry->root, request);
    if (auto m = ExtentsProperty(c, window, extents))
        return m;
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = window;
    ev.type = request;
    xcb_send_event(c, 0, geometry->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&ev));
    xcb_flush(c);
    // A window manager answers within a few round trips; one that is busy
    // gets a quarter of a second before the box shows anyway.
    QElapsedTimer timer;
    timer.start();
    do {
        if (auto m = ExtentsProperty(c, window, extents)) {
            qCDebug(lcWindow) << "frame extents" << *m << "after" << timer.elapsed() << "ms";
            return m;
        }
        QThread::msleep(2);
    } while (timer.elapsed() < (bListed ? 250 : 50));
    if (bListed)
        qCWarning(lcWindow) << "the window manager did not report the frame of a dialog in time";
    else
        qCDebug(lcWindow) << "the window manager does not report frames before mapping";
    return std::nullopt;
}

} // namespace

void PlaceOverOwner(QWidget* pBox) {
    // Only on X11 is a window's place the program's to choose; a Wayland
    // compositor places a dialog over the window it belongs to itself.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    QWidget* pOwner = pBox->parentWidget() ? pBox->parentWidget()->window() : nullptr;
    if (!pOwner || !pOwner->isVisible())
        return;
    // The owner's frame as the window manager reports it (the toolkit's own
    // idea of it lags behind some window managers); the box's frame likewise,
    // else one like the owner's, as a window manager draws its dialogs.
    const qreal dpr = pBox->devicePixelRatioF();
    const auto logical = [dpr](const QMargins& m) {
        return QMargins(qRound(m.left() / dpr), qRound(m.top() / dpr), qRound(m.right() / dpr),
                        qRound(m.bottom() / dpr));
    };
    const QMargins mOwner = logical(FrameExtents(pOwner).value_or(QMargins()));
    const QRect rcOwner = pOwner->geometry().marginsAdded(mOwner);
    std::optional<QMargins> requested = RequestedFrameExtents(pBox);
    // mutter 44 and later have a client of their own draw a window's frame
    // once the window maps, and answer the request with an empty frame: a
    // dialog with a title bar gets a frame like its owner's.
    if (requested && requested->isNull() && !mOwner.isNull()) {
        qCDebug(lcWindow) << "an empty frame reported for a dialog; taking the owner's";
        requested.reset();
    }
    const QMargins m = logical(requested.value_or(mOwner * dpr));
    const QSize frame = pBox->size().grownBy(m);
    int x = rcOwner.x() + (rcOwner.width() - frame.width()) / 2;
    int y = rcOwner.y() + (rcOwner.height() - frame.height()) / 2;
    // Whole on the owner's screen, where it fits.
    if (const QScreen* pScreen = pOwner->screen()) {
        const QRect rcScreen = pScreen->availableGeometry();
        x = std::max(rcScreen.left(), std::min(x, rcScreen.right() + 1 - frame.width()));
        y = std::max(rcScreen.top(), std::min(y, rcScreen.bottom() + 1 - frame.height()));
    }
    qCDebug(lcWindow) << "dialog frame" << QRect(QPoint(x, y), frame) << "over" << rcOwner;
    pBox->setGeometry(QRect(QPoint(x + m.left(), y + m.top()), pBox->size()));
}

namespace {

// Asks a Wayland compositor to take back a maximise of the window, straight
// away: xdg_toplevel.unset_maximized (request 10 of the stable xdg-shell
// protocol) goes out behind the set_maximized that the toolkit has just
// queued, in the same message to the compositor, which then never offers the
// window a maximised state at all. (The toolkit itself sends nothing here,
// since the compositor has not yet said that the window is maximised.)
void UnsetMaximizedNow(QWindow* pWindow) {
    QPlatformNativeInterface* pNative = QGuiApplication::platformNativeInterface();
    if (!pNative || !QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return;
    auto* pToplevel =
        static_cast<wl_proxy*>(pNative->nativeResourceForWindow("xdg_toplevel", pWindow));
    if (!pToplevel || std::strcmp(wl_proxy_get_class(pToplevel), "xdg_toplevel") != 0) {
        qCDebug(lcWindow) << "no xdg_toplevel to take a maximise back on";
        return;
    }
    constexpr uint32_t kUnsetMaximized = 10;
    wl_proxy_marshal(pToplevel, kUnsetMaximized);
    qCDebug(lcWindow) << "a maximise of a window of fixed size taken back";
}

} // namespace

void KeepFixedWindowState(QWidget* pBox) {
    // Title bars that Qt draws itself on Wayland offer to maximise any window,
    // and a window manager may maximise one on its own: a window of fixed size
    // stays where and as it was. The toolkit has queued its request to the
    // compositor when the window's state changes; the request that takes it
    // back follows in the same message, so that a compositor never asks the
    // window to fill the screen, which weston would hold it to: a window that
    // kept its size in a maximised state is ended, there, for breaking the
    // protocol.
    QWindow* pWindow = pBox->windowHandle();
    if (!pWindow || pWindow->property("zplat.keepsize").toBool())
        return;
    pWindow->setProperty("zplat.keepsize", true);
    QObject::connect(
        pWindow, &QWindow::windowStateChanged, pBox, [pBox, pWindow](Qt::WindowState state) {
            if (state == Qt::WindowMaximized && pBox->minimumSize() == pBox->maximumSize()) {
                UnsetMaximizedNow(pWindow);
                pWindow->setWindowStates(pWindow->windowStates() & ~Qt::WindowMaximized);
            }
        });
}

} // namespace zplat
