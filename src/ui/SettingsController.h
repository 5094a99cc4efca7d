#pragma once

#include "ui/ViewController.h"

#include <QByteArray>
#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <QUrl>

#include <functional>
#include <optional>

namespace tunebox {

// One row or footer button of the settings screen: its text, whether it is a button, the state
// a switch row shows, the colour of a button, and what a tap on it does.
class SettingObject : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the application")
    Q_PROPERTY(QString cellText READ cellText CONSTANT)
    Q_PROPERTY(bool isButton READ isButton CONSTANT)
    Q_PROPERTY(bool isEnabled READ isEnabled NOTIFY isEnabledChanged)
    Q_PROPERTY(QColor color READ color CONSTANT)

public:
    // textKey is a translation id; the text is looked up when read.
    SettingObject(const char *textKey, bool isButton, bool isEnabled, std::function<void()> action,
                  QObject *parent = nullptr);

    QString cellText() const;
    bool isButton() const { return m_isButton; }
    bool isEnabled() const { return m_isEnabled; }
    void setIsEnabled(bool enabled);
    QColor color() const { return m_color; }
    void setColor(const QColor &color) { m_color = color; }

    // A tap on the row's accessory or on the button.
    Q_INVOKABLE void activate();

signals:
    void isEnabledChanged();

private:
    const char *m_textKey;
    bool m_isButton;
    bool m_isEnabled;
    std::function<void()> m_action;
    QColor m_color;
};

// The settings screen, pushed by the main screen: four switches kept in the preferences
// (status broadcast, autosave of played tracks, Wi-Fi-only downloads, a desktop notice when
// the track changes, off by default), the community page and sign-out. The broadcast switch asks
// the server and stores only what the server answers.
//
// The QML view (SettingsController.qml) draws rows and buttons and forwards taps; the sign-out
// confirmation is its dialog, opened on logoutConfirmationRequested and answered through
// alertView(). Main thread only.
class SettingsController : public tunebox::ViewController
{
    Q_OBJECT
    QML_NAMED_ELEMENT(SettingsScreenController)
    QML_UNCREATABLE("made by the application")
    Q_PROPERTY(QList<QObject *> rows READ rows CONSTANT)
    Q_PROPERTY(QList<QObject *> buttons READ buttons CONSTANT)
    Q_PROPERTY(bool broadcastPending READ broadcastPending NOTIFY broadcastPendingChanged)
    Q_PROPERTY(QString storageNotice READ storageNotice CONSTANT)

public:
    // Opens an address in the desktop's browser; true when it was handed over.
    using UrlOpener = std::function<bool(const QUrl &)>;
    // Ends the session; by default the installed application shell's logout (the delegate's).
    using SignOut = std::function<void()>;

    explicit SettingsController(QObject *parent = nullptr);

    QList<QObject *> rows() const;    // broadcast, autosave, Wi-Fi only, track notice
    QList<QObject *> buttons() const; // about, sign-out
    SettingObject *broadcast() const { return m_broadcast; }
    SettingObject *autosave() const { return m_autosave; }
    SettingObject *onlyWiFi() const { return m_onlyWiFi; }
    SettingObject *trackNotice() const { return m_trackNotice; }
    // A broadcast request is waiting for its answer.
    bool broadcastPending() const { return m_broadcastRequests > 0; }
    // What the screen tells when the documents folder was refused and downloads last only
    // until the app quits; empty otherwise.
    QString storageNotice() const { return m_storageNotice; }

    void setUrlOpener(UrlOpener opener) { m_urlOpener = std::move(opener); }
    void setSignOut(SignOut signOut) { m_signOut = std::move(signOut); }

    // The switches from the preferences; the main screen calls it before every push.
    Q_INVOKABLE void update();

    // Asks the server for the opposite of what the broadcast row shows; the row and the
    // preference follow the server's answer. A failed request (no connection, an API error, an
    // unreadable answer) changes nothing, so the row never shows a state the server lacks.
    Q_INVOKABLE void broadcastHandler();
    Q_INVOKABLE void saveHandler();        // flips "autosave"
    Q_INVOKABLE void wifiHandler();        // flips "wifi"
    Q_INVOKABLE void trackNoticeHandler(); // flips "tracknotice"
    // The preference of the track notice: a notification of each new track while the window
    // is not the active one.
    static bool trackNoticeOn();

    // Opens the application's community page in the browser.
    Q_INVOKABLE void about();
    // Asks for confirmation first (logoutConfirmationRequested).
    Q_INVOKABLE void logout();
    // The answer to the confirmation: 1 ("OK") signs out, 0 ("CANCEL") does nothing. Only an
    // answer to a confirmation that was asked counts.
    Q_INVOKABLE void alertView(int buttonIndex);
    // Pops this screen, animated.
    Q_INVOKABLE void back();

    // The broadcast state in an answer of "audio.setBroadcast": response.enabled; nothing when
    // the body is not such an answer (an API error, a page that is not JSON, a missing field).
    static std::optional<bool> broadcastFromReply(const QByteArray &body);

signals:
    void logoutConfirmationRequested();
    void broadcastPendingChanged();

private:
    void broadcastAnswered();

    SettingObject *m_broadcast;
    SettingObject *m_autosave;
    SettingObject *m_onlyWiFi;
    SettingObject *m_trackNotice;
    SettingObject *m_about;
    SettingObject *m_logout;
    int m_broadcastRequests = 0;
    bool m_logoutAsked = false;
    UrlOpener m_urlOpener;
    SignOut m_signOut;
    QString m_storageNotice;
};

} // namespace tunebox
