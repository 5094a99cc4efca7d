// Times the list logics' local filter (BaseLogicController::search with a full list) over
// 100,000 track records, keystroke by keystroke, and a plain case-insensitive scan of the same
// artist and title strings in the same run. A keystroke must stay within one frame (16 ms).
#include "../support/BenchRecords.h"
#include "../support/BenchResult.h"
#include "catalogue/BaseLogicController.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QStringList>

#include <algorithm>
#include <cstdio>

using namespace tunebox;

namespace {

class FilterLogic : public BaseLogicController
{
protected:
    AudioList composeList() const override { return filteredList(); }
};

using bench::makeRecords;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int n = 100000;
    const int reps = 15;
    const AudioList full = makeAudioList(makeRecords(n));

    // The baseline reads the very same strings, as the records hold them.
    QStringList artists;
    QStringList titles;
    for (const AudioPtr &a : *full) {
        artists << a->artist();
        titles << a->title();
    }

    // A user typing "rivers", then "ночь", then clearing the field.
    const QStringList keystrokes = {QStringLiteral("r"),
                                    QStringLiteral("ri"),
                                    QStringLiteral("riv"),
                                    QStringLiteral("rive"),
                                    QStringLiteral("river"),
                                    QStringLiteral("rivers"),
                                    QString::fromUtf8("н"),
                                    QString::fromUtf8("но"),
                                    QString::fromUtf8("ноч"),
                                    QString::fromUtf8("ночь"),
                                    QString()};

    FilterLogic logic;
    logic.setFullList(full);

    QElapsedTimer t;
    t.start();
    logic.search(QStringLiteral("x"), full); // the first filter over fresh records
    const double coldMs = t.nsecsElapsed() / 1e6;
    logic.search(QString(), full);

    std::printf("records: %d, repetitions per keystroke: %d\n", n, reps);
    std::printf("first filter over fresh records (folds every text once): %.2f ms\n\n", coldMs);
    std::printf("%-10s %8s %12s %12s\n", "keystroke", "rows", "filter ms", "scan ms");
    double worstFilter = 0;
    double worstScan = 0;
    for (const QString &text : keystrokes) {
        std::vector<double> filterMs;
        std::vector<double> scanMs;
        qsizetype rows = 0;
        qsizetype scanned = 0;
        for (int r = 0; r < reps; ++r) {
            logic.search(QStringLiteral("zzz"), full); // start each run from another filter
            t.restart();
            logic.search(text, full);
            filterMs.push_back(t.nsecsElapsed() / 1e6);
            rows = logic.list()->size();

            t.restart();
            QVector<int> kept;
            if (!text.isEmpty()) {
                for (qsizetype i = 0; i < artists.size(); ++i) {
                    if (artists.at(i).contains(text, Qt::CaseInsensitive) ||
                        titles.at(i).contains(text, Qt::CaseInsensitive)) {
                        kept << int(i);
                    }
                }
            }
            scanMs.push_back(t.nsecsElapsed() / 1e6);
            scanned = kept.size();
        }
        const double f = median(filterMs);
        const double s = median(scanMs);
        worstFilter = std::max(worstFilter, f);
        worstScan = std::max(worstScan, s);
        std::printf("%-10s %8lld %12.2f %12.2f   (scan kept %lld)\n",
                    text.isEmpty() ? "(cleared)" : qPrintable(text), qlonglong(rows), f, s,
                    qlonglong(scanned));
    }
    std::printf("\nworst keystroke: filter %.2f ms, plain scan %.2f ms (frame: 16 ms)\n",
                worstFilter, worstScan);
    benchsupport::printResult("filter keystroke, 100,000 records (worst)", worstFilter, worstScan,
                              "ms", "a plain QString::contains scan");
    return 0;
}
