#include "catalogue/Audio.h"

#include "api/CryptoUtils.h"

namespace tunebox {

QString audioKey(int ownerId, int aid)
{
    return QString::number(ownerId) + QLatin1Char('_') + QString::number(aid);
}

Audio::Audio(int aid, int ownerId, QString artist, QString title, int duration)
    : m_aid(aid), m_ownerId(ownerId), m_duration(duration), m_artist(std::move(artist)),
      m_title(std::move(title))
{}

QString Audio::artist() const
{
    std::lock_guard lock(m_textMutex);
    return m_artist;
}

void Audio::setArtist(const QString &artist)
{
    std::lock_guard lock(m_textMutex);
    m_artist = artist;
    m_foldedValid = false;
}

QString Audio::title() const
{
    std::lock_guard lock(m_textMutex);
    return m_title;
}

void Audio::setTitle(const QString &title)
{
    std::lock_guard lock(m_textMutex);
    m_title = title;
    m_foldedValid = false;
}

void Audio::foldedText(QString &artist, QString &title) const
{
    std::lock_guard lock(m_textMutex);
    if (!m_foldedValid) {
        m_foldedArtist = CryptoUtils::textToHtml(m_artist).toCaseFolded();
        m_foldedTitle = CryptoUtils::textToHtml(m_title).toCaseFolded();
        m_foldedValid = true;
    }
    artist = m_foldedArtist;
    title = m_foldedTitle;
}

} // namespace tunebox
