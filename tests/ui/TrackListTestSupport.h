// Shared by the track list tests: a session against the demo server, list logics with rows
// made here, and a main screen that records what the list asks of it.
#pragma once

#include "catalogue/AudioLogic.h"
#include "catalogue/BaseLogicController.h"
#include "offline/CachedAudioLogic.h"
#include "platform/Config.h"
#include "platform/OperationQueue.h"
#include "session/UserLogic.h"
#include "ui/FullListController.h"

#include "DemoServerFixture.h"

#include <QtTest>

namespace tunebox::test {

// Points the configuration at the demo server and signs its user in.
inline void signInTo(DemoServerFixture &demo)
{
    Config c = Config::current();
    c.apiBase = demo.baseUrl();
    Config::setCurrent(c);
    const demo::DemoSession s = demo.grantSession();
    UserLogic::instance().createUserWithToken(s.access_token, s.secret, s.user_id);
}

// A list that is not paged (like the downloads): rows set by the test, the base's filter.
class PlainListLogic : public BaseLogicController
{
public:
    bool search(const QString &text) override { return search(text, fullList()); }
    using BaseLogicController::search;

protected:
    AudioList composeList() const override { return filteredList(); }
};

// A remote list (an AudioLogic) whose rows the test sets, counting the pages asked for.
class PagedListLogic : public AudioLogic
{
public:
    PagedListLogic()
        : AudioLogic(std::make_shared<OperationQueue>(1), QStringLiteral("audio.get"), false)
    {}
    void loadMore() override { ++loadMoreCalls; }
    int loadMoreCalls = 0;
};

inline AudioVector makeTracks(int n, int firstAid = 1,
                              const QString &artist = QStringLiteral("Artist"))
{
    AudioVector rows;
    for (int i = 0; i < n; ++i) {
        rows << std::make_shared<Audio>(firstAid + i, 1000001, artist + QString::number(i),
                                        QStringLiteral("Title %1").arg(i), 120);
    }
    return rows;
}

// The main screen as the list sees it: records the tracks it is asked to play and the album
// chooser requests.
class RecordingMainController : public FullListController
{
public:
    void tableDidPlay(const AudioPtr &audio) override { played << audio; }
    void toAlbums(std::function<void(int)> handler) override { albumRequests << handler; }
    QList<AudioPtr> played;
    QList<std::function<void(int)>> albumRequests;
};

// Waits until the own list has its first page from the demo server.
inline bool loadOwnList()
{
    AudioLogic &own = AudioLogic::instance();
    if (own.fullList()->isEmpty()) {
        bool done = false;
        own.firstRequest([&done] { done = true; });
        if (!QTest::qWaitFor([&] { return done; }, 15000)) {
            return false;
        }
    }
    return !own.fullList()->isEmpty();
}

} // namespace tunebox::test
