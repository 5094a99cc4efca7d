#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

namespace tunebox {

// A desktop notification of the track that starts, through the notification service of the
// session bus (org.freedesktop.Notifications): the title as its summary, the artist as its
// body. Each notice replaces the one before rather than stacking under it. Without a service
// on the bus nothing is shown and one line is logged; nothing else changes.
// Main thread only.
class TrackNotice : public QObject
{
    Q_OBJECT

public:
    explicit TrackNotice(const QDBusConnection &bus = QDBusConnection::sessionBus(),
                         QObject *parent = nullptr);

    void show(const QString &title, const QString &artist);
    // The service's id of the notice shown last; 0 before the first.
    quint32 lastId() const { return m_id; }

private:
    void send(const QString &title, const QString &artist);
    void reportMissingService(const QString &why);

    QDBusConnection m_bus;
    quint32 m_id = 0;
    bool m_inFlight = false;
    bool m_havePending = false; // a notice asked for while the last one was on its way
    QString m_pendingTitle;
    QString m_pendingArtist;
    bool m_missingReported = false;
};

} // namespace tunebox
