// The preferences file reader: every input is a damaged Tunebox.ini. The program reads what it
// keeps there (the session, the switches, the track to resume, the window), writes as it does
// in a run, and a later start reads back what it wrote.
#include "FuzzSupport.h"

#include "app/WindowGeometry.h"
#include "platform/Preferences.h"
#include "platform/SecretStore.h"
#include "session/UserLogic.h"

#include <QDir>
#include <QFile>
#include <QRect>

#include <memory>

using namespace tunebox;

namespace {
// The folder that fuzz::setUp returns. The damaged file and the secrets file for every input live
// here, so each input reuses the same two paths.
QString g_home;

// Every key that readAll reads: all that makeSeed writes, plus the two credential keys. Each key
// is read with every typed getter, so a value of any shape in the damaged file meets every
// conversion.
const char *const kKeys[] = {
    "auth",          "uid",          "vkbroadcast",    "autosave",         "wifi",
    "repeat",        "maxalbumid",   "firstName",      "lastName",         "photo",
    "volume",        "tracknotice",  "resume/aid",     "resume/owner_id",  "resume/duration",
    "resume/artist", "resume/title", "resume/section", "resume/position",  "window/width",
    "window/height", "window/x",     "window/y",       "window/maximized", "access_token",
    "secret"};

// Only the window placement is checked here; the reads just have to survive the damaged file.
void readAll(const Preferences &prefs)
{
    for (const char *name : kKeys) {
        const QString key = QString::fromLatin1(name);
        // Each key goes through all four typed getters and contains(), whatever type that key
        // normally holds.
        prefs.boolForKey(key);
        prefs.integerForKey(key);
        prefs.stringForKey(key);
        prefs.objectForKey(key);
        prefs.contains(key);
    }
    // A 1920x1080 screen and a 1280x1024 one to its right, 200 px higher. The upper bounds in the
    // check, 1920 and 1080, are the largest width and height among them, so a size fitting either
    // screen passes.
    const QList<QRect> screens{QRect(0, 0, 1920, 1080), QRect(1920, -200, 1280, 1024)};
    // Each damaged file is placed both with and without positioning allowed, and the size must
    // stay within the bounds in both cases.
    for (const bool canPosition : {true, false}) {
        const WindowGeometry::Placement p =
            WindowGeometry::restoredPlacement(prefs, screens, canPosition);
        fuzz::check(p.size.width() >= WindowGeometry::MinimumSize.width() &&
                        p.size.height() >= WindowGeometry::MinimumSize.height() &&
                        p.size.width() <= 1920 && p.size.height() <= 1080,
                    "a window size outside the screens and the minimum");
    }
}

// The seed: the file as a run of the program leaves it, with every key it keeps.
void makeSeed(const QString &folder)
{
    QDir().mkpath(folder);
    const QString ini = folder + QStringLiteral("/Tunebox.ini");
    // The old file is removed so the seed holds only what this run writes, not a merge with an
    // earlier seed.
    QFile::remove(ini);
    // The seed's secrets go to a file of their own, apart from the secrets file that fuzzing
    // inputs use.
    SecretStore store(SecretStore::Backend::File, g_home + QStringLiteral("/seed-secrets.json"));
    Preferences prefs(ini, store);
    UserLogic user(prefs);
    user.createUserWithToken(QStringLiteral("token"), QStringLiteral("secret"), 1000001);
    // Non-ASCII names, quotes, an apostrophe and a URL with ':' and '/' put text in the seed that
    // a reader must carry through unchanged.
    user.setFirstName(QStringLiteral("Анна"), QStringLiteral("O'Neil \"Jr\""),
                      QStringLiteral("http://127.0.0.1:8080/photo/1000001.png"), true);
    user.setAlbumId(3);
    // Volume and position are stored as doubles through setObject, so the seed also holds numbers
    // that are not integers.
    prefs.setObject(QStringLiteral("volume"), 0.75);
    prefs.setBool(QStringLiteral("tracknotice"), true);
    prefs.setInteger(QStringLiteral("resume/aid"), 456000023);
    prefs.setInteger(QStringLiteral("resume/owner_id"), -1000001);
    prefs.setInteger(QStringLiteral("resume/duration"), 244);
    // '&', ';', '=' and backslashes in the resume texts give the fuzzer separator and escape
    // characters to mutate.
    prefs.setString(QStringLiteral("resume/artist"), QStringLiteral("Rock & Roll; Братья"));
    prefs.setString(QStringLiteral("resume/title"), QStringLiteral("Don't Stop = \\Live\\"));
    prefs.setInteger(QStringLiteral("resume/section"), 1);
    prefs.setObject(QStringLiteral("resume/position"), 61.5);
    for (const char *key : {"window/width", "window/height", "window/x", "window/y"}) {
        prefs.setInteger(QString::fromLatin1(key), 640);
    }
    prefs.setBool(QStringLiteral("window/maximized"), false);
    // Written to disk here, because the caller ends the process straight after makeSeed returns.
    prefs.synchronize();
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    g_home = fuzz::setUp();
    // When the variable names a folder, the run only writes the seed there and exits without
    // fuzzing.
    if (const QByteArray seeds = qgetenv("TUNEBOX_FUZZ_MAKE_SEEDS"); !seeds.isEmpty()) {
        makeSeed(QString::fromLocal8Bit(seeds));
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString ini = g_home + QStringLiteral("/Tunebox.ini");
    const QString secrets = g_home + QStringLiteral("/secrets.json");
    // Each input starts with no stored secrets; only the preferences file carries the fuzzer's
    // bytes.
    QFile::remove(secrets);
    {
        // The file is closed at the end of this block, before Preferences opens it.
        QFile file(ini);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            fuzz::fail("cannot write the preferences file", ini);
        }
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    SecretStore store(SecretStore::Backend::File, secrets);
    {
        // prefs and user are destroyed at the end of this block, so the second Preferences opens
        // the file only after the first is gone, as at a later start.
        Preferences prefs(ini, store);
        readAll(prefs);
        // What a run writes: a session, its switches, the profile.
        UserLogic user(prefs);
        user.createUserWithToken(QStringLiteral("token"), QStringLiteral("secret"), 42);
        user.setFirstName(QStringLiteral("Anna"), QStringLiteral("Lee"), QString(), true);
        user.setAlbumId(7);
        // 800 replaces whatever width the damaged file held, and the check below expects exactly
        // 800.
        prefs.setInteger(QStringLiteral("window/width"), 800);
    }
    Preferences again(ini, store);
    readAll(again);
    UserLogic user(again);
    // The expected values are the ones that this input's own calls wrote, whatever the damaged
    // file held before.
    fuzz::check(user.isAuth() && user.uid() == 42 && user.vkBroadcast() && !user.autosave() &&
                    user.maxAlbumId() == 7 &&
                    again.stringForKey(QStringLiteral("firstName")) == QLatin1String("Anna") &&
                    again.integerForKey(QStringLiteral("window/width")) == 800,
                "what a run wrote over a damaged file does not read back at the next start");
    return 0;
}
