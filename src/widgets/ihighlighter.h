#pragma once

#include <QString>

// The one question the highlighter asks its owner: does a note with this
// title exist? Internal links to a missing note are drawn differently.
class IHighlighter
{
public:
    virtual ~IHighlighter() = default;
    virtual bool noteTitleExists(const QString &title) const = 0;
};
