#pragma once

#include <QString>
#include <QUrl>

// The "mailto:" address that hands a note to the mail program: subject
// "VantelNotes [title]", the note as body, every special character of both
// percent-encoded as UTF-8. Without a recipient the address is "%20", so the
// mail program opens with an empty "To" field.
QUrl mailtoUrl(const QString &recipient, const QString &title, const QString &text);
