// iconrender: build-time helper that turns our hand-drawn SVG icon sources into
// PNGs for the Qt resource file.
//
// Usage: iconrender <size> <in.svg> <out.png> [<in.svg> <out.png> ...]
//
// Every image is rendered square at <size> pixels, antialiased, onto a fully
// transparent ARGB canvas. Any problem (bad arguments, an SVG that QtSvg cannot
// parse or only partly understands, a PNG that cannot be written) makes the tool
// exit non-zero, so a broken icon breaks the build instead of shipping blank.

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QStringList>
#include <QSvgRenderer>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>

namespace {

// QtSvg reports unsupported elements and attributes only as warnings in the
// "qt.svg" logging category and then silently draws something else. We collect
// those messages so that such an icon is treated as a hard error.
QStringList g_svgWarnings;
QtMessageHandler g_previousHandler = nullptr;

void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const bool fromSvg =
        context.category != nullptr && qstrncmp(context.category, "qt.svg", 6) == 0;
    if (fromSvg && type != QtDebugMsg && type != QtInfoMsg) {
        g_svgWarnings.append(message);
        return;
    }
    // The offscreen platform looks up the runtime directory on start-up and
    // complains when a build environment has none; that is irrelevant for
    // painting into a QImage and would only clutter the build log.
    if (type == QtWarningMsg &&
        message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR"))) {
        return;
    }
    if (g_previousHandler != nullptr) {
        g_previousHandler(type, context, message);
    }
}

void printError(const QString &message)
{
    std::fprintf(stderr, "iconrender: %s\n", qPrintable(message));
}

void printUsage()
{
    std::fprintf(stderr, "usage: iconrender <size> <in.svg> <out.png> [<in.svg> <out.png> ...]\n");
}

bool renderOne(int size, const QString &inPath, const QString &outPath)
{
    if (!QFileInfo(inPath).isFile()) {
        printError(QStringLiteral("%1: no such file").arg(inPath));
        return false;
    }

    g_svgWarnings.clear();
    QSvgRenderer renderer;
    const bool loaded = renderer.load(inPath);
    if (!loaded || !renderer.isValid()) {
        printError(QStringLiteral("%1: not a valid SVG document").arg(inPath));
        for (const QString &warning : qAsConst(g_svgWarnings)) {
            printError(QStringLiteral("%1: %2").arg(inPath, warning));
        }
        return false;
    }

    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        renderer.render(&painter, QRectF(0, 0, size, size));
    }

    // Warnings can also be raised lazily while drawing (e.g. a gradient that is
    // referenced but never defined), so check after rendering as well.
    if (!g_svgWarnings.isEmpty()) {
        for (const QString &warning : qAsConst(g_svgWarnings)) {
            printError(QStringLiteral("%1: %2").arg(inPath, warning));
        }
        return false;
    }

    const QFileInfo outInfo(outPath);
    if (!QDir().mkpath(outInfo.absolutePath())) {
        printError(QStringLiteral("%1: cannot create directory").arg(outInfo.absolutePath()));
        return false;
    }

    // Store straight (non-premultiplied) alpha; that is what PNG expects anyway
    // and it keeps the files byte-identical across runs.
    const QImage out = image.convertToFormat(QImage::Format_ARGB32);
    if (!out.save(outPath, "PNG")) {
        printError(QStringLiteral("%1: cannot write PNG").arg(outPath));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    // This runs during the build, often without any display; the offscreen
    // platform needs none and we only ever paint into a QImage.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    g_previousHandler = qInstallMessageHandler(messageHandler);

    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);

    if (args.size() < 3 || args.size() % 2 != 1) {
        printUsage();
        return EXIT_FAILURE;
    }

    bool sizeOk = false;
    const int size = args.at(0).toInt(&sizeOk);
    if (!sizeOk || size < 1 || size > 4096) {
        printError(QStringLiteral("invalid size '%1' (expected 1..4096)").arg(args.at(0)));
        return EXIT_FAILURE;
    }

    bool allOk = true;
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (!renderOne(size, args.at(i), args.at(i + 1))) {
            allOk = false;
        }
    }
    return allOk ? EXIT_SUCCESS : EXIT_FAILURE;
}
