/*
 * Decides whether this run uses the dark theme, and applies it. The command-line word wins over
 * the theme setting, and the setting may defer to what the desktop reports. prepareDarkPlatform
 * must run before the application object is built, and applyDark after. On Windows only the
 * environment variable set beforehand acts.
 */
#include "theme.h"

#include "commandline.h"

#include "settings.h"

#include <QApplication>
#include <QPalette>
#include <QStyleFactory>
#include <QStyleHints>

namespace Theme {

bool darkRequested(int argc, char **argv)
{
    QStringList arguments;
    // Starts at 1 so that the program path in argv[0] is never parsed as an argument.
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return CommandLine::parse(arguments).dark;
}

bool desktopIsDark()
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    const Qt::ColorScheme scheme = QGuiApplication::styleHints()->colorScheme();
    if (scheme != Qt::ColorScheme::Unknown)
        return scheme == Qt::ColorScheme::Dark;
#endif
    // Without a scheme, the platform's palette says it: light text on a
    // dark window.
    const QPalette platform = QGuiApplication::palette();
    // With the usual light palette, black text (lightness 0) on a light window gives false.
    return platform.color(QPalette::WindowText).lightness() >
        platform.color(QPalette::Window).lightness();
}

bool darkWanted(bool commandLineDark, int themeSetting, bool desktopDark)
{
    if (commandLineDark)
        return true;
    switch (themeSetting) {
    case Settings::ThemeLight:
        return false;
    case Settings::ThemeDark:
        return true;
    // Any other setting value, such as following the desktop, takes the desktop's answer.
    default:
        return desktopDark;
    }
}

void prepareDarkPlatform()
{
#ifdef Q_OS_WIN
    // Read by the Windows platform plug-in when it starts, so applyDark leaves Windows to the
    // native dark mode.
    qputenv("QT_QPA_PLATFORM", "windows:darkmode=1");
#endif
}

void applyDark(QApplication &app)
{
#ifndef Q_OS_WIN
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QPalette p;
    const QColor window(0x10, 0x10, 0x10);
    const QColor base(0x20, 0x20, 0x20);
    const QColor button(0x30, 0x30, 0x30);
    const QColor highlight(0x2a, 0x62, 0xb0);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, Qt::white);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, button);
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, Qt::white);
    p.setColor(QPalette::Text, Qt::white);
    p.setColor(QPalette::Button, button);
    p.setColor(QPalette::ButtonText, Qt::white);
    p.setColor(QPalette::BrightText, Qt::red);
    p.setColor(QPalette::Link, QColor(0x6c, 0xb4, 0xff));
    p.setColor(QPalette::Highlight, highlight);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::PlaceholderText, QColor(0x90, 0x90, 0x90));
    const QColor disabled(0x80, 0x80, 0x80);
    // These come after the all-group colors above, which setColor without a group also gave to
    // Disabled; set first, they would be overwritten.
    p.setColor(QPalette::Disabled, QPalette::WindowText, disabled);
    p.setColor(QPalette::Disabled, QPalette::Text, disabled);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, disabled);
    app.setPalette(p);
#else
    Q_UNUSED(app)
#endif
}

} // namespace Theme
