#include "app/CommandLine.h"

#include "platform/Config.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QGuiApplication>

#include <cstdio>
#include <cstring>

namespace tunebox {

namespace {

enum class Request { None, Help, Version };

// Looks for --help/-h/--version/-v the way the options are really read: the value of an option
// that takes one is skipped, and nothing after "--" counts.
Request requested(int argc, char *argv[])
{
    const QList<Config::Option> options = Config::options();
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (std::strcmp(arg, "--") == 0) {
            break;
        }
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0 ||
            std::strcmp(arg, "-?") == 0) {
            return Request::Help;
        }
        if (std::strcmp(arg, "--version") == 0 || std::strcmp(arg, "-v") == 0) {
            return Request::Version;
        }
        for (const Config::Option &o : options) {
            if (!o.valueName.isEmpty() && QLatin1String(arg) == o.flag) {
                ++i;
                break;
            }
        }
    }
    return Request::None;
}

QString helpText()
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "A player for your VK music collection, with offline downloads.\n"
        "Each option can also be set in the environment variable shown in brackets; the\n"
        "command line wins. Files are kept under $TUNEBOX_HOME when set, else under\n"
        "$XDG_DATA_HOME/Tunebox/Tunebox (by default ~/.local/share/Tunebox/Tunebox)."));
    // Not addHelpOption(): that one also offers --help-all, which is not answered here.
    parser.addOption(QCommandLineOption({QStringLiteral("h"), QStringLiteral("help")},
                                        QStringLiteral("Show this help.")));
    parser.addVersionOption();
    for (const Config::Option &o : Config::options()) {
        const QString name = o.flag.mid(2);
        const QString text =
            o.description + QStringLiteral(" [") + o.environment + QLatin1Char(']');
        parser.addOption(o.valueName.isEmpty() ? QCommandLineOption(name, text)
                                               : QCommandLineOption(name, text, o.valueName));
    }
    return parser.helpText();
}

} // namespace

std::optional<int> handleCommandLine(int argc, char *argv[])
{
    QCoreApplication::setApplicationVersion(QStringLiteral(TUNEBOX_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral(TUNEBOX_APP_ID));

    const Request request = requested(argc, argv);
    if (request == Request::None) {
        return std::nullopt;
    }
    // A plain core application: the parser's help names the program from its arguments, and
    // nothing here may need a display.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tunebox"));
    const QString out =
        request == Request::Help
            ? helpText()
            : QStringLiteral("tunebox %1\n").arg(QCoreApplication::applicationVersion());
    std::fputs(out.toLocal8Bit().constData(), stdout);
    std::fflush(stdout);
    return 0;
}

} // namespace tunebox
