#include "catalogue/AudioLogic.h"

namespace tunebox {

AudioLogic &AudioLogic::instance()
{
    static AudioLogic *logic = new AudioLogic; // lives until the process ends
    return *logic;
}

AudioLogic::AudioLogic()
{
    setGlobal(true);
}

AudioList AudioLogic::composeList() const
{
    const AudioList shown = filteredList();
    const AudioList found = globalResult();
    if (!found || found->isEmpty()) {
        return shown;
    }
    AudioVector rows;
    rows.reserve(shown->size() + found->size());
    rows += *shown;
    rows += *found;
    return makeAudioList(std::move(rows));
}

AudioPtr AudioLogic::createNewAudio(bool saveFlag, int aid, int ownerId, const QString &artist,
                                    const QString &title, int duration)
{
    Q_UNUSED(saveFlag);
    AudioPtr audio = findAudio(aid, ownerId);
    if (!audio) {
        audio = std::make_shared<Audio>();
    }
    audio->setAid(aid);
    audio->setOwner_id(ownerId);
    audio->setArtist(artist);
    audio->setTitle(title);
    audio->setDuration(duration);
    audio->setState(AudioStateNone);
    return audio;
}

} // namespace tunebox
