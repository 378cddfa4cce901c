// Writes a picture as a PAM file (Netpbm's portable arbitrary map): a short
// text header, then the pixels as R, G, B, A bytes, row by row. The game wraps
// such a picture as it lies in its resources, with nothing to decode.
#pragma once

#include <QFile>
#include <QImage>
#include <QString>
#include <cstdio>

inline bool SavePam(const QImage& img, const QString& path) {
    const QImage rgba = img.convertToFormat(QImage::Format_RGBA8888);
    QFile file(path);
    bool bOk = file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    if (bOk) {
        const QByteArray header = QStringLiteral("P7\nWIDTH %1\nHEIGHT %2\nDEPTH 4\nMAXVAL 255\n"
                                                 "TUPLTYPE RGB_ALPHA\nENDHDR\n")
                                      .arg(rgba.width())
                                      .arg(rgba.height())
                                      .toLatin1();
        bOk = file.write(header) == header.size();
        for (int y = 0; bOk && y < rgba.height(); ++y) {
            const auto* pRow = reinterpret_cast<const char*>(rgba.constScanLine(y));
            bOk = file.write(pRow, 4 * rgba.width()) == 4 * rgba.width();
        }
        bOk = file.flush() && bOk;
    }
    if (!bOk)
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return bOk;
}
