// From a keystroke in the search field to the next frame on screen, with 100,000 rows: the
// track list (filter of the list logic, model, ListView of BaseViewCell rows) against a plain
// ListView over a QStringListModel of the same texts filtered by a QSortFilterProxyModel, in
// the same run. A keystroke must stay within one frame (16 ms), the very first one included.
//
// Run by hand: ./build/bench/ui/bench_list_keystroke   (QT_QPA_PLATFORM=offscreen by default)
#include "../support/BenchResult.h"
#include "BenchRows.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QtTest>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace bench;

namespace {

const int Rows = 100000;

// One keystroke: the key event goes to the focused field; the time runs until the window has
// swapped the frame that shows its result.
double keystrokeToFrame(QQuickWindow *window, const std::function<void()> &press)
{
    bool swapped = false;
    QElapsedTimer t;
    const auto c = QObject::connect(
        window, &QQuickWindow::frameSwapped, window, [&] { swapped = true; }, Qt::DirectConnection);
    t.start();
    press();
    window->update(); // a frame comes even when nothing changed on screen
    while (!swapped) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    const double ms = t.nsecsElapsed() / 1e6;
    QObject::disconnect(c);
    return ms;
}

void settle(QQuickWindow *window)
{
    for (int i = 0; i < 3; ++i) {
        keystrokeToFrame(window, [] {});
    }
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct Series
{
    double first = 0;
    std::vector<double> all;
};

// Types "rivers", deletes it, types "ночь", deletes it; `reps` times; the first keystroke of
// the first round is the very first keystroke of the list.
Series typeInto(QQuickWindow *window, QQuickItem *field, int reps)
{
    Series s;
    field->forceActiveFocus();
    settle(window);
    for (int r = 0; r < reps; ++r) {
        for (const QString word : {QStringLiteral("rivers"), QString::fromUtf8("ночь")}) {
            for (const QChar c : word) {
                const double ms = keystrokeToFrame(window, [&] {
                    QTest::sendKeyEvent(QTest::Click, window, Qt::Key_unknown, QString(c),
                                        Qt::NoModifier);
                });
                if (s.all.empty()) {
                    s.first = ms;
                }
                s.all.push_back(ms);
            }
            for (qsizetype i = 0; i < word.size(); ++i) {
                s.all.push_back(
                    keystrokeToFrame(window, [&] { QTest::keyClick(window, Qt::Key_Backspace); }));
            }
        }
    }
    return s;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    qputenv("QSG_RENDER_LOOP", "basic"); // frames on this thread: one clock for both lists
    QGuiApplication app(argc, argv);
    const int reps = 5;
    const AudioVector records = makeRecords(Rows);

    // Baseline: the plain list.
    QQmlEngine plainEngine;
    QStringListModel strings(plainTexts(records));
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(&strings);
    proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
    plainEngine.rootContext()->setContextProperty(QStringLiteral("plainModel"), &proxy);
    Window plain = plainWindow(plainEngine);
    exposeOrDie(plain.window);
    // TUNEBOX_BENCH_SKIP_BASELINE=1 leaves the baseline out (for profiling the track list).
    const Series base =
        qEnvironmentVariableIsSet("TUNEBOX_BENCH_SKIP_BASELINE")
            ? Series{0, {0}}
            : typeInto(plain.window,
                       findItem(plain.window->contentItem(), QStringLiteral("searchField")), reps);
    plain.root.reset();

    // The track list. The rows arrive; their texts are prepared off the main thread meanwhile.
    QQmlEngine engine;
    registerQmlTypes(engine);
    ListLogic logic;
    FullListTableView list(&logic);
    list.setRegionOpen(true);
    Window ours = ourWindow(engine, &list);
    exposeOrDie(ours.window);
    QElapsedTimer prep;
    prep.start();
    logic.setFullList(makeAudioList(records));
    list.reloadTable();
    double longestMainStall = 0;
    while (!logic.isFilterIndexCurrent()) {
        QElapsedTimer slice;
        slice.start();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        longestMainStall = std::max(longestMainStall, slice.nsecsElapsed() / 1e6);
    }
    const double prepMs = prep.nsecsElapsed() / 1e6;
    QQuickItem *field = findItem(ours.window->contentItem(), QStringLiteral("searchField"));
    // Where a keystroke's time goes: from the field's new text to the model's new rows.
    QElapsedTimer split;
    std::vector<double> controllerMs;
    QObject::connect(&list, &FullListTableView::searchTextChanged, [&] { split.start(); });
    QObject::connect(&list, &FullListTableView::reloaded,
                     [&] { controllerMs.push_back(split.nsecsElapsed() / 1e6); });
    const Series mine = typeInto(ours.window, field, reps);

    // For comparison: a second list whose user types before the texts could be prepared.
    ListLogic early;
    FullListTableView earlyList(&early);
    earlyList.setSearchText(QString());
    AudioVector fresh = makeRecords(Rows);
    early.setFullList(makeAudioList(fresh));
    earlyList.reloadTable();
    QElapsedTimer t;
    t.start();
    earlyList.setSearchText(QStringLiteral("r"));
    const double unpreparedMs = t.nsecsElapsed() / 1e6;

    std::printf("rows: %d, keystrokes per list: %zu (typing \"rivers\" and \"ночь\", deleting "
                "each, %d rounds)\n\n",
                Rows, mine.all.size(), reps);
    std::printf("%-44s %10s %10s %10s\n", "keystroke to next frame (ms)", "first", "median",
                "worst");
    std::printf("%-44s %10.2f %10.2f %10.2f\n", "track list (FullListTableView)", mine.first,
                median(mine.all), *std::max_element(mine.all.begin(), mine.all.end()));
    std::printf("%-44s %10.2f %10.2f %10.2f\n", "baseline: ListView + QSortFilterProxyModel",
                base.first, median(base.all), *std::max_element(base.all.begin(), base.all.end()));
    std::printf("  of which filter and model (first, median): %.2f, %.2f ms\n",
                controllerMs.empty() ? 0 : controllerMs.front(), median(controllerMs));
    std::printf("\nfilter texts prepared off the main thread in %.1f ms after the rows arrived "
                "(longest main-thread slice meanwhile: %.1f ms)\n",
                prepMs, longestMainStall);
    std::printf("a keystroke before they are ready (the filter builds them itself): %.1f ms\n",
                unpreparedMs);
    benchsupport::printResult("keystroke to frame, 100,000 rows (median)", median(mine.all),
                              median(base.all), "ms", "ListView + QSortFilterProxyModel");
    return 0;
}
