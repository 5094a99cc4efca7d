/*
 * Backs the settings screen: four switch rows and two buttons, each a SettingObject whose
 * activation calls one handler here. The local switches flip a boolean in the current user's
 * preferences and call update, which reloads every row from the preferences. The broadcast switch
 * instead asks the server, stores the answer from the request's callback, and posts
 * broadcastAnswered to the main thread to refresh. Sign-out takes two steps: logout asks the view
 * for confirmation and alertView acts on the answer.
 */
#include "ui/SettingsController.h"

#include "api/APIData.h"
#include "api/APIRequest.h"
#include "platform/ApplicationShell.h"
#include "platform/Config.h"
#include "platform/Dispatch.h"
#include "platform/Paths.h"
#include "platform/Preferences.h"
#include "session/UserLogic.h"
#include "ui/NavigationController.h"
#include "ui/ThemePalette.h"

#include <QDesktopServices>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QtDebug>

namespace tunebox {

namespace {
// Preference keys the handlers write; trackNoticeOn also reads its key here directly.
const QString kBroadcastKey = QStringLiteral("vkbroadcast");
const QString kAutosaveKey = QStringLiteral("autosave");
const QString kWifiKey = QStringLiteral("wifi");
const QString kTrackNoticeKey = QStringLiteral("tracknotice");

// The application shell (installed at launch) stops playback and shows the sign-in screen.
void signOutThroughShell()
{
    if (ApplicationShell *shell = ApplicationShell::installed()) {
        shell->logout();
    } else {
        qWarning("Settings: no application shell to sign out through");
    }
}
} // namespace

SettingObject::SettingObject(const char *textKey, bool isButton, bool isEnabled,
                             std::function<void()> action, QObject *parent)
    : QObject(parent), m_textKey(textKey), m_isButton(isButton), m_isEnabled(isEnabled),
      m_action(std::move(action)), m_color(ThemePalette::selectionColor())
{
    // The untranslated key doubles as the object name, so a row can be found by name in any
    // language.
    setObjectName(QString::fromLatin1(textKey));
}

QString SettingObject::cellText() const
{
    // Translated at each read from the stored id; without a translation qtTrId gives the id
    // itself.
    return qtTrId(m_textKey);
}

void SettingObject::setIsEnabled(bool enabled)
{
    // Emits only on a real change, so update's full reload notifies just the rows that flipped.
    if (m_isEnabled != enabled) {
        m_isEnabled = enabled;
        emit isEnabledChanged();
    }
}

void SettingObject::activate()
{
    if (m_action) {
        m_action();
    }
}

SettingsController::SettingsController(QObject *parent)
    : ViewController(QUrl(QStringLiteral("qrc:/Tunebox/SettingsController.qml")), parent),
      m_urlOpener([](const QUrl &url) { return QDesktopServices::openUrl(url); }),
      m_signOut(signOutThroughShell)
{
    setTitle(qtTrId("SETTINGS"));
    // A non-empty refusal means the documents folder cannot be used; the screen then carries a
    // notice.
    if (!Paths::documentsRefusal().isEmpty()) {
        m_storageNotice = qtTrId("SETTINGS_NO_STORAGE");
    }
    setHidesBackButton(true); // its own back button takes the bar's left-hand slot
    const UserLogic &user = UserLogic::instance();
    // Each switch starts from its stored preference; both buttons are always enabled.
    m_broadcast = new SettingObject(
        QT_TRID_NOOP("SETTINGS_BROADCAST"), false, user.vkBroadcast(),
        [this] { broadcastHandler(); }, this);
    m_autosave = new SettingObject(
        QT_TRID_NOOP("SETTINGS_AUTOSAVE"), false, user.autosave(), [this] { saveHandler(); }, this);
    m_onlyWiFi = new SettingObject(
        QT_TRID_NOOP("SETTINGS_WIFI"), false, user.onlyWifi(), [this] { wifiHandler(); }, this);
    m_trackNotice = new SettingObject(
        QT_TRID_NOOP("SETTINGS_TRACK_NOTICE"), false, trackNoticeOn(),
        [this] { trackNoticeHandler(); }, this);
    m_about = new SettingObject(
        QT_TRID_NOOP("SETTINGS_ABOUT"), true, true, [this] { about(); }, this);
    m_logout = new SettingObject(
        QT_TRID_NOOP("SETTINGS_LOGOUT"), true, true, [this] { logout(); }, this);
    m_logout->setColor(ThemePalette::redColor());
}

QList<QObject *> SettingsController::rows() const
{
    // The same six objects on every call, made once in the constructor and owned by this
    // controller as their parent.
    return {m_broadcast, m_autosave, m_onlyWiFi, m_trackNotice};
}

QList<QObject *> SettingsController::buttons() const
{
    return {m_about, m_logout};
}

void SettingsController::update()
{
    UserLogic &user = UserLogic::instance();
    m_broadcast->setIsEnabled(user.vkBroadcast());
    m_autosave->setIsEnabled(user.autosave());
    m_onlyWiFi->setIsEnabled(user.onlyWifi());
    m_trackNotice->setIsEnabled(trackNoticeOn());
    user.currentUser().synchronize();
}

void SettingsController::saveHandler()
{
    UserLogic &user = UserLogic::instance();
    // Toggles from the stored value, not from the row, and update then shows what was stored.
    user.currentUser().setBool(kAutosaveKey, !user.autosave());
    update();
}

bool SettingsController::trackNoticeOn()
{
    return UserLogic::instance().currentUser().boolForKey(kTrackNoticeKey);
}

void SettingsController::trackNoticeHandler()
{
    UserLogic::instance().currentUser().setBool(kTrackNoticeKey, !trackNoticeOn());
    update();
}

void SettingsController::wifiHandler()
{
    UserLogic &user = UserLogic::instance();
    user.currentUser().setBool(kWifiKey, !user.onlyWifi());
    update();
}

std::optional<bool> SettingsController::broadcastFromReply(const QByteArray &body)
{
    // A body that is not a JSON object gives an empty object, so any missing level ends in an
    // undefined value and nullopt. For example "enabled": "1" gives true, 0 gives false, "yes"
    // gives nullopt.
    const QJsonObject reply = QJsonDocument::fromJson(body).object();
    const QJsonValue enabled =
        reply.value(QLatin1String("response")).toObject().value(QLatin1String("enabled"));
    if (enabled.isBool()) {
        return enabled.toBool();
    }
    if (enabled.isDouble()) {
        return enabled.toDouble() != 0;
    }
    if (enabled.isString()) { // every value travels as text somewhere
        bool ok = false;
        const int value = enabled.toString().toInt(&ok);
        if (ok) {
            return value != 0;
        }
    }
    return std::nullopt;
}

void SettingsController::broadcastHandler()
{
    // Ask for the opposite of what the row shows; nothing changes on screen before the answer.
    const QString wanted = m_broadcast->isEnabled() ? QStringLiteral("0") : QStringLiteral("1");
    auto data =
        std::make_shared<APIData>(ApiMethod::AudioSetBroadcast, UserLogic::instance().currentUser(),
                                  ApiParams{{QStringLiteral("enabled"), wanted}});
    // A counter rather than a flag: each tap while a request is open sends one more, and the
    // pending state lasts until the last answer brings it back to zero.
    ++m_broadcastRequests;
    emit broadcastPendingChanged();
    QPointer<SettingsController> self(this);
    // The answer arrives on the request's own queue; the preference is written there.
    APIRequest::executeRequestWithData(data, [self](const UrlResponse &, const QByteArray &body,
                                                    const UrlError &error) {
        if (error.isError()) {
            qInfo("Settings: the broadcast request failed (%d); the switch stays as it was",
                  error.code);
        } else if (const std::optional<bool> enabled = broadcastFromReply(body)) {
            UserLogic::instance().currentUser().setBool(kBroadcastKey, *enabled);
        } else {
            // The server did not take the change (an API error is logged by the request), so
            // its state is still the one stored.
            qInfo("Settings: the broadcast answer carries no state; the switch stays as it was");
        }
        // Posted on every branch, success or not, so each increment above is matched by exactly
        // one decrement; the check skips the refresh when the controller is gone.
        postToMain([self] {
            if (self) {
                self->broadcastAnswered();
            }
        });
    });
}

void SettingsController::broadcastAnswered()
{
    --m_broadcastRequests;
    emit broadcastPendingChanged();
    update();
}

void SettingsController::about()
{
    const QUrl page(Config::current().communityPage, QUrl::StrictMode);
    // A browser page only: the address comes from configuration and is handed to the desktop.
    if (!page.isValid() || page.host().isEmpty() ||
        (page.scheme() != QLatin1String("http") && page.scheme() != QLatin1String("https"))) {
        qWarning("Settings: the community page \"%s\" is not a web address; nothing opened",
                 qPrintable(Config::current().communityPage));
        return;
    }
    if (!m_urlOpener(page)) {
        qWarning("Settings: the desktop could not open the community page");
    }
}

void SettingsController::logout()
{
    // Records an open question: alertView ignores answers without one and clears it, so a second
    // answer to the same question does nothing.
    m_logoutAsked = true;
    emit logoutConfirmationRequested();
}

void SettingsController::alertView(int buttonIndex)
{
    if (!m_logoutAsked) {
        qWarning("Settings: a sign-out answer without a question; ignored");
        return;
    }
    m_logoutAsked = false;
    // Button index 1 signs out; any other index cancels.
    if (buttonIndex == 1 && m_signOut) {
        m_signOut();
    }
}

void SettingsController::back()
{
    NavigationController *navigation = navigationController();
    // Pops only when this screen is on top, so a back press while another screen covers it pops
    // nothing.
    if (navigation && navigation->topViewController() == this) {
        navigation->popViewControllerAnimated(true);
    }
}

} // namespace tunebox
