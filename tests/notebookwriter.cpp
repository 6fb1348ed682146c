// A program that edits a notebook the way typing does and says when each
// edit is on disk, for the test that kills it at random moments.
//
//   notebook-writer <data folder> <first step>
//
// Step n either makes the note "Note n" or, every third step, adds the line
// "edit n" to the note of the step before. After each step the edit settles
// (as when the typing pauses) and, once a save holds it, "durable n" goes to
// standard output. It runs until it is killed.
#include "notebook.h"
#include "notecollection.h"
#include "settings.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>

namespace {

Note *findNote(NoteCollection *collection, const QString &title)
{
    for (Note *note : collection->notes()) {
        if (note->title == title)
            return note;
    }
    return nullptr;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3)
        return 2;
    Settings settings;
    settings.dataDir = args.at(1);
    settings.configLoaded = true;
    Notebook notebook(&settings);
    notebook.load();
    NoteCollection *collection = notebook.collection();

    int step = args.at(2).toInt();
    QTimer next;
    next.setInterval(1);
    QObject::connect(&next, &QTimer::timeout, [&] {
        const int n = step++;
        Note *note = nullptr;
        if (n % 3 == 0) {
            note = findNote(collection, QStringLiteral("Note %1").arg(n - 1));
            if (note) {
                note->setContent(note->content + QStringLiteral("\nedit %1").arg(n));
                note->edit = true;
            }
        }
        if (!note)
            note = collection->createNote(QStringLiteral("Note %1\nmade by step %1").arg(n), false);
        // What the window does when the typing pauses.
        notebook.noteModify(note);
        notebook.notesFile()->whenSaved([n](bool saved) {
            if (saved) {
                std::printf("durable %d\n", n);
                std::fflush(stdout);
            }
        });
    });
    next.start();
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
