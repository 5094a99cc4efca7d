// From a keystroke in the search field to the next frame on screen, with 100,000 rows: the
// track list (filter of the list logic, model, ListView of BaseViewCell rows) against a plain
// ListView over a QStringListModel of the same texts filtered by a QSortFilterProxyModel, in
// the same run. A keystroke must stay within one frame (16 ms), the very first one included.
// Both layouts in one run: the phone's column (320 x 568) and a desktop window (1280 x 800,
// the list 1060 px wide right of the side column, its rows in the wide form with the length
// and the artist beside the title), each against the plain list in a window of its size.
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

// The track list in one layout: a list logic given the rows, its texts prepared off the main
// thread, then typed into. Each layout gets a list, a logic and a window of its own, so that
// its first keystroke is that list's very first.
struct OurRun
{
    Series keys;
    std::vector<double> controllerMs; // from the field's new text to the model's new rows
    double prepMs = 0;
    double longestMainStall = 0;
};

OurRun runTrackList(const AudioVector &records, const Layout &layout, int reps)
{
    OurRun run;
    QQmlEngine engine;
    registerQmlTypes(engine);
    ListLogic logic;
    FullListTableView list(&logic);
    list.setRegionOpen(true);
    Window ours = ourWindow(engine, &list, layout);
    exposeOrDie(ours.window);
    QElapsedTimer prep;
    prep.start();
    logic.setFullList(makeAudioList(records));
    list.reloadTable();
    while (!logic.isFilterIndexCurrent()) {
        QElapsedTimer slice;
        slice.start();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        run.longestMainStall = std::max(run.longestMainStall, slice.nsecsElapsed() / 1e6);
    }
    run.prepMs = prep.nsecsElapsed() / 1e6;
    QQuickItem *field = findItem(ours.window->contentItem(), QStringLiteral("searchField"));
    QElapsedTimer split;
    QObject::connect(&list, &FullListTableView::searchTextChanged, [&] { split.start(); });
    QObject::connect(&list, &FullListTableView::reloaded,
                     [&] { run.controllerMs.push_back(split.nsecsElapsed() / 1e6); });
    run.keys = typeInto(ours.window, field, reps);
    return run;
}

// The plain list in one layout.
Series runBaseline(const AudioVector &records, const Layout &layout, int reps)
{
    // TUNEBOX_BENCH_SKIP_BASELINE=1 leaves the baseline out (for profiling the track list).
    if (qEnvironmentVariableIsSet("TUNEBOX_BENCH_SKIP_BASELINE")) {
        return Series{0, {0}};
    }
    QQmlEngine plainEngine;
    QStringListModel strings(plainTexts(records));
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(&strings);
    proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
    plainEngine.rootContext()->setContextProperty(QStringLiteral("plainModel"), &proxy);
    Window plain = plainWindow(plainEngine, layout);
    exposeOrDie(plain.window);
    return typeInto(plain.window,
                    findItem(plain.window->contentItem(), QStringLiteral("searchField")), reps);
}

double worst(const std::vector<double> &v)
{
    return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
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

    // Each layout: the plain list first, then the track list (the narrow one first, as the
    // application starts narrow).
    struct Figures
    {
        const Layout *layout;
        Series base;
        OurRun mine;
    };
    std::vector<Figures> figures;
    for (const Layout *layout : {&kNarrow, &kWide}) {
        Figures f{layout, runBaseline(records, *layout, reps), {}};
        f.mine = runTrackList(records, *layout, reps);
        figures.push_back(std::move(f));
    }

    // For comparison: a list whose user types before the texts could be prepared.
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
                "each, %d rounds)\n",
                Rows, figures.front().mine.keys.all.size(), reps);
    for (const Figures &f : figures) {
        std::printf("\n%s%s\n", f.layout->name,
                    f.layout->wide ? " (the list 1060 px wide, its rows in the wide form)" : "");
        std::printf("%-44s %10s %10s %10s\n", "keystroke to next frame (ms)", "first", "median",
                    "worst");
        std::printf("%-44s %10.2f %10.2f %10.2f\n", "track list (FullListTableView)",
                    f.mine.keys.first, median(f.mine.keys.all), worst(f.mine.keys.all));
        std::printf("%-44s %10.2f %10.2f %10.2f\n", "baseline: ListView + QSortFilterProxyModel",
                    f.base.first, median(f.base.all), worst(f.base.all));
        std::printf("  of which filter and model (first, median): %.2f, %.2f ms\n",
                    f.mine.controllerMs.empty() ? 0 : f.mine.controllerMs.front(),
                    median(f.mine.controllerMs));
        std::printf("  filter texts prepared off the main thread in %.1f ms after the rows "
                    "arrived (longest main-thread slice meanwhile: %.1f ms)\n",
                    f.mine.prepMs, f.mine.longestMainStall);
    }
    std::printf("\na keystroke before the texts are ready (the filter builds them itself): "
                "%.1f ms\n",
                unpreparedMs);
    benchsupport::printResult("keystroke to frame, 100,000 rows (median)",
                              median(figures.at(0).mine.keys.all), median(figures.at(0).base.all),
                              "ms", "ListView + QSortFilterProxyModel");
    benchsupport::printResult("keystroke to frame, 100,000 rows, wide 1280 x 800 (median)",
                              median(figures.at(1).mine.keys.all), median(figures.at(1).base.all),
                              "ms", "ListView + QSortFilterProxyModel, same window");
    return 0;
}
