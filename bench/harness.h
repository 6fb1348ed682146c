#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class QFile;

// How many times a measure runs: at least minRuns, then more (up to maxRuns)
// while the timed runs so far stay within budgetMs. Fast measures thus get
// many runs for a stable median and slow ones stay at the minimum.
struct RunPlan
{
    int minRuns = 5;
    int maxRuns = 50;
    double budgetMs = 2000.0;
};

struct Timing
{
    int runs = 0;
    double medianMs = 0.0;
    double minMs = 0.0;
    double maxMs = 0.0;
};

// Times measures and prints one JSON object per line on stdout (and appends
// it to an optional results file), e.g.
//   {"bench": "search_1word", "notes": 10000, "median_ms": 1.234, ...}
class Harness
{
public:
    using Step = std::function<void()>;

    // `only` limits the run to the named measures; empty runs every measure.
    explicit Harness(const QStringList &only = QStringList());
    ~Harness();

    Harness(const Harness &) = delete;
    Harness &operator=(const Harness &) = delete;

    // Appends every result line to this file as well; false if it cannot be opened.
    bool setResultsFile(const QString &path);

    // The note count reported with every following result.
    void setNoteCount(int count) { notes = count; }
    int noteCount() const { return notes; }

    // Whether a measure of this name is selected (lets callers skip costly
    // preparation for measures that will not run).
    bool wants(const QString &name) const;

    // Runs `setup`, the timed `body` and `teardown` for each run; only `body`
    // counts. Prints and returns the timing; a measure that is not selected
    // does not run at all and returns an empty timing.
    Timing measure(const QString &name, const RunPlan &plan, const Step &setup, const Step &body,
                   const Step &teardown = Step());
    Timing measure(const QString &name, const RunPlan &plan, const Step &body)
    {
        return measure(name, plan, Step(), body);
    }

    // Prints times measured some other way, as measure() does.
    Timing reportTimings(const QString &name, std::vector<qint64> nanoseconds);

    // A single number that is not a time, such as the peak memory; printed
    // whatever measures were selected.
    void report(const QString &name, double value);

    // Median, minimum and maximum of the given times in nanoseconds.
    static Timing summarize(std::vector<qint64> nanoseconds);

private:
    void emitLine(const QString &line);

    QStringList only;
    int notes = 0;
    QFile *results = nullptr;
};

// Runs the event loop until it is idle, so that a timed run includes the
// layout and painting that a change causes in a shown view.
void settleEvents();

// Peak resident memory of this process so far, in MiB.
double peakResidentMb();
// Resident memory of this process now, in MiB (0 where unknown).
double currentResidentMb();
