// Draws the application icon: a ledger sheet with a header band and ruled
// rows on a blue tile. One description feeds both the scalable SVG and the
// PNG sizes of the icon theme, so they never drift apart.
//
// Use: velmora_icongen <output folder> <name> <size>...

#include <QColor>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QPainterPath>
#include <QRectF>
#include <QTextStream>
#include <cstdio>

namespace {

constexpr double kCanvas = 256;

struct Box {
    QRectF rect;
    double radius;
    QColor fill;
};

struct Rule {
    QPointF from;
    QPointF to;
    double width;
    QColor stroke;
};

const QList<Box>& boxes()
{
    static const QList<Box> list{
        {QRectF(16, 16, 224, 224), 44, QColor(0x1d, 0x5a, 0x8e)}, // tile
        {QRectF(60, 40, 136, 176), 12, QColor(0xff, 0xff, 0xff)}, // sheet
        {QRectF(76, 58, 104, 26), 5, QColor(0xe8, 0x89, 0x2b)},   // header band
    };
    return list;
}

const QList<Rule>& rules()
{
    static const QList<Rule> list = [] {
        QList<Rule> r;
        for (double y : {110.0, 136.0, 162.0, 188.0})
            r.append({QPointF(80, y), QPointF(176, y), 10, QColor(0x8f, 0xa9, 0xc2)});
        return r;
    }();
    return list;
}

bool writeSvg(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QTextStream out(&file);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << kCanvas << "\" height=\""
        << kCanvas << "\" viewBox=\"0 0 " << kCanvas << ' ' << kCanvas << "\">\n";
    for (const Box& b : boxes())
        out << "  <rect x=\"" << b.rect.x() << "\" y=\"" << b.rect.y() << "\" width=\""
            << b.rect.width() << "\" height=\"" << b.rect.height() << "\" rx=\"" << b.radius
            << "\" fill=\"" << b.fill.name() << "\"/>\n";
    for (const Rule& r : rules())
        out << "  <line x1=\"" << r.from.x() << "\" y1=\"" << r.from.y() << "\" x2=\"" << r.to.x()
            << "\" y2=\"" << r.to.y() << "\" stroke=\"" << r.stroke.name() << "\" stroke-width=\""
            << r.width << "\" stroke-linecap=\"round\"/>\n";
    out << "</svg>\n";
    out.flush();
    return file.error() == QFile::NoError;
}

bool writePng(const QString& path, int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / kCanvas, size / kCanvas);
    p.setPen(Qt::NoPen);
    for (const Box& b : boxes()) {
        p.setBrush(b.fill);
        p.drawRoundedRect(b.rect, b.radius, b.radius);
    }
    for (const Rule& r : rules()) {
        p.setPen(QPen(r.stroke, r.width, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(r.from, r.to);
    }
    p.end();
    return image.save(path, "PNG");
}

} // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) {
        std::fputs("use: velmora_icongen <folder> <name> <size>...\n", stderr);
        return 2;
    }
    const QDir dir(args[1]);
    const QString name = args[2];
    if (!QDir().mkpath(dir.path()) || !writeSvg(dir.filePath(name + QStringLiteral(".svg"))))
        return 1;
    for (int i = 3; i < args.size(); ++i) {
        const int size = args[i].toInt();
        if (size <= 0 ||
            !writePng(dir.filePath(QStringLiteral("%1-%2.png").arg(name).arg(size)), size))
            return 1;
    }
    return 0;
}
