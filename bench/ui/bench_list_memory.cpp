// The resident size that 100,000 rows cost once loaded and shown: the process with its list
// window on screen and no rows, then with the rows (and, for the track list, its filter texts
// ready), against the same for a plain ListView over a QStringListModel of the same texts
// behind a QSortFilterProxyModel. Each list is measured in a child process of its own.
//
// Run by hand: ./build/bench/ui/bench_list_memory
#include "BenchRows.h"

#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QtTest>

#include <cstdio>
#include <malloc.h>

using namespace bench;

namespace {

const int Rows = 100000;

double residentMiB()
{
    malloc_trim(0); // what the allocator keeps but no longer uses is not the list's
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').at(0).toDouble() / 1024.0;
        }
    }
    return -1;
}

void render(QQuickWindow *window)
{
    for (int i = 0; i < 5; ++i) {
        window->update();
        QTest::qWait(20);
    }
}

// Prints "<rss without rows> <rss with rows>" in MiB.
int measure(const QString &which)
{
    double empty = 0;
    double loaded = 0;
    if (which == QLatin1String("ours")) {
        QQmlEngine engine;
        registerQmlTypes(engine);
        ListLogic logic;
        FullListTableView list(&logic);
        list.setRegionOpen(true);
        Window w = ourWindow(engine, &list);
        exposeOrDie(w.window);
        render(w.window);
        empty = residentMiB();
        logic.setFullList(makeAudioList(makeRecords(Rows)));
        list.reloadTable();
        while (!logic.isFilterIndexCurrent()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        render(w.window);
        loaded = residentMiB();
    } else {
        QQmlEngine engine;
        QStringListModel strings;
        QSortFilterProxyModel proxy;
        proxy.setSourceModel(&strings);
        proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
        engine.rootContext()->setContextProperty(QStringLiteral("plainModel"), &proxy);
        Window w = plainWindow(engine);
        exposeOrDie(w.window);
        render(w.window);
        empty = residentMiB();
        // The same records are made (the texts come from them), then only the strings kept.
        strings.setStringList(plainTexts(makeRecords(Rows)));
        render(w.window);
        loaded = residentMiB();
    }
    std::printf("%.2f %.2f\n", empty, loaded);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    if (argc > 1) {
        return measure(QString::fromLocal8Bit(argv[1]));
    }
    std::printf("resident size (MiB), %d rows loaded and shown, each list in its own process\n\n",
                Rows);
    std::printf("%-44s %10s %10s %10s\n", "", "no rows", "rows", "cost");
    for (const auto &[which, label] :
         {std::pair{QStringLiteral("ours"), "track list (FullListTableView)"},
          std::pair{QStringLiteral("plain"), "baseline: ListView + QStringListModel"}}) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {which});
        child.waitForFinished(120000);
        const QList<QByteArray> v = child.readAllStandardOutput().trimmed().split(' ');
        if (v.size() != 2) {
            std::printf("%-44s failed: %s\n", label, child.readAllStandardError().constData());
            continue;
        }
        std::printf("%-44s %10.1f %10.1f %10.1f\n", label, v[0].toDouble(), v[1].toDouble(),
                    v[1].toDouble() - v[0].toDouble());
    }
    std::printf("\ngoal: the track list's cost under 64 MiB\n");
    return 0;
}
