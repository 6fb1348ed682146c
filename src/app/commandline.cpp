/*
 * Turns the program's arguments into a CommandLine of flags, at most one action and an optional
 * note text, putting conflicts in its error field. parse runs first and may leave textFromStdin
 * set; the caller then reads standard input and hands it to takeStdinText, which turns non-empty
 * text into a Capture request. standardInputHasData supplies parse's stdinHasData, and usage
 * returns the help text.
 */
#include "commandline.h"

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

// Marks where the words after --search stop. "-allow_multiple" is the only single-dash argument
// counted, so "-h" or "black" after --search become search words.
bool isOption(const QString &arg)
{
    return arg.startsWith(QLatin1String("--")) || arg == QLatin1String("-allow_multiple");
}

// Removes every trailing \n or \r, so "hi\r\n\n" becomes "hi". Line breaks inside the text stay.
QString withoutTrailingLineBreaks(QString text)
{
    while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r')))
        text.chop(1);
    return text;
}

} // namespace

CommandLine CommandLine::parse(const QStringList &arguments, bool stdinHasData)
{
    CommandLine c;
    bool textGiven = false;
    QString text;
    // Repeating the same action is accepted. A different one sets error but parsing goes on, the
    // last action wins, and the error is returned after the loop.
    const auto setAction = [&c](InstanceRequest::Action action) {
        if (c.actionGiven && c.request.action != action)
            c.error = QStringLiteral("give only one of --show, --new-note and --search");
        c.actionGiven = true;
        c.request.action = action;
    };

    for (int i = 0; i < arguments.size(); ++i) {
        const QString &arg = arguments.at(i);
        if (arg == QLatin1String("-allow_multiple")) {
            c.allowMultiple = true;
        } else if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            c.help = true;
        } else if (arg == QLatin1String("--version")) {
            c.version = true;
        } else if (arg == QLatin1String("--for-request")) {
            c.forRequest = true;
        } else if (arg == QLatin1String("--show")) {
            setAction(InstanceRequest::Show);
        } else if (arg == QLatin1String("--new-note")) {
            setAction(InstanceRequest::NewNote);
        } else if (arg == QLatin1String("--search")) {
            setAction(InstanceRequest::Search);
            QStringList words;
            // For "--search foo bar --show" the text becomes "foo bar". With no words the text
            // stays null and the search starts empty.
            while (i + 1 < arguments.size() && !isOption(arguments.at(i + 1)))
                words << arguments.at(++i);
            if (!words.isEmpty())
                c.request.text = words.join(QLatin1Char(' '));
        } else if (arg == QLatin1String("--text") || arg.startsWith(QLatin1String("--text="))) {
            if (arg == QLatin1String("--text")) {
                if (i + 1 >= arguments.size()) {
                    c.error = QStringLiteral("--text needs the note's text (or - to read it from "
                                             "standard input)");
                    break;
                }
                // The next argument is taken even when it starts with "--".
                text = arguments.at(++i);
            } else {
                // "--text=" is seven characters, so this keeps everything after the equals sign.
                // "--text=" alone gives empty text, which is refused below.
                text = arg.mid(7);
            }
            textGiven = true;
        } else if (arg.toUpper() == QLatin1String("BLACK")) {
            c.dark = true;
        } else {
            // Unknown arguments are kept for the caller instead of causing a failure.
            c.ignored << arg;
        }
    }
    if (!c.error.isEmpty())
        return c;

    // Checked only after the loop, so --text may come before or after --new-note. --text given
    // alone counts as a new-note action.
    if (textGiven) {
        if (c.actionGiven && c.request.action != InstanceRequest::NewNote) {
            c.error = QStringLiteral("--text goes with --new-note");
            return c;
        }
        c.actionGiven = true;
        // Reading is deferred: the action stays NewNote until takeStdinText sees real text.
        if (text == QLatin1String("-")) {
            c.textFromStdin = true;
            c.request.action = InstanceRequest::NewNote;
        } else if (text.trimmed().isEmpty()) {
            c.error = QStringLiteral("the note's text is empty; nothing was added");
        } else {
            c.request.action = InstanceRequest::Capture;
            c.request.text = text;
        }
    } else if (c.actionGiven && c.request.action == InstanceRequest::NewNote && stdinHasData) {
        c.textFromStdin = true;
        c.stdinImplicit = true;
    }
    return c;
}

bool CommandLine::takeStdinText(const QByteArray &data, bool tooLong)
{
    // Cleared first, so standard input counts as taken whatever the outcome.
    textFromStdin = false;
    if (tooLong) {
        error = QStringLiteral("the note's text is too long");
        return false;
    }
    const QString text = withoutTrailingLineBreaks(QString::fromUtf8(data));
    if (text.trimmed().isEmpty()) {
        // Nothing piped in: a plain new note, unless the text was asked for.
        if (stdinImplicit)
            return true;
        error = QStringLiteral("the note's text is empty; nothing was added");
        return false;
    }
    request.action = InstanceRequest::Capture;
    request.text = text;
    return true;
}

QString CommandLine::usage()
{
    return QStringLiteral(
        "Usage: vantelnotes [black] [-allow_multiple] [--show | --new-note [--text TEXT] |\n"
        "                   --search [WORDS...]]\n"
        "       vantelnotes --help | --version\n"
        "\n"
        "  black             dark theme\n"
        "  -allow_multiple   start another window even when VantelNotes runs\n"
        "  --show            bring the window to the front (what a plain start does)\n"
        "  --new-note        bring the window to the front and start a new note\n"
        "  --new-note --text TEXT\n"
        "                    add a note with TEXT and save it, without showing the\n"
        "                    window; TEXT \"-\", or text piped in, is read from\n"
        "                    standard input\n"
        "  --search [WORDS]  bring the window to the front with the cursor in the\n"
        "                    search box, searching for WORDS when given\n"
        "  --help            this text\n"
        "  --version         the version of VantelNotes\n"
        "\n"
        "With --show, --new-note or --search, this start hands the request to the\n"
        "VantelNotes that runs for you, starting it first when it does not run, and\n"
        "ends once the request is done.\n");
}

bool standardInputHasData()
{
#ifdef Q_OS_UNIX
    struct stat st;
    if (::fstat(0, &st) != 0)
        return false;
    // Terminals and other devices give false, so only piped or redirected input is read.
    return S_ISFIFO(st.st_mode) || S_ISREG(st.st_mode);
#else
    // Elsewhere this is always false, so standard input is read only when --text - asks for it.
    return false;
#endif
}
