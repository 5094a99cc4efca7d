// The filter's texts on their own: built on a worker while the rows move on, and rebuilt from
// the texts at hand when the rows are reordered or a track is renamed.
#include "catalogue/FilterIndex.h"

#include "platform/LaunchWork.h"

#include <QtTest>

using namespace tunebox;

namespace {

AudioPtr track(int aid, const QString &artist, const QString &title)
{
    return std::make_shared<Audio>(aid, 1, artist, title, 60);
}

} // namespace

class FilterIndexTest : public QObject
{
    Q_OBJECT

private slots:
    // A build held by the launch is outrun by new rows, whose own build waits for it: once the
    // launch is over the first build is dropped and the texts of the newest rows are current.
    void rowsReplacedDuringABuildGetTheirOwnTexts()
    {
        const AudioVector first = {track(1, QStringLiteral("Alpha"), QStringLiteral("One")),
                                   track(2, QStringLiteral("Beta"), QStringLiteral("Two"))};
        AudioVector second = first;
        second.append(track(3, QStringLiteral("Alphabet"), QStringLiteral("Three")));
        AudioList rows = makeAudioList(first);
        FilterIndex index([&rows] { return rows; });

        LaunchWork::beginLaunch();
        index.prepare();
        rows = makeAudioList(second);
        index.prepare(); // the first build is not in yet
        QVERIFY(!index.isCurrent());
        LaunchWork::finishLaunch();
        QTRY_VERIFY(index.isCurrent());
        QCOMPARE(index.matchingRows(rows, QStringLiteral("ALPH")), (QVector<qint32>{0, 2}));
    }

    // New rows take over the texts of the records they share with the rows before; a renamed
    // record's text is read again, wherever it moved.
    void reorderedRowsKeepTextsButNotARenamedOne()
    {
        const AudioPtr a = track(1, QStringLiteral("Silver"), QStringLiteral("Rain"));
        const AudioPtr b = track(2, QStringLiteral("Golden"), QStringLiteral("Sun"));
        const AudioPtr c = track(3, QStringLiteral("Copper"), QStringLiteral("Wind"));
        AudioList rows = makeAudioList({a, b, c});
        FilterIndex index([&rows] { return rows; });
        index.prepare();
        QTRY_VERIFY(index.isCurrent());
        QCOMPARE(index.matchingRows(rows, QStringLiteral("sun")), (QVector<qint32>{1}));

        b->setTitle(QStringLiteral("Moon"));
        QVERIFY(!index.isCurrent());
        rows = makeAudioList({c, b, a, track(4, QStringLiteral("Iron"), QStringLiteral("Sun"))});
        QCOMPARE(index.matchingRows(rows, QStringLiteral("moon")), (QVector<qint32>{1}));
        QCOMPARE(index.matchingRows(rows, QStringLiteral("sun")), (QVector<qint32>{3}));
        QCOMPARE(index.matchingRows(rows, QStringLiteral("silver")), (QVector<qint32>{2}));
        QVERIFY(index.isCurrent());
    }
};

QTEST_GUILESS_MAIN(FilterIndexTest)
#include "tst_filter_index.moc"
