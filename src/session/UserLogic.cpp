/*
 * Keeps the signed-in session and the user's switches as keys in one Preferences store: each
 * getter reads its key, and each setter writes and then synchronizes. One shared instance over the
 * standard store is made on first use. Sign-out clears the switches and the resume keys only when
 * a session is stored. It then removes the credentials whenever they exist and waits a bounded
 * time for the store to confirm it. Cookies are deleted through a process-wide hook set with
 * setCookieDeletion and run on the main thread.
 */
#include "session/UserLogic.h"

#include "platform/Dispatch.h"
#include "platform/Preferences.h"

#include <QtDebug>

#include <utility>

namespace tunebox {

namespace {
const QString kAuth = QStringLiteral("auth");
const QString kUid = QStringLiteral("uid");
const QString kAccessToken = QStringLiteral("access_token");
const QString kSecret = QStringLiteral("secret");
const QString kBroadcast = QStringLiteral("vkbroadcast");
const QString kAutosave = QStringLiteral("autosave");
const QString kWifi = QStringLiteral("wifi");
const QString kRepeat = QStringLiteral("repeat");
const QString kMaxAlbumId = QStringLiteral("maxalbumid");
const QString kFirstName = QStringLiteral("firstName");
const QString kLastName = QStringLiteral("lastName");
const QString kPhoto = QStringLiteral("photo");
// Upper bound, in milliseconds, on how long logout() waits for the credential removal to be
// confirmed; past it, logout warns and returns anyway.
constexpr int kSecretRemovalTimeoutMs = 10000;

// A function-local static, so the hook exists whenever it is first reached, whatever the order of
// static initialisation; every UserLogic sets and reads this same one.
std::function<void()> &cookieDeletion()
{
    static std::function<void()> deletion;
    return deletion;
}
} // namespace

void UserLogic::setCookieDeletion(std::function<void()> deletion)
{
    cookieDeletion() = std::move(deletion);
}

UserLogic &UserLogic::instance()
{
    // Created on first call and never deleted, so it stays usable for the whole life of the
    // process.
    static UserLogic *logic = new UserLogic(Preferences::standard());
    return *logic;
}

UserLogic::UserLogic(Preferences &store) : m_currentUser(store) {}

QStringList UserLogic::resumeKeys()
{
    return {QStringLiteral("resume/aid"),      QStringLiteral("resume/owner_id"),
            QStringLiteral("resume/duration"), QStringLiteral("resume/artist"),
            QStringLiteral("resume/title"),    QStringLiteral("resume/section"),
            QStringLiteral("resume/position")};
}

bool UserLogic::isAuth() const
{
    return m_currentUser.boolForKey(kAuth);
}

bool UserLogic::vkBroadcast() const
{
    return m_currentUser.boolForKey(kBroadcast);
}

bool UserLogic::autosave() const
{
    return m_currentUser.boolForKey(kAutosave);
}

bool UserLogic::onlyWifi() const
{
    return m_currentUser.boolForKey(kWifi);
}

int UserLogic::uid() const
{
    return m_currentUser.integerForKey(kUid);
}

int UserLogic::maxAlbumId() const
{
    return m_currentUser.integerForKey(kMaxAlbumId);
}

void UserLogic::setAlbumId(int next)
{
    m_currentUser.setInteger(kMaxAlbumId, next);
    m_currentUser.synchronize();
}

void UserLogic::createUserWithToken(const QString &token, const QString &secret, int uid)
{
    m_currentUser.setInteger(kUid, uid);
    m_currentUser.setString(kAccessToken, token);
    m_currentUser.setString(kSecret, secret);
    m_currentUser.setBool(kAuth, true);
    // A new session always starts with repeat, autosave and wifi off, even if a previous user left
    // them on.
    m_currentUser.setBool(kRepeat, false);
    m_currentUser.setBool(kAutosave, false);
    m_currentUser.setBool(kWifi, false);
    m_currentUser.synchronize();
}

void UserLogic::setFirstName(const QString &firstName, const QString &lastName,
                             const QString &photo, bool broadcast)
{
    m_currentUser.setString(kFirstName, firstName);
    m_currentUser.setString(kLastName, lastName);
    m_currentUser.setString(kPhoto, photo);
    m_currentUser.setBool(kBroadcast, broadcast);
    m_currentUser.synchronize();
}

bool UserLogic::logout()
{
    if (isAuth()) {
        clearCookie();
        for (const QString &key : {kAuth, kBroadcast, kAutosave, kRepeat, kWifi}) {
            m_currentUser.removeObjectForKey(key);
        }
        // The track to resume is the signed-out user's.
        for (const QString &key : resumeKeys()) {
            m_currentUser.removeObjectForKey(key);
        }
        m_currentUser.synchronize();
    }
    // A signed-out app keeps no credentials that could still sign a call.
    if (m_currentUser.contains(kAccessToken) || m_currentUser.contains(kSecret)) {
        m_currentUser.removeObjectForKey(kAccessToken);
        m_currentUser.removeObjectForKey(kSecret);
        if (!m_currentUser.waitForSecrets(kSecretRemovalTimeoutMs)) {
            qWarning("UserLogic: the secret store has not confirmed the removal of the session "
                     "credentials yet");
        }
    }
    return false;
}

void UserLogic::clearCookie()
{
    const std::function<void()> &deletion = cookieDeletion();
    if (!deletion) {
        qInfo("UserLogic: no cookie store registered in this process; no cookies to delete");
        return;
    }
    // Run in place on the main thread; from any other thread it is posted there, and clearCookie
    // returns before the cookies are gone.
    if (isMainThread()) {
        deletion();
    } else {
        postToMain(deletion);
    }
}

} // namespace tunebox
