// Opening a store of many downloads and delivering the first list (CachedAudioLogic's rows)
// against the sqlite3 command reading the same rows in the same order.
#include "offline/CachedAudioLogic.h"
#include "offline/OfflineStore.h"

#include "../support/BenchResult.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

using namespace tunebox;

namespace {
// Sorts its copy and takes the element at size / 2; with the five runs below that is index 2, the
// true middle.
double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.at(v.size() / 2);
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    qputenv("TUNEBOX_HOME", home.path().toUtf8());
    int rows = 100000;
    // Index 0 is the program itself, so only a later "--rows N" replaces the 100,000 default.
    const int at = app.arguments().indexOf(QStringLiteral("--rows"));
    if (at > 0 && at + 1 < app.arguments().size())
        rows = app.arguments().at(at + 1).toInt();
    const QString path = home.filePath(QStringLiteral("Tunebox.sqlite"));

    {
        // The store lives only in this block, so it is closed before any timing starts.
        ObjectStore store(path, OfflineStore::model());
        if (!store.open())
            return 1;
        QSqlDatabase db = store.context().database();
        QSqlQuery q(db);
        // One transaction around every insert keeps seeding fast.
        q.exec(QStringLiteral("BEGIN"));
        q.prepare(QStringLiteral("INSERT INTO CachedAudio (aid, artist, title, duration, "
                                 "album_id, owner_id) VALUES (?, ?, ?, ?, ?, ?)"));
        for (int i = 0; i < rows; ++i) {
            // With 100,000 rows, i = 1 gives 456007919; the modulus keeps every aid below
            // 456300000.
            q.addBindValue(456000000 + (i * 7919) % (rows * 3));
            q.addBindValue(QStringLiteral("Исполнитель &amp; %1").arg(i % 997));
            q.addBindValue(QStringLiteral("Track title number %1").arg(i));
            q.addBindValue(90 + i % 330);
            q.addBindValue(i % 13 - 1);
            // Four rows in five share owner 1000001; the others get a negative owner, e.g. i = 5
            // gives -10005.
            q.addBindValue(i % 5 ? 1000001 : -(10000 + i % 900));
            q.exec();
        }
        q.exec(QStringLiteral("COMMIT"));
        // Folds the write-ahead log into the database file, so both readers start from the same
        // file.
        q.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    }

    const QString select = QStringLiteral("SELECT id, aid, artist, title, duration, album_id, "
                                          "owner_id FROM CachedAudio ORDER BY aid DESC, id;");
    QList<double> cli, ours;
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer t;
        t.start();
        QProcess sqlite;
        // Output is discarded; the time covers process start, the query and the reading.
        sqlite.setStandardOutputFile(QProcess::nullDevice());
        sqlite.start(QStringLiteral("sqlite3"), {path, select});
        sqlite.waitForFinished(-1);
        cli << t.elapsed();

        t.restart();
        qsizetype delivered = 0;
        {
            // A fresh store each run, so the open is part of the timing.
            ObjectStore store(path, OfflineStore::model());
            if (!store.open())
                return 1;
            CachedAudioLogic logic(store);
            logic.setRemoteLists([] { return QVector<BaseLogicController *>{}; });
            delivered = logic.list()->size();
            // Read before the block closes, so the store's teardown is not counted.
            ours << t.elapsed();
        }
        if (delivered != rows) {
            std::fprintf(stderr, "delivered %lld rows of %d\n", qlonglong(delivered), rows);
            return 1;
        }
    }
    // A ratio above 1 means the first list was slower than sqlite3.
    std::printf("%d downloads: first list in %.0f ms (median of 5), sqlite3 reading the same "
                "rows %.0f ms; ratio %.2f\n",
                rows, median(ours), median(cli), median(ours) / median(cli));
    benchsupport::printResult(qPrintable(QStringLiteral("store open, %1 downloads").arg(rows)),
                              median(ours), median(cli), "ms", "sqlite3 reading the same rows");
    return 0;
}
