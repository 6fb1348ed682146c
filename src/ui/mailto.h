#pragma once

#include <QString>
#include <QUrl>

// The "mailto:" address that hands a note to the mail program: subject
// "VantelNotes [title]", the note as body, every special character of both
// percent-encoded as UTF-8. Without a recipient the address is "%20", so the
// mail program opens with an empty "To" field.
QUrl mailtoUrl(const QString &recipient, const QString &title, const QString &text);

// Hands the address to the desktop's mail program; false when none could be
// started. The address holds the whole note, so the platform's own report of
// a failed launch, which quotes it, is kept out of the program's output.
bool openMailUrl(const QUrl &url);
