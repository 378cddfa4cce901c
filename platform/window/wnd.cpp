#include "platform/window/wnd.h"
#include "platform/base/language.h"
#include "platform/base/text.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QIcon>
#include <QLayout>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <algorithm>
#include <charconv>
#include <map>
#include <png.h>
#include <string_view>
#include <utility>

#include "platform/base/startup.h"
#include "platform/window/qtbridge.h"
#include "platform/window/resource.h"
#include "platform/window/textglyphs.h"

namespace zplat {

namespace {
MessageBoxHandler g_pMessageBoxHandler = nullptr;
void* g_pMessageBoxContext = nullptr;

CWnd* WndOf(const QWidget* pWidget) {
    const QVariant v = pWidget->property("zplat.wndimpl");
    auto* pImpl = static_cast<WndImpl*>(v.value<void*>());
    return pImpl ? pImpl->pWnd : nullptr;
}

UINT KeyFlags(const QMouseEvent* e) {
    UINT n = 0;
    if (e->buttons() & Qt::LeftButton)
        n |= MK_LBUTTON;
    if (e->buttons() & Qt::RightButton)
        n |= MK_RBUTTON;
    if (e->modifiers() & Qt::ShiftModifier)
        n |= MK_SHIFT;
    if (e->modifiers() & Qt::ControlModifier)
        n |= MK_CONTROL;
    return n;
}

CPoint PointOf(const QMouseEvent* e) {
    const QPoint p = e->position().toPoint();
    return {p.x(), p.y()};
}

// Makes a message box at least as wide as its title needs, so that the title
// bar round it shows the whole of it, the window manager's or the toolkit's: the title's text in
// the title-bar font, or in the application's font where that is wider (a platform that names no
// title-bar font gets the toolkit's default in its place), plus room for the frame's icon and
// buttons, about four title-bar heights. The box sizes itself to its layout when it shows, so the
// room goes to the button row, which spans the whole box; the box is then centred on its owner at
// its final size. The message box: placed over its owner before it shows, at the size it takes
// then; the same frame as the dialogs, with neither maximise nor minimise.
class MessageBoxWidget : public QMessageBox {
public:
    explicit MessageBoxWidget(QWidget* pOwner) : QMessageBox(pOwner) {
        setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                       Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    }

protected:
    void showEvent(QShowEvent* e) override {
        QMessageBox::showEvent(e);
        KeepFixedWindowState(this);
        PlaceOverOwner(this);
    }
};

void WidenForTitle(QMessageBox& box) {
    const QString title = box.windowTitle();
    auto* pButtons = box.findChild<QDialogButtonBox*>();
    if (title.isEmpty() || !pButtons || !box.layout())
        return;
    const int nText = std::max(
        QFontMetrics(QFontDatabase::systemFont(QFontDatabase::TitleFont)).horizontalAdvance(title),
        QFontMetrics(QApplication::font()).horizontalAdvance(title));
    const int nTitleBar = box.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &box);
    const QMargins outer = box.contentsMargins(), inner = box.layout()->contentsMargins();
    const int nAround = outer.left() + outer.right() + inner.left() + inner.right();
    // Never wider than the screen, however long the title.
    const int nScreen = box.screen() ? box.screen()->availableGeometry().width() : 0;
    int nWidth = nText + 4 * nTitleBar;
    // On Wayland the toolkit may draw the title bar itself, in a bold face of
    // 14 pixels or so. GNOME's look (Qt 6.8) centres the title 11 pixels right
    // of the box's centre and cuts it 8 pixels before the first of the
    // buttons that the desktop's layout may name: with close, maximise and
    // minimise, three of 24 pixels, 12 apart, the last ending 11 pixels inside
    // the box's right edge. Centred, the text needs that room on either side.
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        QFont font = QApplication::font();
        font.setPixelSize(14);
        font.setBold(true);
        constexpr int kOffCentre = 11, kInside = 11, kButtons = 3 * 24 + 2 * 12, kGap = 8;
        constexpr int kRoom = 2 * (kOffCentre + kInside + kButtons + kGap);
        nWidth =
            std::max(nWidth, std::max(nText, QFontMetrics(font).horizontalAdvance(title)) + kRoom);
    }
    if (nScreen > 0)
        nWidth = std::min(nWidth, nScreen);
    pButtons->setMinimumWidth(std::max(0, nWidth - nAround));
}
} // namespace

void SetMessageBoxHandler(MessageBoxHandler pHandler, void* pContext) {
    g_pMessageBoxHandler = pHandler;
    g_pMessageBoxContext = pContext;
}

QWidget* WidgetOf(const CWnd* pWnd) {
    return (pWnd && pWnd->m_hWnd) ? pWnd->m_hWnd->pWidget.data() : nullptr;
}

void AttachWidget(CWnd* pWnd, QWidget* pWidget) {
    if (!pWnd->m_hWnd)
        pWnd->m_hWnd = new WndImpl;
    pWnd->m_hWnd->pWnd = pWnd;
    pWnd->m_hWnd->pWidget = pWidget;
    pWidget->setProperty("zplat.wndimpl", QVariant::fromValue<void*>(pWnd->m_hWnd));
}

void DetachWidget(CWnd* pWnd) {
    if (!pWnd->m_hWnd)
        return;
    if (QWidget* w = pWnd->m_hWnd->pWidget.data())
        w->setProperty("zplat.wndimpl", QVariant());
    delete pWnd->m_hWnd;
    pWnd->m_hWnd = nullptr;
}

QIcon ToQIcon(HICON hIcon, qreal dpr) {
    QIcon icon;
    if (!hIcon)
        return icon;
    icon.addPixmap(QPixmap::fromImage(hIcon->image1x));
    if (dpr > 1.0)
        if (const QImage& image2x = Image2x(hIcon); !image2x.isNull())
            icon.addPixmap(QPixmap::fromImage(image2x));
    return icon;
}

WndWidget::WndWidget(QWidget* pParent) : QWidget(pParent) {
    // The owner paints every pixel of what it is asked to repaint.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
}

void WndWidget::paintEvent(QPaintEvent* e) {
    CWnd* pWnd = WndOf(this);
    if (!pWnd) {
        QWidget::paintEvent(e);
        return;
    }
    const QRegion region = e->region();
    pWnd->m_hWnd->pPaintRegion = &region;
    if (!IsFirstFramePainted())
        StartupMark("first paint begins");
    pWnd->OnPaint();
    if (pWnd->m_hWnd) {
        pWnd->m_hWnd->pPaintRegion = nullptr;
        // Posted now, the work runs once this paint has reached the screen.
        for (std::function<void()>& work : pWnd->m_hWnd->afterPaint)
            QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
        pWnd->m_hWnd->afterPaint.clear();
    }
    // What waits for the first frame runs once this one is on the screen.
    NoteFramePainted();
}

void WndWidget::mousePressEvent(QMouseEvent* e) {
    // Every click inside the control belongs to it, handled or not.
    e->accept();
    CWnd* pWnd = WndOf(this);
    if (!pWnd)
        return;
    if (e->button() == Qt::LeftButton)
        pWnd->OnLButtonDown(KeyFlags(e), PointOf(e));
    else if (e->button() == Qt::RightButton)
        pWnd->OnRButtonDown(KeyFlags(e), PointOf(e));
}

void WndWidget::mouseDoubleClickEvent(QMouseEvent* e) {
    // A quick second click is just another press for the game.
    mousePressEvent(e);
}

void WndWidget::mouseReleaseEvent(QMouseEvent* e) {
    e->accept();
    CWnd* pWnd = WndOf(this);
    if (pWnd && e->button() == Qt::LeftButton)
        pWnd->OnLButtonUp(KeyFlags(e), PointOf(e));
}

} // namespace zplat

CWnd::CWnd() = default;

CWnd::~CWnd() {
    zplat::DetachWidget(this);
}

void CWnd::OnLButtonDown(UINT, CPoint) {}
void CWnd::OnLButtonUp(UINT, CPoint) {}
void CWnd::OnRButtonDown(UINT, CPoint) {}
void CWnd::OnPaint() {}
BOOL CWnd::OnEraseBkgnd(CDC*) {
    return FALSE;
}
BOOL CWnd::OnCommand(UINT) {
    return FALSE;
}
BOOL CWnd::OnUpdateCommandUI(CCmdUI*) {
    return FALSE;
}

void CWnd::Invalidate(BOOL bErase) {
    // Painting always covers the whole area it is given, so there is nothing to
    // erase in either case.
    (void)bErase;
    if (QWidget* w = zplat::WidgetOf(this))
        w->update();
}

void CWnd::UpdateWindow() {
    if (QWidget* w = zplat::WidgetOf(this))
        w->repaint();
}

void CWnd::PostAfterNextPaint(std::function<void()> work) {
    QWidget* w = zplat::WidgetOf(this);
    if (!w || !QCoreApplication::instance())
        return;
    auto guarded = [pAlive = std::weak_ptr<int>(m_hWnd->pAlive), work = std::move(work)] {
        if (!pAlive.expired())
            work();
    };
    if (w->isVisible() && !IsIconic()) {
        m_hWnd->afterPaint.push_back(std::move(guarded));
        w->update();
    } else {
        QMetaObject::invokeMethod(w, std::move(guarded), Qt::QueuedConnection);
    }
}

void CWnd::GetClientRect(CRect* pRect) const {
    if (!pRect)
        return;
    const QWidget* w = zplat::WidgetOf(this);
    if (!w) {
        pRect->SetRectEmpty();
        return;
    }
    pRect->SetRect(0, 0, w->width(), w->height());
}

void CWnd::ClientToScreen(CPoint* pPoint) const {
    const QWidget* w = zplat::WidgetOf(this);
    if (!pPoint || !w)
        return;
    const QPoint p = w->mapToGlobal(QPoint(pPoint->x, pPoint->y));
    *pPoint = {p.x(), p.y()};
}

void CWnd::ScreenToClient(CPoint* pPoint) const {
    const QWidget* w = zplat::WidgetOf(this);
    if (!pPoint || !w)
        return;
    const QPoint p = w->mapFromGlobal(QPoint(pPoint->x, pPoint->y));
    *pPoint = {p.x(), p.y()};
}

BOOL CWnd::SubclassDlgItem(UINT nID, CWnd* pParent) {
    QWidget* pParentWidget = zplat::WidgetOf(pParent);
    ASSERT(pParentWidget != nullptr);
    if (!pParentWidget)
        return FALSE;
    // A control's client widget carries its id.
    for (QWidget* w : pParentWidget->findChildren<QWidget*>()) {
        if (w->property("zplat.ctrlid").isValid() && w->property("zplat.ctrlid").toUInt() == nID &&
            qobject_cast<zplat::WndWidget*>(w)) {
            zplat::AttachWidget(this, w);
            return TRUE;
        }
    }
    ASSERT(!"SubclassDlgItem: no such control");
    return FALSE;
}

BOOL CWnd::IsIconic() const {
    const QWidget* w = zplat::WidgetOf(this);
    return (w && w->window()->isMinimized()) ? TRUE : FALSE;
}

int CWnd::MessageBox(const char* pszText, const char* pszCaption, UINT nType) {
    // What the player reads, in the player's language.
    const std::string text = zplat::TextOf(pszText ? pszText : "").toStdString();
    const std::string caption = zplat::TextOf(pszCaption ? pszCaption : "").toStdString();
    if (zplat::g_pMessageBoxHandler)
        return zplat::g_pMessageBoxHandler(zplat::g_pMessageBoxContext, text, caption, nType);

    zplat::ProvideTextGlyphs();
    QWidget* pOwner = zplat::WidgetOf(this);
    zplat::MessageBoxWidget box(pOwner ? pOwner->window() : nullptr);
    box.setWindowTitle(QString::fromStdString(caption));
    box.setText(QString::fromStdString(text));
    box.setIcon((nType & MB_ICONQUESTION) ? QMessageBox::Question : QMessageBox::NoIcon);
    if (nType & MB_YESNO) {
        QPushButton* pYes =
            box.addButton(zplat::TextOf(ZTEXT("Zumpling", "是(&Y)")), QMessageBox::YesRole);
        QPushButton* pNo =
            box.addButton(zplat::TextOf(ZTEXT("Zumpling", "否(&N)")), QMessageBox::NoRole);
        box.setDefaultButton(pYes);
        box.setEscapeButton(pNo);
        zplat::WidenForTitle(box);
        box.exec();
        return box.clickedButton() == pYes ? IDYES : IDNO;
    }
    box.addButton(zplat::TextOf(ZTEXT("Zumpling", "确定")), QMessageBox::AcceptRole);
    zplat::WidenForTitle(box);
    box.exec();
    return IDOK;
}

CWaitCursor::CWaitCursor() {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}

CWaitCursor::~CWaitCursor() {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QGuiApplication::restoreOverrideCursor();
}

namespace {
int g_nDecodedPictures = 0;

// An icon's picture for the ordinary density is a PAM file (Netpbm's portable
// arbitrary map): a short text header, then R, G, B, A bytes row by row. Every
// start shows these pictures, so they are stored as drawn and only copied out
// of the resources, with nothing to decode; a null image for anything else.
QImage ReadPam(const zplat::BinaryResource& res) {
    const char* p = reinterpret_cast<const char*>(res.pData);
    const char* const pEnd = p + res.nSize;
    // The next header line, without its newline; false at the end of the data.
    std::string_view line;
    auto next = [&] {
        const char* pNl = std::find(p, pEnd, '\n');
        if (pNl == pEnd)
            return false;
        line = std::string_view(p, static_cast<size_t>(pNl - p));
        p = pNl + 1;
        return true;
    };
    if (!p || !next() || line != "P7")
        return {};
    int nWidth = 0, nHeight = 0, nDepth = 0, nMaxVal = 0;
    bool bRgba = false;
    while (next() && line != "ENDHDR") {
        const size_t nSpace = line.find(' ');
        if (nSpace == std::string_view::npos)
            return {};
        const std::string_view key = line.substr(0, nSpace), value = line.substr(nSpace + 1);
        if (key == "TUPLTYPE") {
            bRgba = value == "RGB_ALPHA";
            continue;
        }
        int n = 0;
        const auto [pNum, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
        if (ec != std::errc() || pNum != value.data() + value.size())
            return {};
        if (key == "WIDTH")
            nWidth = n;
        else if (key == "HEIGHT")
            nHeight = n;
        else if (key == "DEPTH")
            nDepth = n;
        else if (key == "MAXVAL")
            nMaxVal = n;
    }
    constexpr int kLargest = 1024;
    if (line != "ENDHDR" || !bRgba || nDepth != 4 || nMaxVal != 255 || nWidth <= 0 ||
        nHeight <= 0 || nWidth > kLargest || nHeight > kLargest ||
        static_cast<size_t>(pEnd - p) < static_cast<size_t>(nWidth) * nHeight * 4)
        return {};
    // Copied out in the form the pictures for twice the density decode to (a
    // resource replaced in a test may go before the icon does), pixel by pixel:
    // a few hundred of them, not worth the toolkit's conversions at start-up.
    QImage image(nWidth, nHeight, QImage::Format_ARGB32);
    if (image.isNull())
        return {};
    const auto* pIn = reinterpret_cast<const uchar*>(p);
    for (int y = 0; y < nHeight; ++y) {
        auto* pOut = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < nWidth; ++x, pIn += 4)
            pOut[x] = qRgba(pIn[0], pIn[1], pIn[2], pIn[3]);
    }
    return image;
}

// An icon's picture for twice the density is a PNG. Decoded with libpng itself
// rather than through Qt's image reader, which loads every image-format plugin
// it can find (and libjpeg with them) before the first picture.
QImage DecodePng(const zplat::BinaryResource& res) {
    ++g_nDecodedPictures;
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, res.pData, res.nSize))
        return {};
    // QImage's ARGB32 is one 32-bit word a pixel: B, G, R, A in memory on a
    // little-endian machine. Eight-bit sRGB output is not premultiplied.
    png.format = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? PNG_FORMAT_BGRA : PNG_FORMAT_ARGB;
    QImage image(static_cast<int>(png.width), static_cast<int>(png.height), QImage::Format_ARGB32);
    if (image.isNull()) {
        png_image_free(&png);
        return {};
    }
    if (!png_image_finish_read(&png, nullptr, image.bits(),
                               static_cast<png_int_32>(image.bytesPerLine()), nullptr))
        return {};
    return image;
}
} // namespace

HICON LoadIconResource(int nId) {
    // Icons are read once and kept, keyed by the bytes they came from, so
    // that a resource replaced in a test is read afresh.
    static std::map<std::pair<int, const BYTE*>, IconResource> s_icons;
    const zplat::BinaryResource one = zplat::FindBinaryResource("ICON", nId, ".pam");
    if (!one.pData)
        return nullptr;
    const auto key = std::make_pair(nId, one.pData);
    if (auto it = s_icons.find(key); it != s_icons.end())
        return &it->second;
    IconResource icon;
    icon.image1x = ReadPam(one);
    if (icon.image1x.isNull())
        return nullptr;
    // The picture for twice the density waits for a device that needs it.
    icon.nId2x = nId;
    return &s_icons.emplace(key, std::move(icon)).first->second;
}

namespace zplat {

const QImage& Image2x(HICON hIcon) {
    // Looked for once: a picture that is missing or does not decode is not tried again.
    if (const int nId = std::exchange(hIcon->nId2x, 0)) {
        const BinaryResource two = FindBinaryResource("ICON", nId, "@2x.png");
        if (two.pData)
            hIcon->image2x = DecodePng(two);
        if (!hIcon->image2x.isNull())
            hIcon->image2x.setDevicePixelRatio(2.0);
    }
    return hIcon->image2x;
}

int DecodedPictureCount() {
    return g_nDecodedPictures;
}

} // namespace zplat
