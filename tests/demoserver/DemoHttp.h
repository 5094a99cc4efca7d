// A blocking HTTP client for the demo server tests: the target goes out byte for byte, nothing
// is followed or remembered, and whatever body arrived is kept even when the connection broke.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <httplib.h>

struct DemoReply
{
    bool completed = false; // a whole response arrived
    int status = 0;         // 0 when no status line arrived
    QByteArray body;
    httplib::Headers headers;
    qint64 elapsedMs = 0;

    QString header(const char *name) const
    {
        const auto it = headers.find(name);
        return it == headers.end() ? QString() : QString::fromStdString(it->second);
    }
    QJsonDocument json() const { return QJsonDocument::fromJson(body); }
    // The "response" value of an API reply; undefined for an error envelope.
    QJsonValue response() const { return json().object().value(QStringLiteral("response")); }
    // The API error code; 0 when the reply has none.
    int errorCode() const
    {
        return json()
            .object()
            .value(QStringLiteral("error"))
            .toObject()
            .value(QStringLiteral("error_code"))
            .toInt();
    }
};

class DemoHttp
{
public:
    explicit DemoHttp(quint16 port, const std::string &host = "127.0.0.1") : client_(host, port)
    {
        client_.set_url_encode(false);
        client_.set_keep_alive(false);
        client_.set_connection_timeout(5);
        client_.set_read_timeout(20);
    }

    DemoReply get(const QByteArray &target, const httplib::Headers &headers = {})
    {
        DemoReply r;
        QElapsedTimer timer;
        timer.start();
        auto result = client_.Get(
            target.toStdString(), headers,
            [&r](const httplib::Response &res) {
                r.status = res.status;
                r.headers = res.headers;
                return true;
            },
            [&r](const char *data, size_t n) {
                r.body.append(data, qsizetype(n));
                return true;
            });
        r.completed = bool(result);
        r.elapsedMs = timer.elapsed();
        return r;
    }

    DemoReply head(const QByteArray &target) { return finish(client_.Head(target.toStdString())); }

    DemoReply post(const QByteArray &target, const QByteArray &body,
                   const httplib::Headers &headers = {},
                   const char *contentType = "application/x-www-form-urlencoded")
    {
        return finish(client_.Post(target.toStdString(), headers, body.constData(),
                                   std::size_t(body.size()), contentType));
    }

private:
    static DemoReply finish(const httplib::Result &result)
    {
        DemoReply r;
        r.completed = bool(result);
        if (result) {
            r.status = result->status;
            r.headers = result->headers;
            r.body = QByteArray::fromStdString(result->body);
        }
        return r;
    }

    httplib::Client client_;
};
