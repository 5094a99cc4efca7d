/*
 * Shows each new track as a desktop notification through the session bus's Notify call, with only
 * one call out at a time. show either sends at once or, while a call is pending, keeps just the
 * newest title and artist; the reply handler stores the id the service returned, so the next
 * Notify replaces that notice, and then sends whatever was kept. A failure logs one warning, and
 * nothing more is logged until a call succeeds again.
 */
#include "platform/TrackNotice.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <QtDebug>
#include <QVariantMap>

namespace tunebox {

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kDesktopEntry = QStringLiteral(TUNEBOX_APP_ID);
} // namespace

TrackNotice::TrackNotice(const QDBusConnection &bus, QObject *parent) : QObject(parent), m_bus(bus)
{}

void TrackNotice::show(const QString &title, const QString &artist)
{
    // A second or third show during one call overwrites the kept pair, so only the latest track is
    // sent afterwards.
    if (m_inFlight) {
        // The id to replace comes with the answer: the latest notice waits for it.
        m_havePending = true;
        m_pendingTitle = title;
        m_pendingArtist = artist;
        return;
    }
    send(title, artist);
}

void TrackNotice::send(const QString &title, const QString &artist)
{
    if (!m_bus.isConnected()) {
        reportMissingService(QStringLiteral("no session bus"));
        return;
    }
    // Notify takes, in order: app name, the id to replace (0 asks for a new notice), icon,
    // summary, body, actions, hints and timeout; -1 leaves the timeout to the server.
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
    // The body may be read as markup: the artist's name from the network is escaped.
    call << QStringLiteral("Tunebox") << uint(m_id) << kDesktopEntry << title
         << artist.toHtmlEscaped() << QStringList()
         << QVariantMap{{QStringLiteral("desktop-entry"), kDesktopEntry},
                        {QStringLiteral("transient"), true}}
         << int(-1);
    m_inFlight = true;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        // Cleared before the resend below, which sets it again for its own call.
        m_inFlight = false;
        const QDBusPendingReply<uint> reply = *w;
        if (reply.isError()) {
            reportMissingService(reply.error().message());
        } else {
            m_id = reply.value();
            // A success re-arms the warning, so a service that disappears later is reported once
            // more.
            m_missingReported = false;
        }
        if (m_havePending) {
            m_havePending = false;
            send(m_pendingTitle, m_pendingArtist);
        }
    });
}

void TrackNotice::reportMissingService(const QString &why)
{
    if (m_missingReported) {
        return;
    }
    m_missingReported = true;
    qWarning("TrackNotice: no notification service answers on the session bus (%s); track "
             "notices are not shown",
             qPrintable(why.left(200)));
}

} // namespace tunebox
