// The preferences file reader: every input is a damaged Tunebox.ini. The program reads what it
// keeps there (the session, the switches, the track to resume, the window), writes as it does
// in a run, and a later start reads back what it wrote.
#include "FuzzSupport.h"

#include "app/UserLogic.h"
#include "app/WindowGeometry.h"
#include "platform/Preferences.h"
#include "platform/SecretStore.h"

#include <QFile>
#include <QRect>

#include <memory>

using namespace tunebox;

namespace {
QString g_home;

const char *const kKeys[] = {
    "auth",          "uid",          "vkbroadcast",    "autosave",         "wifi",
    "repeat",        "maxalbumid",   "firstName",      "lastName",         "photo",
    "volume",        "tracknotice",  "resume/aid",     "resume/owner_id",  "resume/duration",
    "resume/artist", "resume/title", "resume/section", "resume/position",  "window/width",
    "window/height", "window/x",     "window/y",       "window/maximized", "access_token",
    "secret"};

void readAll(const Preferences &prefs)
{
    for (const char *name : kKeys) {
        const QString key = QString::fromLatin1(name);
        prefs.boolForKey(key);
        prefs.integerForKey(key);
        prefs.stringForKey(key);
        prefs.objectForKey(key);
        prefs.contains(key);
    }
    const QList<QRect> screens{QRect(0, 0, 1920, 1080), QRect(1920, -200, 1280, 1024)};
    for (const bool canPosition : {true, false}) {
        const WindowGeometry::Placement p =
            WindowGeometry::restoredPlacement(prefs, screens, canPosition);
        fuzz::check(p.size.width() >= WindowGeometry::MinimumSize.width() &&
                        p.size.height() >= WindowGeometry::MinimumSize.height() &&
                        p.size.width() <= 1920 && p.size.height() <= 1080,
                    "a window size outside the screens and the minimum");
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    g_home = fuzz::setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString ini = g_home + QStringLiteral("/Tunebox.ini");
    const QString secrets = g_home + QStringLiteral("/secrets.json");
    QFile::remove(secrets);
    {
        QFile file(ini);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            fuzz::fail("cannot write the preferences file", ini);
        }
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    SecretStore store(SecretStore::Backend::File, secrets);
    {
        Preferences prefs(ini, store);
        readAll(prefs);
        // What a run writes: a session, its switches, the profile.
        UserLogic user(prefs);
        user.createUserWithToken(QStringLiteral("token"), QStringLiteral("secret"), 42);
        user.setFirstName(QStringLiteral("Anna"), QStringLiteral("Lee"), QString(), true);
        user.setAlbumId(7);
        prefs.setInteger(QStringLiteral("window/width"), 800);
    }
    Preferences again(ini, store);
    readAll(again);
    UserLogic user(again);
    fuzz::check(user.isAuth() && user.uid() == 42 && user.vkBroadcast() && !user.autosave() &&
                    user.maxAlbumId() == 7 &&
                    again.stringForKey(QStringLiteral("firstName")) == QLatin1String("Anna") &&
                    again.integerForKey(QStringLiteral("window/width")) == 800,
                "what a run wrote over a damaged file does not read back at the next start");
    return 0;
}
