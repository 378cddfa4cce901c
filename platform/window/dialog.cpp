#include "platform/window/dialog.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QWindow>
#include <vector>

#include "platform/base/language.h"
#include "platform/base/startup.h"
#include "platform/base/text.h"
#include "platform/window/app.h"
#include "platform/window/qtbridge.h"
#include "platform/window/resource.h"
#include "platform/window/textglyphs.h"

namespace zplat {
namespace {

// A 3-pixel sunken border around a control's client widget, as a control with
// a modal-dialog border has.
class ControlFrame : public QWidget {
public:
    explicit ControlFrame(QWidget* pParent) : QWidget(pParent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const int w = width(), h = height();
        const QColor shades[3][2] = {
            {QColor(160, 160, 160),
             QColor(255, 255, 255)}, // outer: dark top-left, light bottom-right
            {QColor(105, 105, 105), QColor(227, 227, 227)},
            {QColor(64, 64, 64), QColor(240, 240, 240)},
        };
        for (int i = 0; i < 3; ++i) {
            p.setPen(shades[i][0]);
            p.drawLine(i, i, w - 1 - i, i);
            p.drawLine(i, i, i, h - 1 - i);
            p.setPen(shades[i][1]);
            p.drawLine(i, h - 1 - i, w - 1 - i, h - 1 - i);
            p.drawLine(w - 1 - i, i, w - 1 - i, h - 1 - i);
        }
    }
    void mousePressEvent(QMouseEvent* e) override { e->accept(); }
};

class DialogWidget : public QDialog {
public:
    DialogWidget(QWidget* pParent, CDialog* pDlg) : QDialog(pParent), m_pDlg(pDlg) {}

    void accept() override { m_pDlg->OnOK(); }
    void reject() override { m_pDlg->OnCancel(); }
    void EndModal(int n) { QDialog::done(n); }

    // The window's icon, for the density it shows at now; once the window
    // paints at a higher density, the icon gains its picture for that.
    void SetIcon(HICON hIcon) {
        m_hIcon = hIcon;
        m_bIcon2x = devicePixelRatioF() > 1.0;
        setWindowIcon(ToQIcon(hIcon, devicePixelRatioF()));
    }

protected:
    void keyPressEvent(QKeyEvent* e) override {
        if (e->key() == Qt::Key_Space && (e->modifiers() & Qt::AltModifier)) {
            m_pDlg->ShowSystemMenu(CPoint(0, 0));
            return;
        }
        if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) &&
            e->modifiers() == Qt::NoModifier) {
            // Enter presses the default button; without one it is the OK command.
            for (QPushButton* pButton : findChildren<QPushButton*>())
                if (pButton->isDefault() && pButton->isEnabled()) {
                    pButton->click();
                    return;
                }
            m_pDlg->OnOK();
            return;
        }
        QDialog::keyPressEvent(e);
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() == Qt::RightButton) {
            const QPoint p = e->position().toPoint();
            m_pDlg->ShowSystemMenu(CPoint(p.x(), p.y()));
            return;
        }
        QDialog::mousePressEvent(e);
    }
    // A dialog keeps its size. A compositor that shows every window full
    // screen (a kiosk) offers it the whole output; Qt 6.8 takes that offer even
    // for a window of fixed size (6.4 kept its own), and the panel would sit in
    // a corner of a screen-sized window. Full screen allows a smaller window,
    // which the compositor centres, so the dialog asks for its own size again.
    // The offer comes as a new size and a new state, which reach the dialog
    // in either order on a busy machine, the size even first clamped to the
    // dialog's own: each of them looks.
    void resizeEvent(QResizeEvent* e) override {
        QDialog::resizeEvent(e);
        KeepOwnSize();
    }
    void changeEvent(QEvent* e) override {
        QDialog::changeEvent(e);
        if (e->type() == QEvent::WindowStateChange)
            KeepOwnSize();
    }
    void KeepOwnSize() {
        QWindow* pWindow = windowHandle();
        if (pWindow && minimumSize() == maximumSize() && pWindow->size() != maximumSize() &&
            (pWindow->windowStates() & Qt::WindowFullScreen))
            pWindow->resize(maximumSize());
    }
    void showEvent(QShowEvent* e) override {
        QDialog::showEvent(e);
        KeepFixedWindowState(this);
        PlaceOverOwner(this);
    }
    void paintEvent(QPaintEvent* e) override {
        QDialog::paintEvent(e);
        m_pDlg->OnPaint();
        // The first paint at a higher density (a screen at scale 2, or the
        // window moved onto one) decodes the icon's sharper picture, after
        // this frame.
        if (m_hIcon && !m_bIcon2x && devicePixelRatioF() > 1.0) {
            m_bIcon2x = true;
            QMetaObject::invokeMethod(
                this, [this] { setWindowIcon(ToQIcon(m_hIcon, devicePixelRatioF())); },
                Qt::QueuedConnection);
        }
    }

private:
    CDialog* m_pDlg;
    HICON m_hIcon = nullptr;
    bool m_bIcon2x = false;
};

std::vector<DialogWidget*>& ModalStack() {
    static std::vector<DialogWidget*> s_stack;
    return s_stack;
}

// The window a dialog belongs to: its parent, or else the innermost dialog
// running (the game's window for the about box), so that the desktop keeps it
// above that window, centred on it and off the task bar. An application
// window belongs to no one.
QWidget* OwnerOf(CWnd* pParentWnd, const DlgTemplate& t) {
    if (QWidget* pParent = WidgetOf(pParentWnd))
        return pParent->window();
    if (t.dwExStyle & WS_EX_APPWINDOW)
        return nullptr;
    if (!ModalStack().empty())
        return ModalStack().back();
    CWinApp* pApp = AfxGetApp();
    QWidget* pMain = pApp ? WidgetOf(pApp->m_pMainWnd) : nullptr;
    return pMain ? pMain->window() : nullptr;
}

QRect DluRect(int x, int y, int cx, int cy) {
    return QRect(DluToPixelsX(x), DluToPixelsY(y), DluToPixelsX(cx), DluToPixelsY(cy));
}

QFont DialogFont(const DlgTemplate& t) {
    // The template names a Chinese face that Linux desktops rarely have; list
    // the common CJK faces after it so the texts always get real glyphs.
    QStringList families = {QString::fromUtf8(t.pszFontFace ? t.pszFontFace : ""),
                            QStringLiteral("WenQuanYi Micro Hei"),
                            QStringLiteral("Noto Sans CJK SC"),
                            QStringLiteral("Droid Sans Fallback")};
    // A translation is drawn in Liberation Sans, which the package brings: the
    // face the panel's Arial resolves to, so that the panel and its dialogs
    // speak in one face, rather than the Latin letters of whichever Chinese
    // face comes first.
    if (!PlayerLanguage().isEmpty())
        families.prepend(QStringLiteral("Liberation Sans"));
    QFont font;
    font.setFamilies(families);
    font.setPointSize(t.nFontPoints > 0 ? t.nFontPoints : 9);
    return font;
}

void BuildControls(DialogWidget& dlg, CDialog* pDlg, const DlgTemplate& t) {
    for (int i = 0; i < t.nItems; ++i) {
        const DlgItemTemplate& item = t.pItems[i];
        const QRect rc = DluRect(item.x, item.y, item.cx, item.cy);
        const QString text = TextOf(item.pszText ? item.pszText : "");
        QWidget* pControl = nullptr;
        switch (item.kind) {
        case ControlKind::Static: {
            // A control whose window the game takes over: its client widget
            // receives the clicks and paints; a modal-dialog border goes round it.
            const int border = (item.dwExStyle & WS_EX_DLGMODALFRAME) ? 3 : 0;
            QWidget* pOuter = &dlg;
            QRect rcClient = rc;
            if (border) {
                auto* pFrame = new ControlFrame(&dlg);
                pFrame->setGeometry(rc);
                pOuter = pFrame;
                rcClient = QRect(border, border, rc.width() - 2 * border, rc.height() - 2 * border);
            }
            auto* pClient = new WndWidget(pOuter);
            pClient->setGeometry(rcClient);
            pClient->setProperty("zplat.ctrlid", static_cast<uint>(item.nId));
            pControl = pClient;
            break;
        }
        case ControlKind::Icon: {
            auto* pLabel = new QLabel(&dlg);
            const qreal dpr = dlg.devicePixelRatioF();
            const QIcon icon = ToQIcon(LoadIconResource(item.nIconId), dpr);
            pLabel->setPixmap(icon.pixmap(QSize(32, 32), dpr));
            // An icon control takes the size of its icon.
            pLabel->setGeometry(QRect(rc.topLeft(), QSize(32, 32)));
            pControl = pLabel;
            break;
        }
        case ControlKind::Text: {
            ProvideTextGlyphs();
            auto* pLabel = new QLabel(text, &dlg);
            // Our dialog units do not follow the font: a text is at least one
            // line of it tall, so that no descender is cut off.
            pLabel->setGeometry(
                QRect(rc.topLeft(),
                      QSize(rc.width(), std::max(rc.height(), pLabel->sizeHint().height()))));
            pLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            pControl = pLabel;
            break;
        }
        case ControlKind::DefPushButton: {
            ProvideTextGlyphs();
            auto* pButton = new QPushButton(text, &dlg);
            pButton->setGeometry(rc);
            pButton->setDefault(true);
            const UINT nId = static_cast<UINT>(item.nId);
            QObject::connect(pButton, &QPushButton::clicked, &dlg, [pDlg, nId] {
                if (nId == IDOK)
                    pDlg->OnOK();
                else if (nId == IDCANCEL)
                    pDlg->OnCancel();
                else
                    pDlg->OnCommand(nId);
            });
            pControl = pButton;
            break;
        }
        }
        if (pControl && !(item.dwStyle & WS_VISIBLE))
            pControl->hide();
    }
}

} // namespace
} // namespace zplat

CDialog::CDialog(UINT nIDTemplate, CWnd* pParent)
    : m_nIDTemplate(nIDTemplate), m_pParentWnd(pParent) {}

CDialog::~CDialog() = default;

INT_PTR CDialog::DoModal() {
    using namespace zplat;
    if (IsQuitPosted())
        return -1;
    const DlgTemplate* t = FindDialogTemplate(static_cast<int>(m_nIDTemplate));
    ASSERT(t != nullptr);
    if (!t)
        return -1;

    DialogWidget dlg(OwnerOf(m_pParentWnd, *t), this);
    Qt::WindowFlags flags = Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    // An application window is a top-level window of its own on the task bar;
    // other dialogs belong to their owner.
    flags |= (t->dwExStyle & WS_EX_APPWINDOW) ? Qt::Window : Qt::Dialog;
    if (t->dwStyle & WS_SYSMENU)
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (t->dwStyle & WS_MINIMIZEBOX)
        flags |= Qt::WindowMinimizeButtonHint;
    dlg.setWindowFlags(flags);
    dlg.setWindowTitle(TextOf(t->pszCaption ? t->pszCaption : ""));
    dlg.setFont(DialogFont(*t));
    dlg.setFixedSize(DluToPixelsX(t->cx), DluToPixelsY(t->cy));
    AttachWidget(this, &dlg);
    BuildControls(dlg, this, *t);

    m_pSystemMenu.reset();
    if (t->dwStyle & WS_SYSMENU) {
        m_pSystemMenu = std::make_unique<CMenu>();
        m_pSystemMenu->CreatePopupMenu();
        m_pSystemMenu->AppendMenu(MF_STRING, SC_CLOSE, ZTEXT("Zumpling", "关闭(&C)"));
    }

    OnInitDialog();

    int nResult = -1;
    if (!IsQuitPosted()) {
        ModalStack().push_back(&dlg);
        zplat::StartupMark("dialog built, showing it");
        nResult = dlg.exec();
        ModalStack().pop_back();
    }
    m_pSystemMenu.reset();
    DetachWidget(this);
    return IsQuitPosted() ? -1 : nResult;
}

BOOL CDialog::OnInitDialog() {
    return TRUE;
}

void CDialog::DoDataExchange(CDataExchange*) {}

void CDialog::OnOK() {
    EndDialog(IDOK);
}

void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

void CDialog::OnSysCommand(UINT nID, LPARAM) {
    if ((nID & 0xFFF0) == SC_CLOSE)
        OnCancel();
}

void CDialog::EndDialog(int nResult) {
    if (auto* pDlg = static_cast<zplat::DialogWidget*>(zplat::WidgetOf(this)))
        pDlg->EndModal(nResult);
}

CMenu* CDialog::GetSystemMenu(BOOL bRevert) {
    if (bRevert)
        return nullptr;
    return m_pSystemMenu.get();
}

HICON CDialog::SetIcon(HICON hIcon, BOOL bBigIcon) {
    // One window icon serves both sizes; the desktop picks the density.
    (void)bBigIcon;
    if (auto* pDlg = static_cast<zplat::DialogWidget*>(zplat::WidgetOf(this)))
        pDlg->SetIcon(hIcon);
    return hIcon;
}

void CDialog::ShowSystemMenu(CPoint ptClient) {
    if (!m_pSystemMenu)
        return;
    CPoint pt = ptClient;
    ClientToScreen(&pt);
    // A window menu is chosen with either button, as desktops have it: the
    // right press that opened it can be dragged onto an item and let go there.
    const UINT nCmd = static_cast<UINT>(m_pSystemMenu->TrackPopupMenu(
        TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD, pt.x, pt.y, this));
    if (nCmd)
        OnSysCommand(nCmd, 0);
}

void PostQuitMessage(int nExitCode) {
    if (CWinApp* pApp = AfxGetApp()) {
        pApp->m_bQuitPosted = TRUE;
        pApp->m_nExitCode = nExitCode;
    }
    // Like a quit message in the queue: every modal loop ends once the current
    // handler has returned.
    if (QCoreApplication* pApp = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            pApp,
            [] {
                // An open popup or question box ends first, unanswered.
                while (QWidget* pPopup = QApplication::activePopupWidget())
                    if (!pPopup->close())
                        break;
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (auto* pBox = qobject_cast<QDialog*>(w);
                        pBox && pBox->isVisible() && !dynamic_cast<zplat::DialogWidget*>(pBox))
                        pBox->reject();
                auto& stack = zplat::ModalStack();
                for (auto it = stack.rbegin(); it != stack.rend(); ++it)
                    (*it)->EndModal(-1);
            },
            Qt::QueuedConnection);
}

BOOL IsQuitPosted() {
    const CWinApp* pApp = AfxGetApp();
    return pApp && pApp->m_bQuitPosted ? TRUE : FALSE;
}
