#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace tunebox {

class Preferences;

// Who is signed in and the user's switches, over the application's preferences: the session
// the lower layers read (it sits just above platform/). What a sign-out must also clear outside
// the preferences (the sign-in pages' cookies) is reached through a hook the application
// registers at start-up.
// Keys: "auth", "uid", "access_token", "secret", "vkbroadcast", "autosave", "wifi", "repeat",
// "maxalbumid", "firstName", "lastName", "photo". Safe to use from several threads.
class UserLogic
{
public:
    static UserLogic &instance(); // over Preferences::standard()
    explicit UserLogic(Preferences &store);

    Preferences &currentUser() const { return m_currentUser; }

    bool isAuth() const;
    bool vkBroadcast() const;
    bool autosave() const;
    bool onlyWifi() const;
    int maxAlbumId() const;
    int uid() const;           // the signed-in user's id, "uid"
    void setAlbumId(int next); // writes "maxalbumid" and synchronizes

    // Stores a new session: uid, token, secret, auth = YES, and resets repeat, autosave and
    // wifi to NO. "vkbroadcast" is left to the profile that the first request brings.
    void createUserWithToken(const QString &token, const QString &secret, int uid);
    void setFirstName(const QString &firstName, const QString &lastName, const QString &photo,
                      bool broadcast);

    // Ends the session when one is stored: deletes every cookie and removes "auth",
    // "vkbroadcast", "autosave", "repeat", "wifi" and the track to resume. The credentials
    // ("access_token", "secret") are removed from the secret store whenever any are there (also
    // those an older version left after its sign-out), and this returns once the store has them
    // gone. The user id, the profile and "maxalbumid" stay. Always returns false.
    bool logout();
    // Deletes every cookie of the sign-in pages' persistent cookie store, through the deletion
    // set with setCookieDeletion() (on the main thread, posted there when called from another).
    // Without one (a process that never registered the web engine) nothing is deleted.
    void clearCookie();
    // The deletion of every cookie, set once at start-up before anything can sign out (the
    // application registers the web engine's). Process-wide: every UserLogic uses it.
    static void setCookieDeletion(std::function<void()> deletion);
    // The keys of the track to resume ("resume/..."), which the main screen writes.
    static QStringList resumeKeys();

private:
    Preferences &m_currentUser;
};

} // namespace tunebox
