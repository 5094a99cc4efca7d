#include "catalogue/Audio.h"

#include "api/CryptoUtils.h"

namespace tunebox {

namespace {
void bumpTextVersion(std::atomic<quint32> &version, std::atomic<quint64> &generation)
{
    generation.fetch_add(1, std::memory_order_acq_rel);
    if (version.fetch_add(1, std::memory_order_acq_rel) + 1 == 0) {
        version.store(1, std::memory_order_release); // 0 stays free for "not known yet"
    }
}
} // namespace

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
    bumpTextVersion(m_textVersion, s_textGeneration);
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
    bumpTextVersion(m_textVersion, s_textGeneration);
}

void Audio::foldLocked() const
{
    if (!m_foldedValid) {
        m_foldedArtist = CryptoUtils::textToHtml(m_artist).toCaseFolded();
        m_foldedTitle = CryptoUtils::textToHtml(m_title).toCaseFolded();
        m_searchText = m_foldedArtist + QChar(SearchTextSeparator) + m_foldedTitle;
        m_foldedValid = true;
    }
}

void Audio::foldedText(QString &artist, QString &title) const
{
    std::lock_guard lock(m_textMutex);
    foldLocked();
    artist = m_foldedArtist;
    title = m_foldedTitle;
}

QString Audio::searchText() const
{
    std::lock_guard lock(m_textMutex);
    foldLocked();
    return m_searchText;
}

} // namespace tunebox
