#pragma once

#include "app/MainScreenCommands.h"
#include "app/ViewController.h"

namespace tunebox {

// The main screen: the user's tracks once signed in. It grows into the screen with the track
// list, the player panel and the section menu; for now it is the titled root that the sign-in
// flow leads to and that sign-out leaves.
class MainViewController : public ViewController, public MainScreenCommands
{
    Q_OBJECT

public:
    explicit MainViewController(QObject *parent = nullptr);

    // MainScreenCommands: nothing plays on this screen yet, so there is nothing to move.
    void needAudioToPlay(bool byUser) override;
    void needPrevToPlay(bool byUser) override;
    void playerDidPlayOrPause() override;
    void stop() override;
};

} // namespace tunebox
