#pragma once

class QQmlEngine;

namespace tunebox {

// What an engine needs at run time for the QML module "Tunebox": the resources' root as an
// import path (the module lies under qrc:/Tunebox/) and the "image://solid/<colour>" images.
// The module's types are declared in their headers (QML_ELEMENT and the like; those of the
// layers below ui/ in ui/QmlTypes.h) and registered when the module is first imported. Call
// before loading any view into the engine.
void registerQmlTypes(QQmlEngine &engine);

// The translations for the system's language (English where there is none), installed once
// for the process.
void installTranslations();

} // namespace tunebox
