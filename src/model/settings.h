#pragma once

#include <QMap>
#include <QString>

// Every stored setting, named after its configuration key, with its default,
// plus a few run-time fields that are never written to the file.
struct Settings
{
    bool userPasswordOn = false;
    QString userPassword;
    QString email;
    QString password;
    bool enablesync = false;
    int autosyncfreq = 3;
    bool enableproxy = false;
    QString proxyserver;
    int proxyport = -1;
    QString proxyUser;
    QString proxyPassword;
    int sorttype = 0;
    int displaymode = 0;
    bool startminimized = false;
    bool systray = true;
    bool esctominimize = false;
    bool alwaysontop = false;
    bool tagsupport = true;
    bool righttoleft = false;
    bool internallink = false;
    bool textformat = true;
    bool lighttrayicon = false;
    bool hideicons = false;
    // The look, chosen at start: the desktop's colour scheme, light or
    // dark. The theme word on the command line overrides it for one run.
    enum Theme { ThemeAsDesktop = 0, ThemeLight = 1, ThemeDark = 2 };
    int theme = ThemeAsDesktop;
    bool autoindent = true;
    bool optoutdelete = false;
    bool showmodifydate = true;
    bool enablemarkdown = true;
    bool noextramarkdown = false;
    // The three hot keys are off until chosen, and ready with combinations
    // that differ from each other and that desktops and programs seldom
    // take: Ctrl+Alt+Shift with O (open the window), N (new note) and F
    // (find). The key is a Windows virtual-key code.
    bool hashotkey = false;
    bool hotkeyctrl = true;
    bool hotkeyshift = true;
    bool hotkeyalt = true;
    bool hotkeywin = false;
    int hotkeykey = 'O';
    bool hashotnewkey = false;
    bool hotnewkeyctrl = true;
    bool hotnewkeyshift = true;
    bool hotnewkeyalt = true;
    bool hotnewkeywin = false;
    int hotnewkeykey = 'N';
    bool hashotsearchkey = false;
    bool hotsearchkeyctrl = true;
    bool hotsearchkeyshift = true;
    bool hotsearchkeyalt = true;
    bool hotsearchkeywin = false;
    int hotsearchkeykey = 'F';
    QString listFontFamily = QStringLiteral("Tahoma");
    QString listFontStyle = QStringLiteral("Normal");
    int listfontsize = 10;
    QString noteFontFamily = QStringLiteral("Tahoma");
    QString noteFontStyle = QStringLiteral("Normal");
    int notefontsize = 10;
    QString printFontFamily = QStringLiteral("Tahoma");
    QString printFontStyle = QStringLiteral("Normal");
    int printfontsize = 10;
    bool filedatabase = false;
    QString textFolder;
    int fileencode = 0;
    bool fileincludetitle = false;

    // Run-time only.
    bool darkMode = false;
    bool configLoaded = false;
    // The configuration file was there but could not be read (configError
    // says why). It was moved to configMovedAside; when that is empty it is
    // still in place and writeConfig refuses to replace it with defaults.
    bool configUnreadable = false;
    QString configMovedAside;
    QString configError;
    QString programDir;
    QString dataDir;
    QString parentName;
    // The passwords the system keyring is known to hold (empty when none or
    // no keyring answers). The configuration file leaves a password out
    // while it equals the one here.
    QString keyringPassword;
    QString keyringProxyPassword;

    // Values of the old keys "ud1" to "ud6" that did not unscramble into a
    // believable text: kept, by key, and written back exactly as read.
    QMap<QString, QString> keptLegacyKeys;

    QString latestVersion;
    bool searchmode = true;
    int hx = -1;
    int hy = -1;
    int hwidth = 720;
    int hheight = 480;
    int hsplit = 40;
    int vx = -1;
    int vy = -1;
    int vwidth = 480;
    int vheight = 560;
    int vsplit = 40;
    // The note current at the last quit: its key, or its title without one.
    QString currentnote;
};
