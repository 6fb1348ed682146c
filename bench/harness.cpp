#include "harness.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Fixed three decimals and a dot whatever the locale: QApplication switches
// the C library to the user's locale, so printf("%f") could print a comma.
QString number(double value)
{
    return QString::number(value, 'f', 3);
}

QString quoted(const QString &text)
{
    QString escaped = text;
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    escaped.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

} // namespace

Harness::Harness(const QStringList &only)
    : only(only)
{ }

Harness::~Harness()
{
    delete results;
}

bool Harness::setResultsFile(const QString &path)
{
    auto *file = new QFile(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        delete file;
        return false;
    }
    delete results;
    results = file;
    return true;
}

bool Harness::wants(const QString &name) const
{
    return only.isEmpty() || only.contains(name);
}

Timing Harness::measure(const QString &name, const RunPlan &plan, const Step &setup,
                        const Step &body, const Step &teardown)
{
    if (!wants(name))
        return Timing();

    std::vector<qint64> times;
    times.reserve(size_t(std::max(plan.minRuns, plan.maxRuns)));
    qint64 total = 0;
    const qint64 budget = qint64(plan.budgetMs * 1e6);
    QElapsedTimer timer;
    while (int(times.size()) < plan.minRuns ||
           (int(times.size()) < plan.maxRuns && total < budget)) {
        if (setup)
            setup();
        timer.start();
        body();
        const qint64 elapsed = timer.nsecsElapsed();
        if (teardown)
            teardown();
        times.push_back(elapsed);
        total += elapsed;
    }

    return reportTimings(name, std::move(times));
}

Timing Harness::reportTimings(const QString &name, std::vector<qint64> nanoseconds)
{
    if (!wants(name))
        return Timing();
    const Timing timing = summarize(std::move(nanoseconds));
    emitLine(QStringLiteral("{\"bench\": %1, \"notes\": %2, \"median_ms\": %3, \"min_ms\": %4, "
                            "\"max_ms\": %5}")
                 .arg(quoted(name))
                 .arg(notes)
                 .arg(number(timing.medianMs), number(timing.minMs), number(timing.maxMs)));
    return timing;
}

void Harness::report(const QString &name, double value)
{
    emitLine(QStringLiteral("{\"bench\": %1, \"notes\": %2, \"value\": %3}")
                 .arg(quoted(name))
                 .arg(notes)
                 .arg(number(value)));
}

Timing Harness::summarize(std::vector<qint64> nanoseconds)
{
    Timing timing;
    timing.runs = int(nanoseconds.size());
    if (nanoseconds.empty())
        return timing;
    std::sort(nanoseconds.begin(), nanoseconds.end());
    const size_t count = nanoseconds.size();
    const double median = count % 2 == 1
        ? double(nanoseconds[count / 2])
        : (double(nanoseconds[count / 2 - 1]) + double(nanoseconds[count / 2])) / 2.0;
    timing.medianMs = median / 1e6;
    timing.minMs = double(nanoseconds.front()) / 1e6;
    timing.maxMs = double(nanoseconds.back()) / 1e6;
    return timing;
}

void Harness::emitLine(const QString &line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    // Flushed at once so that a long run can be watched, or piped through tee.
    std::fflush(stdout);
    if (results) {
        results->write(bytes);
        results->flush();
    }
}

void settleEvents()
{
    // One pass of the event loop is not enough: a view's change first runs
    // its delayed layout (a zero timer), which only then posts the update
    // request that paints the rows. So the loop runs until a pass finds
    // nothing to do; the limit only guards against a timer that never rests.
    const int limitMs = 2000;
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents, limitMs);
}

double peakResidentMb()
{
    rusage usage {};
    if (getrusage(RUSAGE_SELF, &usage) != 0)
        return 0.0;
    // Linux reports kilobytes.
    return double(usage.ru_maxrss) / 1024.0;
}

double currentResidentMb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0.0;
    // Fields: total size, then resident size, both in pages.
    const QList<QByteArray> fields = statm.readAll().split(' ');
    if (fields.size() < 2)
        return 0.0;
    return double(fields.at(1).toLongLong()) * double(sysconf(_SC_PAGESIZE)) / 1048576.0;
}
