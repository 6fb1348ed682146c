#pragma once

#include "singleinstance.h"

#include <QString>
#include <QStringList>

// What the command line asks for. Words may come in any order:
//
//   black             the dark theme (any letter case)
//   -allow_multiple   start another instance even when one runs
//   --show            bring the window to the front (what a plain start does)
//   --new-note        bring it to the front and start a new note
//   --text TEXT       with --new-note: add a note with TEXT without showing
//                     the window; "-", or text piped in, reads it from
//                     standard input
//   --search [WORDS]  bring it to the front with the cursor in the search box,
//                     searching for the words that follow
//   --help            the usage text
//   --version         the program's name and version
//
// A start that finds no instance for an action starts the program in the
// background with --for-request, which becomes the instance, takes that
// start's request over its socket before anything else, and otherwise
// starts as a plain start does.
struct CommandLine
{
    bool dark = false;
    bool allowMultiple = false;
    bool help = false;
    bool version = false;
    bool forRequest = false;
    // Show unless an action was asked for.
    InstanceRequest request;
    bool actionGiven = false;
    // The note's text is still to be read from standard input.
    bool textFromStdin = false;
    // Set when standard input was read only because text was piped in,
    // so that an empty pipe means a plain --new-note.
    bool stdinImplicit = false;
    QStringList ignored;
    QString error;

    // `arguments` without the program name. `stdinHasData` says whether
    // standard input is a pipe or a file rather than a terminal.
    static CommandLine parse(const QStringList &arguments, bool stdinHasData = false);
    static QString usage();

    // Takes the text read from standard input; false (with `error` set)
    // when nothing may be done with it.
    bool takeStdinText(const QByteArray &data, bool tooLong);
};

// Whether standard input is a pipe or a file (not a terminal, not a device).
bool standardInputHasData();
