#pragma once

#include "platform/UrlLoader.h"

#include <QObject>

#include <atomic>
#include <functional>
#include <memory>

namespace tunebox {

class MainLoopTimer;

// A hint from the desktop that a network connection came up. Only a hint: the application
// goes back online when a request of its own is answered. The platform hint follows Qt's
// network information (its reachability); tests install one of their own and emit
// connectionUp() themselves.
class NetworkHint : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

signals:
    void connectionUp();
};

// Whether the network answers. The application goes offline when a request fails for reasons
// of the connection (refused, unreachable, name not resolved, timed out, closed before any byte
// of a reply); API errors and bad or cut replies say nothing about the connection. While
// offline a light signed request (one own track) is tried after 2 s, then after a step that
// doubles up to 60 s, at once on a network-up hint and on retryNow() (F5, a pull). Any answer,
// of the probe or of any other request, brings the application back online.
//
// One object on the main thread; the screens and the download queue follow onlineChanged().
// Reports come from any thread and are applied on the main thread in their order.
class Connectivity : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool online READ isOnline NOTIFY onlineChanged)

public:
    static constexpr int FirstRetryMs = 2000;
    static constexpr int MaxRetryMs = 60000;

    // Sends the light request; calls back (any thread) with what came.
    using Probe = std::function<void(std::function<void(const UrlResponse &, const UrlError &)>)>;

    static Connectivity &instance();

    // Any thread.
    bool isOnline() const { return m_online.load(); }

    // A failure of the connection rather than an answer: no HTTP status came and the reason is
    // the connection's (a request not sent for want of a session is none).
    static bool isConnectionFailure(const UrlResponse &response, const UrlError &error);
    // The back-off step that follows a step of the given length.
    static int nextRetryMs(int currentMs);

    // The outcome of any request (any thread): a connection failure takes the application
    // offline, an answer brings it back.
    void noteResult(const UrlResponse &response, const UrlError &error);
    // Tries the light request at once while offline (main thread); nothing while online or
    // while a try is on its way.
    void retryNow();

    // The wait before the next try while offline; 0 while online. Main thread.
    int retryDelayMs() const { return m_delayMs; }

    // Replaces the hint source (taken over; null: none) and the light request (empty: the
    // default one). Main thread.
    void setNetworkHint(NetworkHint *hint);
    void setProbe(Probe probe);

signals:
    void onlineChanged(bool online);

private:
    Connectivity();
    void setOnline(bool online);
    void scheduleProbe();
    void probe();
    void probeDone(const UrlResponse &response, const UrlError &error);

    std::atomic<bool> m_online{true};
    int m_delayMs = 0;
    bool m_probing = false;
    std::shared_ptr<MainLoopTimer> m_timer;
    NetworkHint *m_hint = nullptr;
    Probe m_probe;
};

} // namespace tunebox
