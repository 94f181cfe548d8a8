// Draws the window's pictures and writes them as PNG files into the directory given on the
// command line. Everything is computed from fixed numbers and the installed CJK font, so the same
// machine set-up always gives the same files. Run with QT_QPA_PLATFORM=offscreen.

#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QStringList>

#include <cmath>
#include <cstdio>

namespace {

struct Rgb {
    int r;
    int g;
    int b;
};

// The progress bar's rows, top to bottom; the list draws its bar from exactly these colours.
constexpr Rgb kProgressRows[12] = {
    {82, 102, 147},  {0, 95, 184},  {221, 235, 247}, {186, 218, 242},
    {135, 197, 239}, {0, 148, 237}, {0, 164, 249},   {1, 180, 255},
    {2, 200, 255},   {4, 222, 255}, {5, 240, 255},   {82, 102, 147},
};

QColor Mix(Rgb from, Rgb to, double t) {
    auto channel = [t](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * t)); };
    return QColor(channel(from.r, to.r), channel(from.g, to.g), channel(from.b, to.b));
}

// One flat colour per row, shading linearly from `top` on the first row to `bottom` on the last.
void FillRowGradient(QImage& image, int firstRow, int lastRow, int left, int right, Rgb top,
                     Rgb bottom) {
    const int span = lastRow - firstRow;
    for (int y = firstRow; y <= lastRow; ++y) {
        const QColor colour = Mix(top, bottom, span == 0 ? 0.0 : double(y - firstRow) / span);
        for (int x = left; x <= right; ++x) {
            image.setPixelColor(x, y, colour);
        }
    }
}

void FillRows(QImage& image, int firstRow, int lastRow, int left, int right, Rgb colour) {
    FillRowGradient(image, firstRow, lastRow, left, right, colour, colour);
}

QFont CjkFont(int pixelSize, bool bold) {
    QFont font;
    font.setFamilies({"WenQuanYi Zen Hei", "Noto Sans CJK SC", "Droid Sans Fallback"});
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    font.setHintingPreference(QFont::PreferFullHinting);
    return font;
}

// A globe with a download arrow, drawn in a 32-unit square scaled to `size` pixels at `origin`.
void DrawGlobe(QPainter& painter, QPointF origin, double size) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.translate(origin);
    painter.scale(size / 32.0, size / 32.0);

    const QRectF ball(1.5, 1.5, 25.0, 25.0);
    QRadialGradient sea(QPointF(10.0, 9.0), 19.0);
    sea.setColorAt(0.0, QColor(140, 205, 255));
    sea.setColorAt(0.55, QColor(30, 120, 220));
    sea.setColorAt(1.0, QColor(10, 55, 150));
    painter.setPen(Qt::NoPen);
    painter.setBrush(sea);
    painter.drawEllipse(ball);

    QPainterPath clip;
    clip.addEllipse(ball);
    painter.save();
    painter.setClipPath(clip);
    QLinearGradient land(QPointF(0.0, 2.0), QPointF(0.0, 27.0));
    land.setColorAt(0.0, QColor(120, 210, 90));
    land.setColorAt(1.0, QColor(30, 130, 40));
    painter.setBrush(land);
    painter.setPen(QPen(QColor(20, 90, 30), 0.6));

    QPainterPath west;  // a continent bulging to the north-west, narrowing to the south
    west.moveTo(4.0, 8.0);
    west.cubicTo(6.0, 4.0, 12.0, 3.0, 14.5, 5.0);
    west.cubicTo(16.0, 7.0, 12.5, 9.0, 12.0, 11.5);
    west.cubicTo(11.5, 14.0, 14.0, 15.0, 12.5, 18.0);
    west.cubicTo(11.0, 21.5, 9.0, 25.0, 7.5, 24.0);
    west.cubicTo(6.0, 21.0, 7.0, 17.0, 4.5, 15.0);
    west.cubicTo(2.0, 13.0, 2.0, 10.0, 4.0, 8.0);
    painter.drawPath(west);

    QPainterPath east;  // a broad land mass in the north-east
    east.moveTo(17.0, 3.5);
    east.cubicTo(21.0, 2.5, 26.0, 6.0, 26.5, 10.0);
    east.cubicTo(26.0, 12.5, 22.0, 12.0, 21.0, 14.0);
    east.cubicTo(19.5, 16.0, 17.0, 13.5, 17.5, 11.0);
    east.cubicTo(18.0, 8.5, 15.5, 6.0, 17.0, 3.5);
    painter.drawPath(east);

    // Lines of latitude and longitude, faint, to make the ball read as a globe.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(255, 255, 255, 70), 0.7));
    painter.drawEllipse(QRectF(8.0, 1.5, 13.0, 25.0));
    painter.drawLine(QPointF(1.5, 14.0), QPointF(26.5, 14.0));
    painter.drawLine(QPointF(14.0, 1.5), QPointF(14.0, 26.5));
    painter.restore();

    // Shine on the upper left and a dark rim.
    QRadialGradient shine(QPointF(9.0, 8.0), 9.0);
    shine.setColorAt(0.0, QColor(255, 255, 255, 150));
    shine.setColorAt(1.0, QColor(255, 255, 255, 0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(shine);
    painter.drawEllipse(ball);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(10, 40, 110), 1.0));
    painter.drawEllipse(ball);

    // The arrow over the lower right quarter, pointing down.
    QPainterPath arrow;
    arrow.moveTo(20.0, 13.0);
    arrow.lineTo(26.0, 13.0);
    arrow.lineTo(26.0, 21.0);
    arrow.lineTo(30.5, 21.0);
    arrow.lineTo(23.0, 30.5);
    arrow.lineTo(15.5, 21.0);
    arrow.lineTo(20.0, 21.0);
    arrow.closeSubpath();
    QLinearGradient gold(QPointF(16.0, 13.0), QPointF(30.0, 30.0));
    gold.setColorAt(0.0, QColor(255, 232, 90));
    gold.setColorAt(0.5, QColor(255, 180, 30));
    gold.setColorAt(1.0, QColor(235, 110, 10));
    painter.setBrush(gold);
    painter.setPen(QPen(QColor(140, 60, 0), 1.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(arrow);
    painter.restore();
}

QImage DrawProgressBar() {
    QImage image(150, 12, QImage::Format_RGB32);
    for (int y = 0; y < 12; ++y) {
        FillRows(image, y, y, 0, 149, kProgressRows[y]);
    }
    return image;
}

QImage DrawBackground() {
    constexpr int kWidth = 498;
    constexpr int kHeight = 176;
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    image.fill(QColor(79, 93, 93));  // the outline; everything inside is painted over it
    const int right = kWidth - 2;
    FillRowGradient(image, 1, 27, 1, right, {227, 241, 241}, {185, 197, 213});
    FillRows(image, 28, 28, 1, right, {114, 126, 152});
    // A soft edge around the field behind the list; the list itself covers most of it.
    FillRows(image, 29, 30, 1, right, {176, 206, 236});
    FillRows(image, 31, 137, 1, right, {208, 234, 255});
    FillRows(image, 138, 139, 1, right, {176, 206, 236});
    FillRowGradient(image, 140, 174, 1, right, {248, 255, 255}, {211, 218, 228});

    QPainter painter(&image);
    DrawGlobe(painter, QPointF(6.0, 3.0), 22.0);
    painter.setFont(CjkFont(15, true));
    const QRectF titleBox(33.0, 1.0, 120.0, 27.0);
    const QString title = QString::fromUtf8("游戏更新");
    painter.setPen(QColor(255, 255, 255, 200));  // a light shadow lifts the title off the band
    painter.drawText(titleBox.translated(1.0, 1.0), Qt::AlignLeft | Qt::AlignVCenter, title);
    painter.setPen(QColor(22, 44, 92));
    painter.drawText(titleBox, Qt::AlignLeft | Qt::AlignVCenter, title);
    return image;
}

QImage DrawCancelButton() {
    QImage image(60, 24, QImage::Format_RGB32);
    image.fill(QColor(64, 70, 80));  // the border
    FillRowGradient(image, 1, 22, 1, 58, {246, 246, 246}, {214, 216, 220});
    QPainter painter(&image);
    painter.setPen(QColor(255, 255, 255));  // inner highlight along the top and left
    painter.drawLine(1, 1, 57, 1);
    painter.drawLine(1, 1, 1, 21);
    QFont font;
    font.setFamilies({"WenQuanYi Zen Hei Sharp", "WenQuanYi Zen Hei"});
    font.setPixelSize(12);
    painter.setFont(font);
    painter.setPen(QColor(0, 0, 0));
    painter.drawText(QRect(0, 0, 60, 24), Qt::AlignCenter, QString::fromUtf8("取消下载"));
    return image;
}

QImage DrawIcon(int size) {
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    DrawGlobe(painter, QPointF(0.0, 0.0), size);
    return image;
}

bool Write(const QImage& image, const QDir& dir, const QString& name) {
    const QString path = dir.filePath(name);
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIRECTORY\n", argv[0]);
        return 2;
    }
    const QDir dir(args.at(1));
    const bool written =
        Write(DrawIcon(32), dir, "128.png") && Write(DrawIcon(16), dir, "128-16.png") &&
        Write(DrawBackground(), dir, "129.png") && Write(DrawProgressBar(), dir, "130.png") &&
        Write(DrawCancelButton(), dir, "132.png");
    return written ? 0 : 1;
}
