/*
 * Tracks whether the network answers and retries while it does not. Any request reports its
 * outcome through noteResult from any thread, and onMain moves the change onto the main thread.
 * Going offline installs the platform hint the first time it is needed and arms a main-loop timer.
 * When the timer fires, probe sends the light request; probeDone either lengthens the wait and
 * rearms the timer, or brings the application online, which cancels the timer and clears the wait.
 * A hint's connectionUp and retryNow both start a try at once.
 */
#include "api/Connectivity.h"

#include "api/APIData.h"
#include "api/APIRequest.h"
#include "platform/Dispatch.h"
#include "platform/MainLoopTimer.h"
#include "session/UserLogic.h"

#include <QCoreApplication>
#include <QNetworkInformation>
#include <QNetworkReply>
#include <QtDebug>
#include <QThread>

namespace tunebox {

namespace {

// Follows the desktop's reachability: a change to anything but "disconnected" may mean that a
// connection came up.
class PlatformNetworkHint : public NetworkHint
{
public:
    PlatformNetworkHint()
    {
        // Without a reachability backend no connectionUp is ever emitted, and tries come only from
        // the timer.
        if (!QNetworkInformation::loadBackendByFeatures(
                QNetworkInformation::Feature::Reachability)) {
            qInfo("Connectivity: the desktop tells nothing about the network; tries follow "
                  "their back-off");
            return;
        }
        if (QNetworkInformation *info = QNetworkInformation::instance()) {
            connect(info, &QNetworkInformation::reachabilityChanged, this,
                    [this](QNetworkInformation::Reachability reachability) {
                        // Unknown is treated like Disconnected: only a known reachable state is
                        // passed on as a hint.
                        if (reachability != QNetworkInformation::Reachability::Disconnected &&
                            reachability != QNetworkInformation::Reachability::Unknown) {
                            emit connectionUp();
                        }
                    });
        }
    }
};

void defaultProbe(std::function<void(const UrlResponse &, const UrlError &)> done)
{
    // The probe asks for one of the user's own tracks (count 1, offset 0). It goes through
    // APIRequest, so its outcome also reaches noteResult. Without a session it fails with
    // NoSessionError, which is no connection failure, so probeDone brings the application online.
    auto data =
        std::make_shared<APIData>(ApiMethod::AudioGet, UserLogic::instance().currentUser(),
                                  ApiParams{{QStringLiteral("uid"), UserLogic::instance().uid()},
                                            {QStringLiteral("count"), 1},
                                            {QStringLiteral("offset"), 0}});
    APIRequest::executeRequestWithData(
        data, [done = std::move(done)](const UrlResponse &response, const QByteArray &,
                                       const UrlError &error) { done(response, error); });
}

void onMain(std::function<void()> fn)
{
    const QCoreApplication *app = QCoreApplication::instance();
    // With no application object, or when already on the main thread, the change runs inline;
    // otherwise it is posted there.
    if (!app || QThread::currentThread() == app->thread()) {
        fn();
    } else {
        postToMain(std::move(fn));
    }
}

} // namespace

Connectivity &Connectivity::instance()
{
    // Made once. If the first call comes from another thread, the object is moved to the
    // application's thread so that its timer callbacks and connections run on the main thread.
    static Connectivity *connectivity = [] {
        auto *c = new Connectivity;
        if (QCoreApplication *app = QCoreApplication::instance();
            app && QThread::currentThread() != app->thread()) {
            c->moveToThread(app->thread());
        }
        return c;
    }();
    return *connectivity;
}

Connectivity::Connectivity() : m_probe(defaultProbe) {}

bool Connectivity::isConnectionFailure(const UrlResponse &response, const UrlError &error)
{
    // Any HTTP status counts as an answer even when an error came with it, and so does no error at
    // all.
    if (!error.isError() || response.statusCode != 0) {
        return false; // an answer came, whole or not
    }
    switch (error.code) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError: // before any byte: no status
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError: // the transfer time-out aborts the request
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
        return true;
    default:
        return false;
    }
}

int Connectivity::nextRetryMs(int currentMs)
{
    if (currentMs <= 0) {
        return FirstRetryMs;
    }
    // A worked trace: 0 gives 2000, then 4000, 8000, 16000 and 32000; 32000 is at least
    // MaxRetryMs/2, so the next step is 60000, and it stays at 60000 from then on.
    return currentMs >= MaxRetryMs / 2 ? MaxRetryMs : currentMs * 2;
}

void Connectivity::noteResult(const UrlResponse &response, const UrlError &error)
{
    if (isConnectionFailure(response, error)) {
        onMain([this] { setOnline(false); });
    } else if (!error.isError() || response.statusCode != 0) {
        onMain([this] { setOnline(true); });
    }
}

void Connectivity::setOnline(bool online)
{
    // A repeated report of the same state changes nothing and emits no signal.
    if (m_online.load() == online) {
        return;
    }
    m_online = online;
    if (online) {
        qInfo("Connectivity: the network answers again");
        m_delayMs = 0;
        if (m_timer) {
            m_timer->cancel();
            m_timer.reset();
        }
    } else {
        qInfo("Connectivity: offline; the network is tried again in %d s", FirstRetryMs / 1000);
        // The platform hint is created only on the first switch to offline, and only if no hint
        // was installed before.
        if (!m_hint) {
            setNetworkHint(new PlatformNetworkHint);
        }
        m_delayMs = FirstRetryMs;
        scheduleProbe();
    }
    emit onlineChanged(online);
}

void Connectivity::scheduleProbe()
{
    // The previous timer is cancelled before being replaced, so at most one try is pending at a
    // time.
    if (m_timer) {
        m_timer->cancel();
    }
    m_timer =
        MainLoopTimer::schedule(std::chrono::milliseconds(m_delayMs), false, [this] { probe(); });
}

void Connectivity::retryNow()
{
    if (!isOnline()) {
        probe();
    }
}

void Connectivity::probe()
{
    // No overlapping tries: nothing happens while online or while a try is on its way. The pending
    // timer is dropped so that it cannot start a second try after an early one begun by retryNow
    // or a hint.
    if (isOnline() || m_probing) {
        return;
    }
    if (m_timer) {
        m_timer->cancel();
        m_timer.reset();
    }
    m_probing = true;
    m_probe([this](const UrlResponse &response, const UrlError &error) {
        // The probe may call back on any thread; probeDone itself always runs on the main thread.
        onMain([this, response, error] { probeDone(response, error); });
    });
}

void Connectivity::probeDone(const UrlResponse &response, const UrlError &error)
{
    m_probing = false;
    if (isConnectionFailure(response, error)) {
        setOnline(false);
        // The state is checked again because another request's answer may have brought the
        // application online while this try was out; in that case no further try is scheduled.
        if (!isOnline()) {
            m_delayMs = nextRetryMs(m_delayMs);
            qInfo("Connectivity: still offline; next try in %d s", m_delayMs / 1000);
            scheduleProbe();
        }
        return;
    }
    // An answer, or no request at all (signed out): there is nothing to wait for.
    setOnline(true);
}

void Connectivity::setNetworkHint(NetworkHint *hint)
{
    // The old hint is deleted later rather than at once, since it may be emitting the signal that
    // led here. A new hint becomes a child of this object and is deleted with it.
    if (m_hint) {
        m_hint->deleteLater();
    }
    m_hint = hint;
    if (m_hint) {
        m_hint->setParent(this);
        connect(m_hint, &NetworkHint::connectionUp, this, [this] {
            qInfo("Connectivity: the desktop says a connection came up");
            retryNow();
        });
    }
}

void Connectivity::setProbe(Probe probe)
{
    // An empty probe restores the default request, so m_probe is never left empty.
    m_probe = probe ? std::move(probe) : Probe(defaultProbe);
}

} // namespace tunebox
