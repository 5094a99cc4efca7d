#pragma once

namespace tunebox {

// Who answers a drop-down section menu: the main screen, for its own menu and for the one on
// the albums screen. The position counts from 0 in the menu's item order; on the albums screen
// the four items are the sections in order ("ALL", "DOWNLOADS", "RECOMMENDS", "ALBUMS"), so the
// position is the section index.
class SectionMenuDelegate
{
public:
    virtual ~SectionMenuDelegate() = default;

    // The menu callback: switch to the chosen section (dismissing the albums screen when it is
    // presented, unless the choice is the albums section itself).
    virtual void didSelectItemAtIndex(int position) = 0;
};

} // namespace tunebox
