#pragma once

#include "app/WebProfile.h"

#include <QString>

#include <memory>

class QQmlApplicationEngine;

namespace tunebox {

struct Config;
struct DemoModuleApi;

// The demo server of --demo, from its module (libtunebox-demo.so), running on loopback; stopped
// when this goes. Like a real network it keeps, across starts of the program, the sessions it
// issued and the user's state it changed, in demoNetworkStateFile(), and listens on the port of
// the last start when it is free.
class DemoNetwork
{
public:
    // Starts the server and points the OAuth and API bases of config at it. Null, with a line
    // on the console, when the module or the server could not start. Main thread.
    static std::unique_ptr<DemoNetwork> start(Config &config);
    ~DemoNetwork();
    DemoNetwork(const DemoNetwork &) = delete;
    DemoNetwork &operator=(const DemoNetwork &) = delete;

    QString baseUrl() const { return m_baseUrl; }

private:
    DemoNetwork(const DemoModuleApi *api, void *server, QString baseUrl);

    const DemoModuleApi *m_api;
    void *m_server;
    QString m_baseUrl;
};

// <home>/demo-network.json: the demo network's own file. It holds the session secrets it issued,
// as the network's servers would, and is readable by the user only.
inline constexpr char kDemoNetworkStateFileName[] = "demo-network.json";
QString demoNetworkStateFile();

// Before the application object exists: the web engine's set-up, kept quiet, and its cookie
// deletion registered as the session's (a sign-out deletes every cookie). It loads none of the
// web engine's libraries and starts no web engine process; setUpWebProfile() (the sign-in
// screen's view) does.
void prepareWebEngine();

// With the application object and Config::current() in place: the application delegate's
// launch (first screen from the stored session, translations, the offline lists) and the
// window, loaded into the engine. False when the window could not be loaded.
bool launchShell(QQmlApplicationEngine &engine);

// Builds the application from the command line and runs its main loop; returns the exit code.
int runApplication(int argc, char *argv[]);

} // namespace tunebox
