#pragma once

#include "catalogue/Audio.h"

#include <functional>

namespace tunebox {

// What the track list asks of the screen that owns it (the main screen): play a tapped track
// and open the album chooser. The main screen implements it and hands itself to
// FullListTableView::setMainController().
class FullListController
{
public:
    virtual ~FullListController() = default;

    // A row with a track was tapped: pause or resume it when it is the playing track, start it
    // otherwise.
    virtual void tableDidPlay(const AudioPtr &audio) = 0;
    // Opens the album chooser; the handler takes the chosen album identifier.
    virtual void toAlbums(std::function<void(int albumId)> handler) = 0;
};

} // namespace tunebox
