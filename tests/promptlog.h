#pragma once

// The main window's questions and warnings, recorded for a test: each
// question as "title|text", answered from `replies` in turn (No once they
// run out), each warning by its text.

#include "simplenote.h"

#include <QList>
#include <QStringList>

struct PromptLog
{
    QStringList asked;
    QList<bool> replies;
    QStringList warnings;

    // Prompts that record into this log; the other prompts are left unset.
    // The log must outlive them (tests keep it in a global).
    Prompts prompts()
    {
        Prompts p;
        p.question = [this](QWidget *, const QString &title, const QString &text) {
            asked << title + QLatin1Char('|') + text;
            return replies.isEmpty() ? false : replies.takeFirst();
        };
        p.warning = [this](QWidget *, const QString &, const QString &text) { warnings << text; };
        return p;
    }
};
