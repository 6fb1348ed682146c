#pragma once

#include <QString>

// Style sheets of the dark theme shared by the main window and the tag
// panels. The style's own check boxes and selection are drawn in shades
// that vanish on a dark background, so the lists draw their own.
namespace DarkStyle {

// A list with tickable rows (the check list, the tag panels): a clearly
// framed box, filled and ticked when checked, and a selected row in the
// highlight colour rather than a grey next to the background's.
inline QString list(const QString &background)
{
    return QStringLiteral(
               "QListView { background-color: %1; color: white; }"
               " QListView::item:selected { background-color: #2a62b0; color: white; }"
               " QListView::indicator { width: 13px; height: 13px; border: 1px solid #c8c8c8;"
               " border-radius: 2px; background-color: #101010; }"
               " QListView::indicator:hover { border-color: white; }"
               " QListView::indicator:checked { background-color: #2a62b0;"
               " border-color: #e0e0e0; image: url(:/note/checkmark.png); }")
        .arg(background);
}

// The note list: the same clear selection.
inline const QString NoteList =
    QStringLiteral("NoteListView { background-color: #202020; color: white; }"
                   " NoteListView::item:selected { background-color: #2a62b0; color: white; }");

} // namespace DarkStyle
