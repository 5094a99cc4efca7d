// Every text id the code uses has a finished English and Russian text in the .ts files, and the
// texts compiled into the binary are the ones the system locale picks. The code is scanned for
// qsTrId/qtTrId calls and QT_TRID_NOOP marks, so a new id without its texts fails here by name.
// CTest runs this binary under ru_RU and en_US (LANG).

#include "ui/QmlRegistration.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTranslator>
#include <QtTest>
#include <QXmlStreamReader>

namespace {

const QString kSourceDir = QStringLiteral(TUNEBOX_SOURCE_DIR);

struct Use
{
    QString key;
    QString where; // file:line, relative to the source folder
};

// One id as a .ts file holds it.
struct Text
{
    QString translation;
    QString type; // "" when finished; "unfinished", "obsolete" or "vanished" otherwise
};

struct TsFile
{
    QString language;
    QHash<QString, Text> texts;
    QString error; // empty when the file parsed
};

QString locationOf(const QString &file, const QString &content, qsizetype offset)
{
    const qsizetype line = content.left(offset).count(QLatin1Char('\n')) + 1;
    return QDir(kSourceDir).relativeFilePath(file) + QLatin1Char(':') + QString::number(line);
}

// Ids in the code: the argument of qsTrId/qtTrId when it is a literal, and the literals marked
// with QT_TRID_NOOP where an id is kept in a variable. A call with any other argument is listed
// in `unmarked` unless its file marks its ids.
void scanSources(QList<Use> &uses, QStringList &unmarked)
{
    static const QRegularExpression literal(QStringLiteral(
        "\\b(?:qsTrId|qtTrId|QT_TRID_NOOP|QT_TRID_N_NOOP)\\s*\\(\\s*\"([^\"\\\\]*)\""));
    static const QRegularExpression anyCall(
        QStringLiteral("\\b(?:qsTrId|qtTrId)\\s*\\(\\s*([^\\s\"])"));
    QDirIterator it(kSourceDir + QStringLiteral("/src"),
                    {QStringLiteral("*.cpp"), QStringLiteral("*.h"), QStringLiteral("*.qml")},
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        QFile f(file);
        QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(file));
        const QString content = QString::fromUtf8(f.readAll());
        for (auto m = literal.globalMatch(content); m.hasNext();) {
            const auto match = m.next();
            uses.append({match.captured(1), locationOf(file, content, match.capturedStart())});
        }
        const bool marksIds = content.contains(QLatin1String("QT_TRID_NOOP("));
        for (auto m = anyCall.globalMatch(content); m.hasNext();) {
            const auto match = m.next();
            if (!marksIds) {
                unmarked << locationOf(file, content, match.capturedStart());
            }
        }
    }
}

TsFile readTs(const QString &path)
{
    TsFile ts;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        ts.error = QStringLiteral("cannot open: ") + f.errorString();
        return ts;
    }
    QXmlStreamReader xml(&f);
    QString id;
    while (!xml.atEnd()) {
        if (!xml.readNext() || !xml.isStartElement()) {
            continue;
        }
        if (xml.name() == QLatin1String("TS")) {
            ts.language = xml.attributes().value(QLatin1String("language")).toString();
        } else if (xml.name() == QLatin1String("message")) {
            id = xml.attributes().value(QLatin1String("id")).toString();
        } else if (xml.name() == QLatin1String("translation") && !id.isEmpty()) {
            Text text;
            text.type = xml.attributes().value(QLatin1String("type")).toString();
            text.translation = xml.readElementText(QXmlStreamReader::IncludeChildElements);
            if (ts.texts.contains(id)) {
                ts.error = QStringLiteral("id %1 appears twice").arg(id);
                return ts;
            }
            ts.texts.insert(id, text);
            id.clear();
        }
    }
    if (xml.hasError()) {
        ts.error = QStringLiteral("line %1: %2").arg(xml.lineNumber()).arg(xml.errorString());
    } else if (ts.texts.isEmpty()) {
        ts.error = QStringLiteral("holds no messages");
    }
    return ts;
}

QString tsPath(const QString &language)
{
    return kSourceDir + QStringLiteral("/resources/translations/tunebox_%1.ts").arg(language);
}

} // namespace

class TranslationsTest : public QObject
{
    Q_OBJECT

    QList<Use> m_uses;

private slots:
    void initTestCase()
    {
        QStringList unmarked;
        scanSources(m_uses, unmarked);
        // A text id passed in a variable must be marked where it is written, or this check
        // cannot see it.
        QVERIFY2(unmarked.isEmpty(),
                 qPrintable(QStringLiteral("qsTrId/qtTrId with a non-literal id, and no "
                                           "QT_TRID_NOOP in the file: ") +
                            unmarked.join(QStringLiteral(", "))));
        // The scan finds the ids of each kind of use: QML, C++ calls and marked C++ tables.
        QVERIFY(m_uses.size() > 40);
        for (const char *key : {"AUTH", "SETTINGS_WIFI", "ALL", "NEW_ALBUM", "PLAYER_PLAY"}) {
            QVERIFY2(std::any_of(m_uses.cbegin(), m_uses.cend(),
                                 [key](const Use &u) { return u.key == QLatin1String(key); }),
                     key);
        }
    }

    void everyIdHasAFinishedText_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("English") << QStringLiteral("en");
        QTest::newRow("Russian") << QStringLiteral("ru");
    }

    void everyIdHasAFinishedText()
    {
        QFETCH(QString, language);
        const TsFile ts = readTs(tsPath(language));
        QVERIFY2(ts.error.isEmpty(),
                 qPrintable(tsPath(language) + QStringLiteral(": ") + ts.error));
        QVERIFY2(ts.language.startsWith(language), qPrintable(ts.language));

        QStringList missing;
        QSet<QString> seen;
        for (const Use &use : std::as_const(m_uses)) {
            if (seen.contains(use.key)) {
                continue;
            }
            seen.insert(use.key);
            const auto text = ts.texts.constFind(use.key);
            if (text == ts.texts.cend()) {
                missing << QStringLiteral("%1 (used at %2): no text").arg(use.key, use.where);
            } else if (text->translation.trimmed().isEmpty()) {
                missing << QStringLiteral("%1 (used at %2): empty text").arg(use.key, use.where);
            } else if (!text->type.isEmpty()) {
                missing << QStringLiteral("%1 (used at %2): text marked %3")
                               .arg(use.key, use.where, text->type);
            }
        }
        QVERIFY2(missing.isEmpty(),
                 qPrintable(QStringLiteral("tunebox_%1.ts lacks texts:\n  ").arg(language) +
                            missing.join(QStringLiteral("\n  "))));
    }

    // The compiled texts in the binary are those of the .ts file, for every id in use.
    void compiledTextsMatchTheSources_data() { everyIdHasAFinishedText_data(); }

    void compiledTextsMatchTheSources()
    {
        QFETCH(QString, language);
        const TsFile ts = readTs(tsPath(language));
        QTranslator translator;
        QVERIFY(translator.load(QStringLiteral(":/i18n/tunebox_%1.qm").arg(language)));
        QStringList wrong;
        for (const Use &use : std::as_const(m_uses)) {
            const QString compiled = translator.translate(nullptr, use.key.toUtf8().constData());
            if (compiled != ts.texts.value(use.key).translation) {
                wrong << use.key;
            }
        }
        wrong.removeDuplicates();
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral(", "))));
    }

    // The language of the screens is the system locale's: Russian under ru_RU, English under
    // en_US and under any locale without texts of its own.
    void languageFollowsTheSystemLocale()
    {
        const bool russian = QLocale::system().language() == QLocale::Russian;
        const TsFile ts = readTs(tsPath(russian ? QStringLiteral("ru") : QStringLiteral("en")));
        tunebox::installTranslations();
        for (const char *key : {"SETTINGS", "ALL", "SETTINGS_WIFI"}) {
            QCOMPARE(qtTrId(key), ts.texts.value(QLatin1String(key)).translation);
        }
    }
};

QTEST_GUILESS_MAIN(TranslationsTest)
#include "tst_translations.moc"
