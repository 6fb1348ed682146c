#pragma once

#include <QString>

inline const QString ProductName = QStringLiteral("VantelNotes");
inline const QString ProductVersion = QStringLiteral("1.8.1");

// "VantelNotes 1.8.1", followed by " - [folder] N notes" once there are notes.
QString windowTitleText(const QString &parentName, int noteCount);
