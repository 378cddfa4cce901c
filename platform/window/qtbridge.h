// Inside the platform layer only: how windows, icons and paints map onto Qt.
// Nothing above platform/ includes this header.
#pragma once

#include <QImage>
#include <QPointer>
#include <QRegion>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "platform/window/wnd.h"

struct WndImpl {
    CWnd* pWnd = nullptr;
    QPointer<QWidget> pWidget;
    // The region being repainted while the window's OnPaint runs, else null.
    const QRegion* pPaintRegion = nullptr;
    // Work to post once the next paint is done.
    std::vector<std::function<void()>> afterPaint;
    // Lives as long as the window object: posted work checks it first.
    std::shared_ptr<int> pAlive = std::make_shared<int>(0);
};

struct IconResource {
    QImage image1x;
    // The picture for twice the density: null until a device that needs it asks
    // (zplat::Image2x), since a screen at scale 1 never draws it; null for good
    // when the icon has none.
    QImage image2x;
    int nId2x = 0; // the icon's resource id, until that picture has been looked for
};

namespace zplat {

QWidget* WidgetOf(const CWnd* pWnd);
// Joins a window object to a widget: the widget's events reach pWnd's handlers.
void AttachWidget(CWnd* pWnd, QWidget* pWidget);
void DetachWidget(CWnd* pWnd);
// The icon's picture for twice the density, decoded the first time it is
// asked for and kept; a null image when the icon has none.
const QImage& Image2x(HICON hIcon);
// How many pictures have been decoded so far, for the tests.
int DecodedPictureCount();
// The icon as Qt's, for a device pixel ratio: with its picture for twice the
// density only where the ratio needs it.
QIcon ToQIcon(HICON hIcon, qreal dpr);

// Puts a dialog that is about to show centred over the window it belongs to,
// frame on frame, before the desktop maps it (on X11; a Wayland compositor
// places dialogs itself).
void PlaceOverOwner(QWidget* pBox);
// Called as a window shows: if it is of fixed size, it does not stay maximised.
void KeepFixedWindowState(QWidget* pBox);

// The client widget of a window: forwards mouse and paint events to its CWnd.
class WndWidget : public QWidget {
    Q_OBJECT
public:
    explicit WndWidget(QWidget* pParent);

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
};

} // namespace zplat
