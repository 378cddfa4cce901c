// Placeholder until the bubble pictures are drawn: writes the expected files.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QDir out(QString::fromLocal8Bit(argv[1]));
    out.mkpath("ICON");
    out.mkpath("BITMAP");
    for (int id = 131; id <= 138; ++id) {
        QImage a(16, 16, QImage::Format_ARGB32), b(32, 32, QImage::Format_ARGB32);
        a.fill(Qt::red);
        b.fill(Qt::red);
        a.save(out.filePath(QString("ICON/%1.png").arg(id)));
        b.save(out.filePath(QString("ICON/%1@2x.png").arg(id)));
    }
    QImage s(128, 16, QImage::Format_RGB32), t(112, 16, QImage::Format_RGB32);
    s.fill(Qt::magenta);
    t.fill(Qt::magenta);
    s.save(out.filePath("BITMAP/129.bmp"));
    t.save(out.filePath("BITMAP/130.bmp"));
    return 0;
}
