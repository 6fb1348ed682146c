#pragma once

#include "charset.h"

#include <QStringList>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>

class IHighlighter;

// Colours the note editor's text line by line: web and file addresses,
// e-mail addresses, internal links ("[title]", dashed when no such note
// exists), the quote and equals-sign markup, lines ending in "@done" and the
// words of the current search. Every line is coloured on its own, so a
// keystroke re-colours only its own line.
class SimpleHighlighter : public QSyntaxHighlighter
{
    Q_OBJECT

public:
    // `dark` picks the colours that read well on a dark background.
    SimpleHighlighter(QTextDocument *document, bool dark);

    // Answers whether an internal link's note exists; internal links are
    // coloured only once this is set. Not owned.
    void setNoteLookup(IHighlighter *lookup);
    IHighlighter *lookup() const { return noteLookup; }

    // The words of the current search, each marked wherever it occurs,
    // ignoring case; empty words are skipped. Re-colours the note when the
    // words change.
    void setSearchWords(const QStringList &words);
    const QStringList &currentSearchWords() const { return searchWords; }

    // The settings that change the colouring: internal links, the text
    // markup and the note's font size (headings are 6 and 3 points larger,
    // the markup characters 3 points smaller). Each re-colours the note if
    // it changes anything; setOptions() does so at most once.
    void setLinksOn(bool on);
    void setFormatOn(bool on);
    void setNoteFontSize(qreal pointSize);
    void setOptions(bool links, bool format, qreal notePointSize);
    bool linksEnabled() const { return linksOn; }
    bool formatEnabled() const { return formatOn; }
    qreal noteFontSize() const { return fontSize; }
    bool isDark() const { return dark; }

protected:
    void highlightBlock(const QString &text) override;

private:
    void applyFontSize(qreal pointSize);
    void highlightAddresses(const QString &text);
    void highlightMail(const QString &text);
    void highlightLinks(const QString &text);
    void highlightMarkup(const QString &text);
    void highlightSearch(const QString &text);

    static constexpr CharSet wordSeparators = CharSet(" \t\n\r", true);
    static constexpr CharSet mailStop = CharSet("!#$^&*(){}:;\"'<>,?");

    IHighlighter *noteLookup = nullptr;
    QTextCharFormat searchFormat;
    QTextCharFormat urlFormat;
    QTextCharFormat linkFormat;
    QTextCharFormat mailFormat;
    QTextCharFormat missingLinkFormat;
    QTextCharFormat boldFormat;
    QTextCharFormat italicFormat;
    QTextCharFormat boldItalicFormat;
    QTextCharFormat headingFormat;
    QTextCharFormat subheadingFormat;
    QTextCharFormat markerFormat;
    QTextCharFormat doneFormat;
    QStringList searchWords;
    bool searchOn = false;
    bool linksOn = true;
    bool formatOn = true;
    bool dark;
    qreal fontSize = 0;
};
