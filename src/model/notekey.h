#pragma once

#include <QDateTime>
#include <QString>

// Shared text formats of a note: keys, identifiers and date-time text.
namespace NoteKey {

// A fresh random key: a UUID without braces and hyphens, 32 lowercase hex digits.
QString newKey();

// "vantel" followed by a key; made once per run and reused afterwards.
QString clientId();

// A UTC time as "yyyy-MM-dd hh:mm:ss" (19 characters). Such texts compare as
// strings in time order, which is how the rest of the program compares them.
QString dateTimeText(const QDateTime &time);

// The current time as date-time text.
QString nowText();

} // namespace NoteKey
