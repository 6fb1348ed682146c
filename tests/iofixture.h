/*
 * Test helpers for the notes window. IoScript installs scripted answers for every file dialog,
 * message, print and dialog prompt through setIoPrompts and logs each one shown. seedDatabase
 * writes a database file from SeedNote entries before a window opens. WindowFixture gives each
 * test a fresh temporary folder and settings, opens the window with prompts that decline, and
 * sends keys where the user would. Call reset() before open() or path(), and call install() before
 * the code under test shows a prompt.
 */
#pragma once

// Shared by the tests of notes in and out of the main window: scripted
// answers for every dialog and message box, and a data folder with a few
// notes in it.

#include "ioprompts.h"
#include "notedatabase.h"
#include "settings.h"
#include "simplenote.h"

#include <QApplication>
#include <QDialog>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

struct IoScript
{
    // What the file dialogs return, in turn; an empty entry is a cancel.
    QList<QStringList> open;
    // Taken from the front, one per dialog. An empty list answers an empty name, which is a
    // cancel.
    QStringList save;
    // Once the scripted answers run out, every further question is answered with Cancel.
    QList<ReplaceAnswer> replace;
    // Every dialog shown: "kind|title|text".
    QStringList shown;
    // The folder and filter the last open dialog got.
    QString openFolder;
    QString openFilter;
    // The title of each replace question in turn, and the parent passed with the last one.
    QStringList replaceTitles;
    QWidget *replaceParent = nullptr;
    // When unset, print answers false and dialog answers Rejected.
    std::function<bool(QPrinter *)> print;
    std::function<int(QDialog *)> dialog;
    std::function<void()> onReplace;

    void install()
    {
        // The prompts capture `this`, so the IoScript must outlive every call that can show a
        // prompt.
        IoPrompts p;
        p.openFiles = [this](QWidget *, const QString &title, const QString &filter, bool,
                             const QString &folder) {
            shown << "open|" + title;
            openFolder = folder;
            openFilter = filter;
            // Each answer is used up in order. A second open dialog gets the second scripted list.
            return open.isEmpty() ? QStringList() : open.takeFirst();
        };
        p.saveFile = [this](QWidget *, const QString &title, const QString &, const QString &) {
            shown << "save|" + title;
            return save.isEmpty() ? QString() : save.takeFirst();
        };
        p.information = [this](QWidget *, const QString &title, const QString &text, bool rich) {
            // A message marked rich is logged under the kind "rich", a plain one under "info".
            shown << QString(rich ? "rich|" : "info|") + title + "|" + text;
        };
        p.warning = [this](QWidget *, const QString &title, const QString &text) {
            shown << "warning|" + title + "|" + text;
        };
        p.askReplace = [this](QWidget *parent, const QString &title) {
            replaceTitles << title;
            replaceParent = parent;
            // Runs before the answer is taken, so a test can look at or change state, or the
            // remaining answers, at the moment of the question.
            if (onReplace)
                onReplace();
            return replace.isEmpty() ? ReplaceAnswer::Cancel : replace.takeFirst();
        };
        p.printDialog = [this](QWidget *, QPrinter *printer) {
            shown << "print|";
            return print ? print(printer) : false;
        };
        p.runDialog = [this](QDialog *d) {
            shown << "dialog|" + d->windowTitle();
            return dialog ? dialog(d) : int(QDialog::Rejected);
        };
        setIoPrompts(p);
    }

    // Strips the kind and its bar. With kind "warning", "warning|Save|Disk full" yields "Save|Disk
    // full", and a "print|" entry yields an empty string for kind "print".
    QStringList shownOf(const QString &kind) const
    {
        QStringList out;
        for (const QString &entry : shown) {
            if (entry.startsWith(kind + "|"))
                out << entry.mid(kind.size() + 1);
        }
        return out;
    }
};

struct SeedNote
{
    SeedNote(const QString &content, const QString &tags = QString(),
             const QString &key = QString(), bool deleted = false)
        : content(content)
        , tags(tags)
        , key(key)
        , deleted(deleted)
    { }
    QString content;
    QString tags;
    QString key;
    bool deleted = false;
    // One fixed time, used as both the creation and the change time.
    QString modify = QStringLiteral("2026-01-01 10:00:00");
};

inline bool seedDatabase(const QString &folder, const QList<SeedNote> &notes,
                         const QStringList &tagNames = {})
{
    // `owned` keeps the notes alive until the file is written, and `list` lends them out as the
    // raw pointers the writer takes.
    std::vector<std::unique_ptr<Note>> owned;
    QVector<Note *> list;
    TagList tags;
    for (const SeedNote &s : notes) {
        auto note = std::make_unique<Note>(false, QString(), 0, false);
        note->dbVersion = Note::CurrentDbVersion;
        note->setContent(s.content);
        note->setTags(s.tags);
        note->key = s.key;
        note->deleted = s.deleted;
        note->modify = note->create = s.modify;
        list << note.get();
        owned.push_back(std::move(note));
    }
    for (const QString &name : tagNames)
        tags.addByName(name);
    // Reports whether the writer succeeded.
    return writeDatabaseFile(folder + QLatin1Char('/') + DatabaseFileName, list, tags);
}

inline QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty, the same as an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A quiet window on a throw-away data folder.
struct WindowFixture
{
    std::unique_ptr<QTemporaryDir> dir;
    Settings settings;
    std::unique_ptr<SimpleNote> window;

    void reset()
    {
        // The old window goes first because it holds a pointer to `settings`, which is replaced
        // below. Replacing `dir` removes the previous folder.
        window.reset();
        dir = std::make_unique<QTemporaryDir>();
        settings = Settings();
        settings.dataDir = dir->path();
        settings.configLoaded = true;
        settings.listFontFamily = settings.noteFontFamily = settings.printFontFamily =
            QStringLiteral("DejaVu Sans");
    }

    SimpleNote *open()
    {
        Prompts quiet;
        // Every question is answered no. An unexpected warning is only logged, so it shows in the
        // test output without blocking.
        quiet.question = [](QWidget *, const QString &, const QString &) { return false; };
        quiet.warning = [](QWidget *, const QString &, const QString &text) {
            qWarning("unexpected warning: %s", qPrintable(text));
        };
        // Installed before the window is built, so prompts during construction are answered too.
        SimpleNote::setPrompts(quiet);
        // The window keeps `&settings`, so the fixture must not move while the window lives.
        window = std::make_unique<SimpleNote>(&settings);
        window->show();
        window->activateWindow();
        // Failing to activate only warns, and the test goes on.
        if (!QTest::qWaitForWindowActive(window.get()))
            qWarning("window not active");
        return window.get();
    }

    // A key as the user types it: to the widget with the focus.
    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // Falls back to the window when no widget has the focus.
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : window.get();
        QTest::keyClick(target, Qt::Key(key), modifiers);
    }

    QString path(const QString &name) const { return dir->filePath(name); }
};
