// The usage log's line writer and the secret scrubber under it. Among the fuzzed text the
// target plants one known credential value, after a key the network uses (access_token=,
// secret=, sig=; raw, percent-encoded, upper case, or as a JSON member) that starts a piece of
// a query, a fragment, a form or a message. That value must never reach the scrubbed text nor
// the log file.
#include "FuzzSupport.h"

#include "platform/LogScrub.h"
#include "platform/UsageReporter.h"

#include <QFile>
#include <QFileInfo>

using namespace tunebox;

namespace {

const QString kSecret = QStringLiteral("3f9a0c27b6e14d58a2c7e09b1d4f6a83");

// What may stand before a credential: the start of the text, a separator of a query, a
// fragment or a message, or such a separator percent-encoded (an address inside an address).
// The empty one only at the very start.
const char *const kBefore[] = {"",    "?",   "&",   "#",   " ",   "\t",  "\n",  ";",
                               ",",   "{",   "(",   "\"",  "'",   "%26", "%3F", "%23",
                               "%20", "%3f", "%3B", "%2C", "%22", "%27", "\r"};
// The credential itself, with %1 for the value.
const char *const kForms[] = {
    "access_token=%1",         "secret=%1",          "sig=%1",
    "ACCESS_TOKEN=%1",         "SECRET=%1",          "Sig=%1",
    "access_token%3D%1",       "secret%3d%1",        "sig%3D%1",
    "\"access_token\":\"%1\"", "\"secret\": \"%1\"", "\"sig\" : \"%1\"",
};

QString fuzzText(fuzz::Input &in, bool utf16)
{
    const QByteArray raw = in.bytes(96);
    if (utf16) {
        return QString(reinterpret_cast<const QChar *>(raw.constData()), raw.size() / 2);
    }
    return QString::fromUtf8(raw);
}

QString g_logPath;
qint64 g_logSize = 0;

// The lines the last call added to the log (all of it when it was rotated meanwhile).
QString newLogText()
{
    QFile file(g_logPath);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const qint64 size = file.size();
    if (size >= g_logSize) {
        file.seek(g_logSize);
    }
    g_logSize = size;
    return QString::fromUtf8(file.readAll());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::setUp();
    UsageReporter::instance().start(QStringLiteral("fuzz"));
    UsageReporter::instance().setSizeLimit(64 * 1024);
    g_logPath = UsageReporter::instance().logFilePath();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Input in(data, size);
    const uint8_t mode = in.byte();
    const bool utf16 = mode & 1;
    const QString value = (mode & 2) ? kSecret.toUpper() : kSecret;

    QString text = fuzzText(in, utf16);
    const int plants = 1 + in.byte() % 3;
    for (int i = 0; i < plants; ++i) {
        const char *before = kBefore[in.number(std::size(kBefore))];
        text += QLatin1String(*before || text.isEmpty() ? before : "&");
        text += QString::fromLatin1(kForms[in.number(std::size(kForms))]).arg(value);
        text += fuzzText(in, utf16);
    }
    if (!in.empty()) {
        text += utf16 ? fuzzText(in, true) : QString::fromUtf8(in.rest());
    }
    // The value appears only where it was planted (the fuzzer may not spell it elsewhere).
    if (text.count(kSecret, Qt::CaseInsensitive) != plants) {
        return 0;
    }

    const QString scrubbed = scrubSecrets(text);
    fuzz::check(!scrubbed.contains(kSecret, Qt::CaseInsensitive),
                "a credential passed the scrubber", text + QStringLiteral("\n=> ") + scrubbed);

    UsageReporter::instance().log(text);
    const QString logged = newLogText();
    fuzz::check(!logged.contains(kSecret, Qt::CaseInsensitive),
                "a credential reached the usage log", text + QStringLiteral("\n=> ") + logged);
    return 0;
}
