// A demo server for tests: started on a free loopback port with short tracks, stopped with the
// fixture. Typical use:
//
//   DemoServerFixture demo;                         // or DemoServerFixture demo(options)
//   QVERIFY(demo.isRunning());
//   const demo::DemoSession s = demo.grantSession(); // token, secret, user id; no pages
//   config.setApiBase(demo.baseUrl());
//   demo.setFaults({.apiErrorCount = 1, .apiErrorCode = 5});
//   ... QTRY_VERIFY(!demo.apiCalls("audio.get").isEmpty()) ...
#pragma once

#include "demoserver/DemoServer.h"

#include <QCryptographicHash>
#include <QUrl>

class DemoServerFixture
{
public:
    // Every track lasts 1 to 3 seconds; sizes are the network's defaults (95 own tracks, 60
    // recommendations, 5000 in the catalogue).
    static demo::DemoOptions testOptions()
    {
        demo::DemoOptions o;
        o.seed = 20240601;
        o.maxDurationSeconds = 3;
        o.httpThreads = 16;
        return o;
    }

    explicit DemoServerFixture(const demo::DemoOptions &options = testOptions(),
                               const QString &host = QStringLiteral("127.0.0.1"))
        : server_(options)
    {
        server_.start(host, 0);
    }

    bool isRunning() const { return server_.isRunning(); }
    demo::DemoServer &server() { return server_; }
    quint16 port() const { return server_.port(); }
    QString baseUrl() const { return server_.baseUrl(); }
    QUrl url(const QString &pathAndQuery) const
    {
        return QUrl(server_.baseUrl() + pathAndQuery, QUrl::StrictMode);
    }

    // A session as if the user had logged in and pressed "Allow".
    demo::DemoSession grantSession() { return server_.grantSession(); }

    demo::DemoFaults faults() const { return server_.faults(); }
    void setFaults(const demo::DemoFaults &faults) { server_.setFaults(faults); }
    void resetFaults() { server_.setFaults({}); }

    QList<demo::RequestRecord> requestLog() const { return server_.requestLog(); }
    void clearRequestLog() { server_.clearRequestLog(); }
    // The logged calls of one API method, oldest first.
    QList<demo::RequestRecord> apiCalls(const QString &method) const
    {
        QList<demo::RequestRecord> calls;
        for (const demo::RequestRecord &r : server_.requestLog()) {
            if (r.apiMethod == method)
                calls.append(r);
        }
        return calls;
    }

    // "/method/<name>?k=v&...&access_token=...&sig=..." signed with the session's secret, each
    // key and value escaped as a URL query component.
    static QByteArray signedTarget(const QString &method, QList<QPair<QString, QString>> params,
                                   const demo::DemoSession &session)
    {
        params.append({QStringLiteral("access_token"), session.access_token});
        QByteArray signedText = "/method/" + method.toUtf8() + '?';
        QByteArray query;
        for (const auto &[key, value] : params) {
            if (!query.isEmpty()) {
                signedText += '&';
                query += '&';
            }
            signedText += key.toUtf8() + '=' + value.toUtf8();
            query += QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value);
        }
        const QByteArray sig =
            QCryptographicHash::hash(signedText + session.secret.toUtf8(), QCryptographicHash::Md5)
                .toHex();
        return "/method/" + method.toUtf8() + '?' + query + "&sig=" + sig;
    }

    QUrl signedUrl(const QString &method, const QList<QPair<QString, QString>> &params,
                   const demo::DemoSession &session) const
    {
        return QUrl::fromEncoded(server_.baseUrl().toUtf8() +
                                 signedTarget(method, params, session));
    }

private:
    demo::DemoServer server_;
};
