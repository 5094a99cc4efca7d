// Playing while the network is away: a tap on a track that is not downloaded starts nothing and
// notes on its row, for a moment, that it needs the network; next, previous and the end of a
// track go only to downloaded rows. The main screen, its list drawn offscreen, the real engine
// and store, the demo server dropping every connection; back online the order is as before.

#include "PlaybackTestSupport.h"

#include "DemoServerFixture.h"
#include "QuickItems.h"

#include "api/Connectivity.h"
#include "catalogue/AudioLogic.h"
#include "offline/AlbumsLogic.h"
#include "offline/CachedAudioLogic.h"
#include "offline/SaveQueue.h"
#include "offline/TrackFiles.h"
#include "platform/Config.h"
#include "platform/Preferences.h"
#include "playback/AudioPlayer.h"
#include "playback/MediaPlayer.h"
#include "session/UserLogic.h"
#include "ui/FullListTableView.h"
#include "ui/MainViewController.h"
#include "ui/PlayerView.h"
#include "ui/QmlRegistration.h"
#include "ui/TrackListModel.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace tunebox;

class OfflinePlayTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;
    QString m_shots;
    std::unique_ptr<DemoServerFixture> m_demo;
    std::unique_ptr<MainViewController> m_screen;
    QQmlEngine *m_engine = nullptr;
    std::unique_ptr<QObject> m_root;
    QQuickWindow *m_window = nullptr;
    // Rows of the own list with a downloaded copy: a short one (it ends by itself) and a long.
    static constexpr int ShortRow = 1;
    static constexpr int LongRow = 4;

    Connectivity &connectivity() { return Connectivity::instance(); }
    FullListTableView *list() const { return m_screen->fullList(); }
    AudioPtr rowAudio(int row) const { return list()->findAudioByRow(row); }
    int rowCount() const { return list()->count(); }

    // The engine holds the downloaded file of the row's track.
    bool landed(int row) const
    {
        const AudioPtr audio = rowAudio(row);
        const MediaPlayerItemPtr item = m_screen->player()->player()->currentItem();
        return audio && item &&
               item->asset()->url() ==
                   QUrl::fromLocalFile(trackFilePath(audio->owner_id(), audio->aid())) &&
               m_screen->player()->audio() == audio;
    }
    // The row's track plays from its file: engine, panel and selection agree.
    void checkPlaying(int row)
    {
        QTRY_VERIFY_WITH_TIMEOUT(landed(row), 10000);
        QTRY_VERIFY(m_screen->player()->isPlay());
        QCOMPARE(m_screen->playerView()->currentAudio(), rowAudio(row));
        QCOMPARE(list()->selectedRow(), row);
        QVERIFY(m_screen->playerView()->isShowed());
    }
    void play(int row)
    {
        list()->didSelectRow(row);
        checkPlaying(row);
    }
    int resolutions() { return int(m_demo->apiCalls(QStringLiteral("audio.getById")).size()); }
    void goOffline()
    {
        m_demo->setFaults({.dropCount = -1});
        if (!connectivity().isOnline()) {
            return;
        }
        auto done = std::make_shared<bool>(false);
        AudioLogic::instance().firstRequest([done] { *done = true; });
        QTRY_VERIFY_WITH_TIMEOUT(*done, 15000);
        QTRY_VERIFY(!connectivity().isOnline());
    }
    void goOnline()
    {
        m_demo->resetFaults();
        connectivity().retryNow();
        QTRY_VERIFY_WITH_TIMEOUT(connectivity().isOnline(), 10000);
        // The lists are asked for again once back online; a first request of ours runs after
        // that one on the same queue.
        auto done = std::make_shared<bool>(false);
        AudioLogic::instance().firstRequest([done] { *done = true; });
        QTRY_VERIFY_WITH_TIMEOUT(*done, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(rowCount() > LongRow + 2, 10000);
        QTRY_VERIFY(list()->model()->audioAt(LongRow) == rowAudio(LongRow));
        QTRY_COMPARE(rowAudio(LongRow)->state(), AudioState::Saved);
    }
    QQuickItem *rowItem(int row) const
    {
        return testsupport::findItem(m_window->contentItem(),
                                     QStringLiteral("trackRow%1").arg(row));
    }
    QString detailOf(int row) const
    {
        QQuickItem *item = rowItem(row);
        QQuickItem *line =
            item ? testsupport::findItem(item, QStringLiteral("detailLine")) : nullptr;
        return line ? line->property("text").toString() : QStringLiteral("<no row>");
    }
    QString accessibleName(int row) const
    {
        QQuickItem *item = rowItem(row);
        if (!item) {
            return {};
        }
        QQmlExpression name(qmlContext(item), item, QStringLiteral("Accessible.name"));
        return name.evaluate().toString();
    }
    // A downloaded copy of the track: a real mp3 file of the given length and its entity.
    void storeDownload(const AudioPtr &audio, double seconds)
    {
        QVERIFY(testsupport::makeMp3(trackFilePath(audio->owner_id(), audio->aid()), seconds));
        QVERIFY(CachedAudioLogic::instance().createCachedFromAudio(audio));
        QTRY_VERIFY(CachedAudioLogic::instance().findAudio(audio->aid(), audio->owner_id()));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        qputenv("TUNEBOX_HOME", m_home.path().toUtf8());
        m_shots = qEnvironmentVariable("TUNEBOX_SHOTS", QStringLiteral("/tmp/shots-offline-play"));
        QDir().mkpath(m_shots);
        m_demo = std::make_unique<DemoServerFixture>();
        QVERIFY(m_demo->isRunning());
        Config config = Config::defaults();
        config.apiBase = m_demo->baseUrl();
        config.oauthBase = m_demo->baseUrl();
        Config::setCurrent(config);
        const demo::DemoSession session = m_demo->server().grantSession();
        UserLogic::instance().createUserWithToken(session.access_token, session.secret,
                                                  session.user_id);
        UserLogic::instance().currentUser().setBool(QStringLiteral("repeat"), false);
        CachedAudioLogic::instance();
        AlbumsLogic::instance();

        m_screen = std::make_unique<MainViewController>();
        m_screen->menuDidSelectItem(MainViewController::SectionAll);
        QTRY_VERIFY_WITH_TIMEOUT(rowCount() > LongRow + 2, 15000);
        storeDownload(rowAudio(ShortRow), 1.5);
        storeDownload(rowAudio(LongRow), 20.0);
        QTRY_COMPARE(rowAudio(ShortRow)->state(), AudioState::Saved);
        QTRY_COMPARE(rowAudio(LongRow)->state(), AudioState::Saved);

        m_engine = new QQmlEngine(this);
        registerQmlTypes(*m_engine);
        installTranslations();
        QString error;
        m_root = testsupport::makeTrackListWindow(*m_engine, &error);
        QVERIFY2(m_root, qPrintable(error));
        m_window = qobject_cast<QQuickWindow *>(m_root.get());
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        m_root->property("view").value<QObject *>()->setProperty(
            "controller", QVariant::fromValue<QObject *>(list()));
        QTRY_VERIFY(rowItem(LongRow + 1));
    }

    void init()
    {
        m_screen->stop(); // each case starts with nothing loaded
        list()->clearSearch();
        list()->reloadTable();
        QTRY_COMPARE(rowAudio(ShortRow)->state(), AudioState::Saved);
        QTRY_COMPARE(rowAudio(LongRow)->state(), AudioState::Saved);
    }

    // A tap on a track that is not downloaded, offline: nothing starts, nothing is asked of
    // the network or queued, the playing track and its selection stay; the tapped row says for
    // a moment that it needs the network, then shows its artist again.
    void aTapOfflineOnATrackNotDownloaded()
    {
        UserLogic::instance().currentUser().setBool(QStringLiteral("autosave"), true);
        play(LongRow);
        goOffline();
        const int tapped = LongRow + 1;
        const AudioPtr audio = rowAudio(tapped);
        QCOMPARE(audio->state(), AudioState::None);
        const QString artist = detailOf(tapped);
        QVERIFY(artist != qtTrId("NEEDS_NETWORK"));
        m_demo->clearRequestLog();

        list()->didSelectRow(tapped);
        QCOMPARE(detailOf(tapped), qtTrId("NEEDS_NETWORK"));
        QVERIFY(accessibleName(tapped).endsWith(QStringLiteral(", ") + qtTrId("NEEDS_NETWORK")));
        QVERIFY(m_window->grabWindow().save(m_shots + QStringLiteral("/needs-network-320.png")));
        // Nothing else changed.
        QCOMPARE(list()->selectedRow(), LongRow);
        QCOMPARE(m_screen->playerView()->currentAudio(), rowAudio(LongRow));
        QVERIFY(landed(LongRow));
        QVERIFY(m_screen->player()->isPlay());
        QVERIFY(!AudioLogic::instance().isDeferredResolutionPending());
        QVERIFY(!SaveQueue::instance().isset(*audio));
        QCOMPARE(audio->state(), AudioState::None);
        // The note goes by itself; no address was asked for meanwhile.
        QTRY_COMPARE_WITH_TIMEOUT(detailOf(tapped), artist, TrackListModel::NoteMs + 2000);
        QCOMPARE(resolutions(), 0);
        QVERIFY(landed(LongRow));
        QCOMPARE(list()->selectedRow(), LongRow);
        UserLogic::instance().currentUser().setBool(QStringLiteral("autosave"), false);
    }

    // Offline, next and previous from a downloaded row go to the next downloaded row in their
    // direction, wrapping; the rows between are skipped.
    void nextAndPreviousSkipRowsNotDownloaded_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<QString>("request");
        QTest::addColumn<int>("to");
        QTest::newRow("next skips the rows between") << ShortRow << "next" << LongRow;
        QTest::newRow("next wraps past the end") << LongRow << "next" << ShortRow;
        QTest::newRow("previous skips the rows between") << LongRow << "prev" << ShortRow;
        QTest::newRow("previous wraps past the start") << ShortRow << "prev" << LongRow;
    }

    void nextAndPreviousSkipRowsNotDownloaded()
    {
        QFETCH(int, from);
        QFETCH(QString, request);
        QFETCH(int, to);
        goOffline();
        if (from == ShortRow) {
            // The short track would end by itself; paused it stays where it is.
            list()->didSelectRow(from);
            QTRY_VERIFY_WITH_TIMEOUT(landed(from), 10000);
            QTRY_VERIFY(m_screen->player()->player()->isAudioFlowing());
            m_screen->player()->pause();
        } else {
            play(from);
        }
        m_demo->clearRequestLog();
        if (request == QLatin1String("next")) {
            m_screen->needAudioToPlay(true);
        } else {
            m_screen->needPrevToPlay(true);
        }
        checkPlaying(to);
        QCOMPARE(resolutions(), 0);
    }

    // Offline, the end of a track leads to the next downloaded row.
    void theEndOfATrackSkipsRowsNotDownloaded()
    {
        goOffline();
        list()->didSelectRow(ShortRow); // 1.5 s long
        QTRY_VERIFY_WITH_TIMEOUT(landed(ShortRow), 10000);
        checkPlaying(LongRow);
    }

    // Offline, with no downloaded row among those shown, next stops as the stop button does.
    void noDownloadedRowStops()
    {
        play(LongRow);
        goOffline();
        const AudioPtr hidden = rowAudio(LongRow + 1);
        list()->setSearchText(hidden->title());
        QTRY_VERIFY(rowCount() > 0);
        for (int row = 0; row < rowCount(); ++row) {
            QVERIFY(rowAudio(row)->state() != AudioState::Saved);
        }
        m_screen->needAudioToPlay(true);
        QTRY_VERIFY(!m_screen->playerView()->isShowed());
        QVERIFY(!m_screen->player()->player()->currentItem());
        QVERIFY(!m_screen->player()->isPlay());
        QVERIFY(!m_screen->playerView()->currentAudio());
        QCOMPARE(list()->selectedRow(), -1);
    }

    // Online the order is as always: next goes to the row after, downloaded or not.
    void onlineNextGoesToTheRowAfter()
    {
        goOnline();
        play(LongRow);
        m_demo->clearRequestLog();
        m_screen->needAudioToPlay(true);
        const AudioPtr after = rowAudio(LongRow + 1);
        QTRY_VERIFY_WITH_TIMEOUT(m_screen->player()->audio() == after, 10000);
        QCOMPARE(list()->selectedRow(), LongRow + 1);
        QVERIFY(resolutions() > 0);
    }

    void cleanupTestCase()
    {
        m_root.reset();
        m_screen.reset();
        m_demo->resetFaults();
    }
};

QTEST_MAIN(OfflinePlayTest)
#include "tst_offline_play.moc"
