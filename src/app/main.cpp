#include "commandline.h"
#include "config.h"
#include "notebook.h"
#include "quitsignals.h"
#include "settings.h"
#include "simplenote.h"
#include "singleinstance.h"
#include "theme.h"
#include "vnapp.h"
#include "windowtitle.h"

#include <QFile>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

// Builds that check for leaks at exit free everything, as usual.
#if defined(__SANITIZE_ADDRESS__)
#define VN_LEAK_CHECKED
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VN_LEAK_CHECKED
#endif
#endif

namespace {

// Set while the event loop runs. The X11 platform ends the process with
// exit() when its display goes away (a logout that simply stops the X
// server, for one); the notes are then saved on the way out.
SimpleNote *runningWindow = nullptr;

void saveOnUnexpectedExit()
{
    if (runningWindow)
        runningWindow->saveBeforeUnexpectedExit();
}

void printLine(FILE *stream, const QString &text)
{
    std::fprintf(stream, "%s\n", qPrintable(text));
    std::fflush(stream);
}

// How long an instance started for another start's request waits for it
// before it goes on as a plain start.
constexpr int LaunchedRequestWaitMs = 20000;

int usageError(const QString &error)
{
    printLine(stderr, QStringLiteral("vantelnotes: %1\nTry 'vantelnotes --help'.").arg(error));
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    QuitSignals::ignoreFileSizeLimitSignal();
    // The usage and the version are printed before the application object
    // exists: they need no display, and a terminal without one is where
    // they are asked for.
    {
        QStringList arguments;
        for (int i = 1; i < argc; ++i)
            arguments << QString::fromLocal8Bit(argv[i]);
        const CommandLine early = CommandLine::parse(arguments);
        if (early.help) {
            std::fputs(qPrintable(CommandLine::usage()), stdout);
            return 0;
        }
        if (early.version) {
            printLine(stdout, QStringLiteral("VantelNotes ") + ProductVersion);
            return 0;
        }
    }
    // Before the application object: some platform plug-ins read their
    // theme options when it is created.
    const bool darkWord = Theme::darkRequested(argc, argv);
    if (darkWord)
        Theme::prepareDarkPlatform();

    VNApp app(argc, argv);
    app.setApplicationName(QStringLiteral("vantelnotes"));
    app.setDesktopFileName(QStringLiteral("vantelnotes"));

    // Qt has taken its own options out by now.
    CommandLine command =
        CommandLine::parse(QCoreApplication::arguments().mid(1), standardInputHasData());
    if (!command.error.isEmpty())
        return usageError(command.error);
    if (command.help) {
        std::fputs(qPrintable(CommandLine::usage()), stdout);
        return 0;
    }
    for (const QString &arg : std::as_const(command.ignored))
        printLine(stderr, QStringLiteral("vantelnotes: ignoring '%1'").arg(arg));
    if (command.textFromStdin) {
        QFile in;
        if (!in.open(stdin, QIODevice::ReadOnly))
            return usageError(QStringLiteral("cannot read standard input"));
        const QByteArray data = in.read(qint64(InstanceRequest::MaxTextBytes) + 1);
        if (!command.takeStdinText(data, data.size() > InstanceRequest::MaxTextBytes))
            return usageError(command.error);
    }

    Settings settings;
    readConfig(&settings);
    settings.darkMode = Theme::darkWanted(darkWord, settings.theme, Theme::desktopIsDark());
    if (settings.darkMode)
        Theme::applyDark(app);

    std::unique_ptr<InstanceGuard> guard;
    if (!command.allowMultiple) {
        guard = InstanceGuard::create(&settings);
        if (command.forRequest) {
            guard->onlyToBecomeInstance();
        } else if (command.actionGiven) {
            // An action asked from a terminal, a launcher or a desktop hot
            // key ends once it is done, whether or not the program ran:
            // the program is started in the background to take it.
            QStringList arguments {QStringLiteral("--for-request")};
            if (darkWord)
                arguments << QStringLiteral("black");
            guard->launchWhenNone(QCoreApplication::applicationFilePath(), arguments);
        }
        switch (guard->start(command.request)) {
        case InstanceGuard::Outcome::HandedOver:
            if (!guard->message().isEmpty())
                printLine(stdout, guard->message());
            return 0;
        case InstanceGuard::Outcome::Failed:
            printLine(stderr, QStringLiteral("vantelnotes: %1").arg(guard->message()));
            return 1;
        case InstanceGuard::Outcome::Unguarded:
            printLine(stderr, QStringLiteral("vantelnotes: %1").arg(guard->message()));
            guard.reset();
            break;
        case InstanceGuard::Outcome::First:
            // The start that launched this one hands its request over in
            // a moment: it is carried out as soon as the window exists,
            // before the window asks anything (the first start's question).
            if (command.forRequest)
                guard->awaitRequest(LaunchedRequestWaitMs);
            break;
        }
    }

    SimpleNote window(&settings);
    app.mainWindow = &window;
    if (guard)
        guard->attach(&window);

    // Ended from outside (logout, kill, Ctrl+C, a closed terminal) or by the
    // session manager: save as quitting does, without a question nobody
    // could answer; notes that cannot be saved go to a rescue file.
    QuitSignals quitSignals;
    QObject::connect(&quitSignals, &QuitSignals::quitRequested, &window, &SimpleNote::quitOnSignal);
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &window, &SimpleNote::saveAll);

    // Only the tray icon at start when the settings say so and there is a
    // tray to bring the window back from; never hidden without one. An
    // action that needs the window shows it anyway; a quick capture does
    // not.
    const bool startHidden =
        window.isSystemTrayAvailable() && settings.systray && settings.startminimized;
    const bool capture = command.request.action == InstanceRequest::Capture;
    if (!startHidden || (command.actionGiven && !capture))
        window.show();
    if (command.actionGiven && command.request.action != InstanceRequest::Show) {
        if (guard)
            guard->carryOut(&window, command.request);
        else
            performRequest(&window, command.request);
    }

    runningWindow = &window;
    std::atexit(saveOnUnexpectedExit);
    const int result = app.exec();
    runningWindow = nullptr;
    app.mainWindow = nullptr;
#ifndef VN_LEAK_CHECKED
    // Everything is saved by now; freeing every note would only keep the
    // process from ending. (Leak-checked builds free them, so that a real
    // leak still shows.)
    for (auto &note : window.notebook()->takeNotesForExit())
        static_cast<void>(note.release());
#endif
    return result;
}
