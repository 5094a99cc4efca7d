#pragma once

class QQmlEngine;

namespace tunebox {

// The types and values the QML views use, in module "Tunebox" 1.0: the ThemePalette singleton,
// HitTestArea, the screen controllers (not creatable), and the "image://solid/<colour>" images.
// Call before loading any view into the engine, and before the first QML file of the views'
// folder (qrc:/Tunebox/) is loaded into any engine: that loads the module's plugin, after which
// the engine takes no more types into the module.
void registerQmlTypes(QQmlEngine &engine);

// The translations for the system's language (English where there is none), installed once
// for the process.
void installTranslations();

} // namespace tunebox
