/*
 * Implements the shared track record's text. The artist and the title are read and written under
 * the record's mutex, and each write advances both that record's text version and the text
 * generation shared by all records, so a reader holding folded text can tell whether it is still
 * current. The folded and search texts copy both strings under the lock and do the decoding and
 * case folding outside it.
 */
#include "catalogue/Audio.h"

#include "api/CryptoUtils.h"

namespace tunebox {

namespace {
// Runs with the record's text mutex held, so two setters on one record never interleave here.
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
    bumpTextVersion(m_textVersion, s_textGeneration);
}

void Audio::foldedText(QString &artist, QString &title) const
{
    QString a;
    QString t;
    {
        std::lock_guard lock(m_textMutex);
        a = m_artist;
        t = m_title;
    }
    artist = CryptoUtils::textToHtml(a).toCaseFolded();
    title = CryptoUtils::textToHtml(t).toCaseFolded();
}

QString Audio::searchText() const
{
    QString artist;
    QString title;
    foldedText(artist, title);
    return artist + QChar(SearchTextSeparator) + title;
}

} // namespace tunebox
