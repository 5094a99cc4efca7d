// The demo server behind --demo, built as a module of its own (libtunebox-demo.so): the
// program loads it only with --demo, so other launches do not map the HTTP server, TLS and MP3
// encoder libraries it needs.
#include "app/DemoModuleApi.h"

#include "demoserver/DemoServer.h"

#include <memory>

namespace {

void *start(const QString &stateFile, QString *baseUrl)
{
    demo::DemoOptions options;
    options.stateFile = stateFile;
    auto server = std::make_unique<demo::DemoServer>(options);
    if (!server->start()) {
        return nullptr;
    }
    *baseUrl = server->baseUrl();
    return server.release();
}

void stop(void *server)
{
    delete static_cast<demo::DemoServer *>(server);
}

const tunebox::DemoModuleApi kApi{tunebox::DemoModuleApi::Version, &start, &stop};

} // namespace

extern "C" Q_DECL_EXPORT const tunebox::DemoModuleApi *tunebox_demo_module()
{
    return &kApi;
}
