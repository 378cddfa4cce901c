// Reads screenshots for the end-to-end tests, as a player's eyes would.
//
//   probe board <png> <x> <y>      the board in the flat look, panel client
//                                  origin at (x, y): 13 rows of a/b/c (red,
//                                  orange, yellow), '.' for the field, '?' else
//   probe pixel <png> <x> <y>      "r g b" of one pixel
//   probe count <png> <x> <y> <w> <h> <r> <g> <b>
//                                  pixels of exactly that colour in the rectangle
//   probe diff <png> <png> <x> <y> <w> <h>
//                                  pixels that differ between two shots there
//   probe move <png> <x> <y>       the largest group on a flat-look board:
//                                  "<col> <row> <size>", or "none"
//   probe menu <png>               a popup menu's shot: one line per item,
//                                  "<y-centre> <checked 0|1> <enabled 0|1>",
//                                  separators left out
//   probe bbox <png> <r> <g> <b>   "<x> <y> <w> <h>": the smallest rectangle
//                                  holding every pixel of exactly that colour
//   probe icon <xprop> <png>       compares the window icon that xprop printed
//                                  (-f _NET_WM_ICON 32c " = $0+") with a picture: "same",
//                                  or what differs
//   probe ink <png> <x> <y> <w> <h>
//                                  pixels in the rectangle that differ from the
//                                  most common colour of their row (a title
//                                  bar's text and buttons on its background)
//   probe marks <png> <x> <y> <w> <h>
//                                  the separate marks in the rectangle, one line
//                                  each, "<first column> <last column>": runs of
//                                  columns holding ink (as above, but by more
//                                  than the dither a compositor draws its
//                                  backgrounds and bars with), apart by 4
//                                  columns or more (a title bar's title and
//                                  buttons)
//   probe newbbox <png> <png> <r> <g> <b>
//                                  like bbox, for the pixels of that colour in
//                                  the second shot that were of another in the
//                                  first (a window that came up over others)
//   probe widen <window> <pixels>  makes a window of fixed size on $DISPLAY that
//                                  much wider, as a window manager would let a
//                                  player, and wider in its size hints; returns
//                                  once it is that wide, fails if it never is
//   probe titlewidth <text>        the text's width in pixels in the wider of the
//                                  toolkit's title-bar font and its general font
#include <QColor>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QRect>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>
#include <xcb/xcb.h>

namespace {

int Arg(char** argv, int i) {
    return std::atoi(argv[i]);
}

QImage Load(const char* path) {
    QImage img(QString::fromLocal8Bit(path));
    if (img.isNull()) {
        std::fprintf(stderr, "cannot read %s\n", path);
        std::exit(2);
    }
    return img.convertToFormat(QImage::Format_RGB32);
}

char Classify(QRgb c) {
    const int r = qRed(c), g = qGreen(c), b = qBlue(c);
    if (r == 255 && g == 0 && b == 0)
        return 'a';
    if (r == 255 && g == 102 && b == 0)
        return 'b';
    if (r == 255 && g == 255 && b == 0)
        return 'c';
    if (r == 160 && g == 160 && b == 160)
        return '.';
    return '?';
}

int Board(char** argv) {
    const QImage img = Load(argv[2]);
    const int x0 = Arg(argv, 3), y0 = Arg(argv, 4);
    for (int r = 0; r < 13; ++r) {
        for (int c = 0; c < 12; ++c)
            std::putchar(Classify(img.pixel(x0 + 18 * c + 9, y0 + 31 + 18 * r + 9)));
        std::putchar('\n');
    }
    return 0;
}

int Move(char** argv) {
    const QImage img = Load(argv[2]);
    const int x0 = Arg(argv, 3), y0 = Arg(argv, 4);
    char b[13][12];
    for (int r = 0; r < 13; ++r)
        for (int c = 0; c < 12; ++c)
            b[r][c] = Classify(img.pixel(x0 + 18 * c + 9, y0 + 31 + 18 * r + 9));
    bool seen[13][12] = {};
    int best = 0, bc = -1, br = -1;
    for (int r = 0; r < 13; ++r)
        for (int c = 0; c < 12; ++c) {
            if (seen[r][c] || b[r][c] < 'a' || b[r][c] > 'c')
                continue;
            int n = 0;
            std::vector<std::pair<int, int>> stack{{r, c}};
            seen[r][c] = true;
            while (!stack.empty()) {
                auto [y, x] = stack.back();
                stack.pop_back();
                ++n;
                const int d[4][2] = {{0, 1}, {0, -1}, {1, 0}, {-1, 0}};
                for (auto& dd : d) {
                    const int ny = y + dd[0], nx = x + dd[1];
                    if (ny >= 0 && ny < 13 && nx >= 0 && nx < 12 && !seen[ny][nx] &&
                        b[ny][nx] == b[r][c]) {
                        seen[ny][nx] = true;
                        stack.push_back({ny, nx});
                    }
                }
            }
            if (n > best) {
                best = n;
                bc = c;
                br = r;
            }
        }
    if (best < 2)
        std::printf("none\n");
    else
        std::printf("%d %d %d\n", bc, br, best);
    return 0;
}

int Menu(char** argv) {
    const QImage img = Load(argv[2]);
    const QRgb bg = img.pixel(img.width() / 2, 2);
    auto differs = [&](int x, int y) {
        const QRgb p = img.pixel(x, y);
        return std::abs(qRed(p) - qRed(bg)) + std::abs(qGreen(p) - qGreen(bg)) +
                   std::abs(qBlue(p) - qBlue(bg)) >
               60;
    };
    // Rows that hold anything but the menu's background, inside its frame.
    const int left = 3, right = img.width() - 3;
    std::vector<int> ink(static_cast<size_t>(img.height()));
    for (int y = 3; y < img.height() - 3; ++y)
        for (int x = left; x < right; ++x)
            ink[static_cast<size_t>(y)] += differs(x, y) ? 1 : 0;
    // Bands of inked rows: a separator is a thin band across the width, an item
    // a taller band of text; the check mark stands left of the text.
    const int markColumn = 24;
    for (int y = 0; y < img.height();) {
        if (!ink[static_cast<size_t>(y)]) {
            ++y;
            continue;
        }
        int end = y;
        while (end < img.height() && ink[static_cast<size_t>(end)])
            ++end;
        const int h = end - y;
        if (h >= 5) {
            bool bMark = false;
            int darkest = 255 * 3;
            for (int yy = y; yy < end; ++yy)
                for (int x = left; x < img.width() - 3; ++x) {
                    if (!differs(x, yy))
                        continue;
                    if (x < markColumn)
                        bMark = true;
                    else {
                        const QRgb p = img.pixel(x, yy);
                        darkest = std::min(darkest, qRed(p) + qGreen(p) + qBlue(p));
                    }
                }
            // Disabled text is drawn light grey; enabled text is near black.
            std::printf("%d %d %d\n", (y + end) / 2, bMark ? 1 : 0, darkest < 200 ? 1 : 0);
        }
        y = end;
    }
    return 0;
}

int Bbox(char** argv) {
    const QImage img = Load(argv[2]);
    const QRgb want = qRgb(Arg(argv, 3), Arg(argv, 4), Arg(argv, 5));
    QRect box;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixel(x, y) == want)
                box |= QRect(x, y, 1, 1);
    std::printf("%d %d %d %d\n", box.x(), box.y(), box.width(), box.height());
    return 0;
}

// _NET_WM_ICON holds images one after the other: width, height, then
// width * height pixels as non-premultiplied ARGB.
int Icon(char** argv) {
    std::ifstream in(argv[2]);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t eq = text.find('=');
    if (eq == std::string::npos) {
        std::printf("no icon\n");
        return 1;
    }
    std::vector<unsigned long> v;
    std::stringstream ss(text.substr(eq + 1));
    for (std::string item; std::getline(ss, item, ',');)
        v.push_back(std::stoul(item));
    const QImage want =
        QImage(QString::fromLocal8Bit(argv[3])).convertToFormat(QImage::Format_ARGB32);
    std::string sizes;
    for (size_t i = 0; i + 2 <= v.size();) {
        const int w = static_cast<int>(v[i]), h = static_cast<int>(v[i + 1]);
        sizes += std::to_string(w) + "x" + std::to_string(h) + " ";
        if (w == want.width() && h == want.height() && i + 2 + size_t(w) * size_t(h) <= v.size()) {
            // A pixmap's premultiplied pixels, turned back, round their
            // half-transparent edge: compare them premultiplied.
            int nDiffer = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const QRgb a = qPremultiply(
                        static_cast<QRgb>(v[i + 2 + size_t(y) * size_t(w) + size_t(x)]));
                    const QRgb b = qPremultiply(want.pixel(x, y));
                    nDiffer += std::abs(qAlpha(a) - qAlpha(b)) > 1 ||
                                       std::abs(qRed(a) - qRed(b)) > 1 ||
                                       std::abs(qGreen(a) - qGreen(b)) > 1 ||
                                       std::abs(qBlue(a) - qBlue(b)) > 1
                                   ? 1
                                   : 0;
                }
            if (nDiffer == 0) {
                std::printf("same\n");
                return 0;
            }
            std::printf("%d pixels differ\n", nDiffer);
            return 1;
        }
        i += 2 + size_t(w) * size_t(h);
    }
    std::printf("no %dx%d image among %s\n", want.width(), want.height(), sizes.c_str());
    return 1;
}

// The background of each row of the rectangle: its most common colour (a
// title bar's background may shade from top to bottom).
std::vector<QRgb> RowBackgrounds(const QImage& img, const QRect& rc) {
    std::vector<QRgb> background;
    for (int y = rc.top(); y <= rc.bottom(); ++y) {
        std::map<QRgb, int> counts;
        for (int x = rc.left(); x <= rc.right(); ++x)
            ++counts[img.pixel(x, y)];
        background.push_back(
            std::max_element(counts.begin(), counts.end(),
                             [](const auto& a, const auto& b) { return a.second < b.second; })
                ->first);
    }
    return background;
}

int Ink(char** argv) {
    const QImage img = Load(argv[2]);
    const QRect rc = QRect(Arg(argv, 3), Arg(argv, 4), Arg(argv, 5), Arg(argv, 6)) & img.rect();
    const std::vector<QRgb> background = RowBackgrounds(img, rc);
    int nInk = 0;
    for (int y = rc.top(); y <= rc.bottom(); ++y)
        for (int x = rc.left(); x <= rc.right(); ++x)
            nInk += img.pixel(x, y) != background[y - rc.top()];
    std::printf("%d\n", nInk);
    return 0;
}

// Whether two colours differ by more than a dither: by more than 16 in a channel.
bool Distinct(QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) > 16 || std::abs(qGreen(a) - qGreen(b)) > 16 ||
           std::abs(qBlue(a) - qBlue(b)) > 16;
}

int Marks(char** argv) {
    const QImage img = Load(argv[2]);
    const QRect rc = QRect(Arg(argv, 3), Arg(argv, 4), Arg(argv, 5), Arg(argv, 6)) & img.rect();
    const std::vector<QRgb> background = RowBackgrounds(img, rc);
    int nStart = -1, nLast = -1;
    for (int x = rc.left(); x <= rc.right(); ++x) {
        bool bInk = false;
        for (int y = rc.top(); y <= rc.bottom() && !bInk; ++y)
            bInk = Distinct(img.pixel(x, y), background[y - rc.top()]);
        if (!bInk)
            continue;
        if (nStart >= 0 && x - nLast > 4) {
            std::printf("%d %d\n", nStart, nLast);
            nStart = -1;
        }
        if (nStart < 0)
            nStart = x;
        nLast = x;
    }
    if (nStart >= 0)
        std::printf("%d %d\n", nStart, nLast);
    return 0;
}

int NewBbox(char** argv) {
    const QImage a = Load(argv[2]), b = Load(argv[3]);
    const QRgb want = qRgb(Arg(argv, 4), Arg(argv, 5), Arg(argv, 6));
    QRect rc;
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x)
            if (b.pixel(x, y) == want && (!a.valid(x, y) || a.pixel(x, y) != want))
                rc |= QRect(x, y, 1, 1);
    std::printf("%d %d %d %d\n", rc.x(), rc.y(), rc.width(), rc.height());
    return rc.isEmpty() ? 1 : 0;
}

int Widen(char** argv) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "no display\n");
        return 2;
    }
    const auto window = static_cast<xcb_window_t>(std::strtoul(argv[2], nullptr, 0));
    const int dx = Arg(argv, 3);
    // WM_NORMAL_HINTS: flags, 4 obsolete fields, then minimum and maximum size.
    xcb_get_property_reply_t* pReply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 0, 18),
        nullptr);
    xcb_get_geometry_reply_t* pGeometry =
        xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    if (!pReply || !pGeometry || xcb_get_property_value_length(pReply) < 4 * 9) {
        std::fprintf(stderr, "no size hints on %s\n", argv[2]);
        return 2;
    }
    std::vector<uint32_t> hints(static_cast<const uint32_t*>(xcb_get_property_value(pReply)),
                                static_cast<const uint32_t*>(xcb_get_property_value(pReply)) +
                                    xcb_get_property_value_length(pReply) / 4);
    hints[5] += static_cast<uint32_t>(dx);
    hints[7] += static_cast<uint32_t>(dx);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS,
                        XCB_ATOM_WM_SIZE_HINTS, 32, static_cast<uint32_t>(hints.size()),
                        hints.data());
    xcb_flush(c);
    // A window manager that takes the request for the size before the new
    // hints refuses it: the request is made again until the window has that
    // width, for as long as the tests wait for an event.
    const uint32_t width = pGeometry->width + static_cast<uint32_t>(dx);
    std::free(pReply);
    std::free(pGeometry);
    const char* pszDeadline = std::getenv("ZUMPLING_E2E_DEADLINE");
    const int nDeadlineMs = (pszDeadline && *pszDeadline ? std::atoi(pszDeadline) : 30) * 1000;
    QElapsedTimer timer;
    timer.start();
    uint32_t now = 0;
    for (;;) {
        xcb_configure_window(c, window, XCB_CONFIG_WINDOW_WIDTH, &width);
        xcb_flush(c);
        QThread::msleep(100);
        xcb_get_geometry_reply_t* pNow =
            xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
        now = pNow ? pNow->width : 0;
        std::free(pNow);
        if (now == width)
            break;
        if (timer.elapsed() >= nDeadlineMs) {
            std::fprintf(stderr, "waited %d s for %s to be %u pixels wide; it is %u\n",
                         nDeadlineMs / 1000, argv[2], width, now);
            xcb_disconnect(c);
            return 1;
        }
    }
    xcb_disconnect(c);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString cmd = argc > 1 ? QString(argv[1]) : QString();
    if (cmd == "board" && argc == 5)
        return Board(argv);
    if (cmd == "pixel" && argc == 5) {
        const QRgb p = Load(argv[2]).pixel(Arg(argv, 3), Arg(argv, 4));
        std::printf("%d %d %d\n", qRed(p), qGreen(p), qBlue(p));
        return 0;
    }
    if (cmd == "count" && argc == 10) {
        const QImage img = Load(argv[2]);
        const QRgb want = qRgb(Arg(argv, 7), Arg(argv, 8), Arg(argv, 9));
        int n = 0;
        for (int y = Arg(argv, 4); y < Arg(argv, 4) + Arg(argv, 6); ++y)
            for (int x = Arg(argv, 3); x < Arg(argv, 3) + Arg(argv, 5); ++x)
                n += (img.valid(x, y) && img.pixel(x, y) == want) ? 1 : 0;
        std::printf("%d\n", n);
        return 0;
    }
    if (cmd == "diff" && argc == 8) {
        const QImage a = Load(argv[2]), b = Load(argv[3]);
        int n = 0;
        for (int y = Arg(argv, 5); y < Arg(argv, 5) + Arg(argv, 7); ++y)
            for (int x = Arg(argv, 4); x < Arg(argv, 4) + Arg(argv, 6); ++x)
                n += (a.valid(x, y) && b.valid(x, y) && a.pixel(x, y) != b.pixel(x, y)) ? 1 : 0;
        std::printf("%d\n", n);
        return 0;
    }
    if (cmd == "move" && argc == 5)
        return Move(argv);
    if (cmd == "menu" && argc == 3)
        return Menu(argv);
    if (cmd == "bbox" && argc == 6)
        return Bbox(argv);
    if (cmd == "icon" && argc == 4)
        return Icon(argv);
    if (cmd == "ink" && argc == 7)
        return Ink(argv);
    if (cmd == "marks" && argc == 7)
        return Marks(argv);
    if (cmd == "newbbox" && argc == 7)
        return NewBbox(argv);
    if (cmd == "widen" && argc == 4)
        return Widen(argv);
    if (cmd == "titlewidth" && argc == 3) {
        const QString text = QString::fromLocal8Bit(argv[2]);
        const int n = std::max(QFontMetrics(QFontDatabase::systemFont(QFontDatabase::TitleFont))
                                   .horizontalAdvance(text),
                               QFontMetrics(QGuiApplication::font()).horizontalAdvance(text));
        std::printf("%d\n", n);
        return 0;
    }
    std::fprintf(stderr, "usage: see the comment at the top of probe.cpp\n");
    return 2;
}
