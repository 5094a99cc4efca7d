/*
 * Fills a TrackListModel from the current logic and keeps selection, keyboard cursor, search state
 * and the delete button consistent across every reload. It also routes taps, long presses and
 * accessory actions to the main controller, SaveQueue or the logic. Logic notices come in through
 * Notices, which re-posts each one to the main thread. showRows is the central reload: it replaces
 * the rows first, then recomputes the delete button, selection, cursor and search-pending flag
 * against the new rows. Deletion is offered only while the logic is a CachedAudioLogic.
 */
#include "ui/FullListTableView.h"

#include "catalogue/AudioLogic.h"
#include "offline/CachedAudio.h"
#include "offline/CachedAudioLogic.h"
#include "offline/SaveQueue.h"
#include "platform/Dispatch.h"
#include "platform/RegionGate.h"
#include "ui/FullListController.h"
#include "ui/TrackListModel.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QWindow>

#include <algorithm>

namespace tunebox {

// Logics report from reply queues and workers; the list lives on the main thread and may be
// gone by the time a notice gets there.
class FullListTableView::Notices : public AudioLogicDelegate
{
public:
    // The list is held through a QPointer. Each notice checks it on the main thread, so a notice
    // that arrives after the list is destroyed does nothing.
    explicit Notices(FullListTableView *list) : m_list(list) {}
    void didChangeContent(bool animated) override
    {
        postToMain([list = m_list, animated] {
            if (list) {
                list->didChangeContent(animated);
            }
        });
    }
    void didChangeAudioState(const AudioPtr &audio) override
    {
        postToMain([list = m_list, audio] {
            if (list) {
                list->didChangeAudioState(audio);
            }
        });
    }
    void didEndSearchWait() override
    {
        postToMain([list = m_list] {
            if (list) {
                list->didEndSearchWait();
            }
        });
    }
    // didDeleteRowAtIndex: nothing sends it; the rows follow the change notice instead.

private:
    QPointer<FullListTableView> m_list;
};

FullListTableView::FullListTableView(ILogicController *logic, QObject *parent)
    : BaseViewList(parent), m_notices(std::make_shared<Notices>(this)),
      m_model(new TrackListModel(this)), m_regionOpen(RegionGate::isOpen())
{
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &FullListTableView::countChanged);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &FullListTableView::countChanged);
    // Each change of the button row re-reads the track under it, so showRows can find that same
    // track again after the rows are replaced.
    connect(this, &BaseViewList::deleteButtonChanged, this,
            [this] { m_editingAudio = m_model->audioAt(deleteButtonRow()); });

    SaveQueue &queue = SaveQueue::instance();
    connect(&queue, &SaveQueue::progressViewChanged, this, &FullListTableView::showProgress);
    // A download already running when the list is made gets its ring at once; later downloads
    // arrive through progressViewChanged.
    if (DownloadProgress *running = queue.largeProgressView()) {
        showProgress(running);
    }

    if (QInputMethod *im = QGuiApplication::inputMethod()) {
        connect(im, &QInputMethod::keyboardRectangleChanged, this, [this, im] {
            QWindow *w = QGuiApplication::focusWindow();
            // Without a focus window the window rect is empty, so the intersection is invalid and
            // the bottom inset falls to 0.
            keyboardChanged(im->keyboardRectangle(), w ? QRectF(QPointF(), w->size()) : QRectF());
        });
    }
    // m_logic must be set before the first reload, because showRows reads its rows from it.
    if (logic) {
        setLogic(logic);
        logic->setDelegate(m_notices);
        reloadWithAnimation(false);
    }
}

FullListTableView::~FullListTableView() = default;

std::shared_ptr<AudioLogicDelegate> FullListTableView::logicDelegate() const
{
    return m_notices;
}

QObject *FullListTableView::modelObject() const
{
    return m_model;
}

int FullListTableView::count() const
{
    return m_model->rowCount();
}

void FullListTableView::setLogic(ILogicController *logic)
{
    if (logic != m_logic) {
        m_logic = logic;
        // The cursor is cleared because the new logic's rows are different tracks.
        setCursorRow(-1); // other rows
        emit logicChanged();
        updateSearchPending();
    }
}

bool FullListTableView::canDelete() const
{
    // Deletion depends on the logic's dynamic type, so needShowDeleteForIndexPath gives the same
    // answer for every row.
    return dynamic_cast<CachedAudioLogic *>(m_logic) != nullptr;
}

bool FullListTableView::needShowDeleteForIndexPath(int row) const
{
    Q_UNUSED(row);
    return canDelete();
}

void FullListTableView::setRegionOpen(bool open)
{
    if (open != m_regionOpen) {
        m_regionOpen = open;
        emit regionOpenChanged();
    }
}

CircularProgress *FullListTableView::progressView() const
{
    return m_progressView;
}

void FullListTableView::showProgress(DownloadProgress *progress)
{
    CircularProgress *old = m_progressView;
    // The old ring goes through deleteLater, so anything still bound to it while
    // progressViewChanged is handled still sees a live object.
    m_progressView = progress ? new CircularProgress(progress, this) : nullptr;
    emit progressViewChanged();
    if (old) {
        old->deleteLater();
    }
}

void FullListTableView::setContentTopInset(qreal inset)
{
    if (inset != m_topInset) {
        m_topInset = inset;
        emit insetsChanged();
    }
}

// --- rows ------------------------------------------------------------------------------------

void FullListTableView::reloadTable()
{
    reloadWithAnimation(true);
}

void FullListTableView::reloadWithAnimation(bool animated)
{
    showRows(animated, false);
}

void FullListTableView::showRows(bool animated, bool filterChanged)
{
    // The track is copied first, because moveDeleteButton emits deleteButtonChanged, and that
    // handler overwrites m_editingAudio from the new row.
    const AudioPtr editing = m_editingAudio;
    m_model->setRows(m_logic ? m_logic->list() : makeAudioList());
    // With no logic, or with a negative index from findRowIndex, moveDeleteButton drops the button
    // at once.
    if (editing) {
        // The delete button stays with its track, wherever the track is now.
        moveDeleteButton(m_logic ? m_logic->findRowIndex(*editing) : -1);
    }
    emit reloaded(animated, filterChanged);
    // Selection is recomputed against the new rows. The cursor is then clamped: with 5 rows and a
    // cursor of 7 it becomes 4, and 0 rows give -1.
    selectCurrent();
    // Other rows under a new filter; the same ones (fewer perhaps) after a content reload.
    setCursorRow(filterChanged ? -1 : std::min(m_cursorRow, count() - 1));
    updateSearchPending();
}

void FullListTableView::updateSearchPending()
{
    // A search is pending only with a logic, non-empty search text and a waiting logic, so an
    // empty search never shows the wait.
    const bool pending = m_logic && !m_searchText.isEmpty() && m_logic->isSearchPending();
    if (pending != m_searchPending) {
        m_searchPending = pending;
        emit searchPendingChanged();
    }
}

void FullListTableView::selectCurrent()
{
    const AudioPtr playing = m_playing ? m_playing() : nullptr;
    // With no playing-track callback, nothing playing or no logic, the selection is cleared.
    setSelectedRow(playing && m_logic ? m_logic->findRowIndex(*playing) : -1);
}

void FullListTableView::setSelectedRow(int row)
{
    if (row != m_selectedRow) {
        m_selectedRow = row;
        emit selectedRowChanged();
    }
}

AudioPtr FullListTableView::findAudioByRow(int row) const
{
    return m_logic ? m_logic->findAudioByRow(row) : nullptr;
}

void FullListTableView::selectRow(int row)
{
    if (row < 0 || row >= count()) {
        qWarning("selectRow: row %d is not among the %d rows; nothing selected", row, count());
        return;
    }
    // The view is asked to scroll to the row before the row becomes selected.
    emit positionRequested(row);
    setSelectedRow(row);
}

void FullListTableView::deselectRow()
{
    setSelectedRow(-1);
}

// --- search ----------------------------------------------------------------------------------

void FullListTableView::setSearchText(const QString &text)
{
    if (text == m_searchText) {
        return;
    }
    m_searchText = text;
    emit searchTextChanged();
    // Rows are shown again only when search() returns true; the pending flag is refreshed either
    // way.
    if (m_logic && m_logic->search(text)) {
        showRows(true, true);
    }
    updateSearchPending();
}

void FullListTableView::clearSearch()
{
    if (!m_searchText.isEmpty()) {
        m_searchText.clear();
        emit searchTextChanged();
    }
    // The logic's search is reset even when the text was already empty, and
    // keyboardDismissRequested is always emitted.
    if (m_logic) {
        m_logic->search(QString());
    }
    updateSearchPending();
    emit keyboardDismissRequested();
}

// --- gestures --------------------------------------------------------------------------------

void FullListTableView::didSelectRow(int row)
{
    const AudioPtr audio = m_model->audioAt(row);
    // A tap on a row without a track stops playback instead of selecting the row.
    if (!audio) {
        if (m_stopPlayback) {
            m_stopPlayback();
        }
        return;
    }
    setSelectedRow(row);
    setCursorRow(row); // the keyboard goes on from the row clicked
    if (m_controller) {
        m_controller->tableDidPlay(audio);
    }
}

void FullListTableView::willDisplayRow(int row)
{
    // The test is equality, not >=, so scrolling past the trigger row does not ask again; with 100
    // rows the trigger is row 100 - PagingDistance. Only AudioLogic lists page.
    if (m_logic && row >= 0 && row == count() - PagingDistance &&
        dynamic_cast<AudioLogic *>(m_logic)) {
        m_logic->loadMore();
    }
}

void FullListTableView::accessoryTapped(int row)
{
    const AudioPtr audio = m_model->audioAt(row);
    // Only tracks in state None are queued. A track the cached logic already holds is not queued a
    // second time.
    if (!audio || audio->state() != AudioState::None) {
        return;
    }
    if (CachedAudioLogic::instance().findAudio(audio->aid(), audio->owner_id())) {
        qInfo("Track %s is downloaded already; not queued again", qPrintable(audio->key()));
        return;
    }
    SaveQueue::instance().addAudioToQueue(audio);
}

bool FullListTableView::canCancelDownload(int row) const
{
    const AudioPtr audio = m_model->audioAt(row);
    return audio && SaveQueue::instance().isset(*audio);
}

void FullListTableView::cancelDownload(int row)
{
    if (const AudioPtr audio = m_model->audioAt(row)) {
        SaveQueue::instance().cancel(*audio);
    }
}

bool FullListTableView::canRetryDownload(int row) const
{
    const AudioPtr audio = m_model->audioAt(row);
    // canDownload excludes failed tracks, so a row offers either download or retry, never both.
    return audio && audio->state() == AudioState::None && SaveQueue::instance().hasFailed(*audio);
}

void FullListTableView::retryDownload(int row)
{
    if (canRetryDownload(row)) {
        // The retry goes through accessoryTapped, which checks the state and the cached store
        // again.
        accessoryTapped(row); // the failed accessory's tap: queued again unless stored already
    }
}

bool FullListTableView::canDownload(int row) const
{
    const AudioPtr audio = m_model->audioAt(row);
    return m_regionOpen && audio && audio->state() == AudioState::None &&
           !SaveQueue::instance().hasFailed(*audio) && // retried through its own item
           !CachedAudioLogic::instance().findAudio(audio->aid(), audio->owner_id());
}

void FullListTableView::setCursorRow(int row)
{
    // Any out-of-range row, including one past the end after the rows shrink, becomes -1, so the
    // cursor never points outside the model.
    if (row < 0 || row >= count()) {
        row = -1;
    }
    if (row != m_cursorRow) {
        m_cursorRow = row;
        emit cursorRowChanged();
    }
}

void FullListTableView::placeCursor(int firstRowInSight, int lastRowInSight)
{
    // A cursor in sight is kept. Otherwise it moves to the selected row if that is in sight, else
    // to the first visible row. With 0 rows that clamps to 0, which setCursorRow turns into -1.
    if (m_cursorRow >= 0 && m_cursorRow >= firstRowInSight && m_cursorRow <= lastRowInSight) {
        return;
    }
    const bool playingInSight =
        m_selectedRow >= 0 && m_selectedRow >= firstRowInSight && m_selectedRow <= lastRowInSight;
    setCursorRow(playingInSight ? m_selectedRow
                                : std::clamp(firstRowInSight, 0, std::max(0, count() - 1)));
}

void FullListTableView::moveCursor(int delta)
{
    const int rows = count();
    if (rows == 0) {
        setCursorRow(-1);
        return;
    }
    // The first move with no cursor lands on the selected row, or on row 0, and ignores delta.
    if (m_cursorRow < 0) {
        setCursorRow(m_selectedRow >= 0 ? m_selectedRow : 0);
        return;
    }
    // The sum is done in qint64 so a large delta cannot overflow int before clamping. With cursor
    // 3, delta -10 and 20 rows, the cursor goes to 0.
    const qint64 target = qint64(m_cursorRow) + delta;
    setCursorRow(int(std::clamp<qint64>(target, 0, rows - 1)));
}

void FullListTableView::activateCursor()
{
    if (m_cursorRow >= 0) {
        didSelectRow(m_cursorRow);
    }
}

bool FullListTableView::canAssignAlbum(int row) const
{
    const AudioPtr audio = m_model->audioAt(row);
    // An album can be assigned to a saved track or to any CachedAudio object.
    return audio && (audio->state() == AudioState::Saved ||
                     dynamic_cast<const CachedAudio *>(audio.get()) != nullptr);
}

void FullListTableView::handleLongPress(int row)
{
    if (!m_controller || !canAssignAlbum(row)) {
        return;
    }
    // The chooser may stay open while the rows change: the album goes to the track pressed.
    const AudioPtr audio = m_model->audioAt(row);
    // The handler may run after the list is gone, so it checks the QPointer. It sets the album
    // only when the logic supports SetAlbumForAudio.
    QPointer<FullListTableView> self(this);
    m_controller->toAlbums([self, audio](int albumId) {
        if (self && self->m_logic &&
            self->m_logic->respondsTo(ILogicController::Optional::SetAlbumForAudio)) {
            self->m_logic->setAlbum(audio, albumId);
        }
    });
}

void FullListTableView::pullToRefresh()
{
    // One refresh runs at a time; endRefreshing must be called before the next pull starts
    // another.
    if (m_refreshing || !m_refresh) {
        return;
    }
    m_refreshing = true;
    emit refreshingChanged();
    m_refresh();
}

void FullListTableView::endRefreshing()
{
    if (m_refreshing) {
        m_refreshing = false;
        emit refreshingChanged();
    }
}

void FullListTableView::keyboardChanged(const QRectF &keyboard, const QRectF &window)
{
    const QRectF covered = keyboard.intersected(window);
    // Only the part of the keyboard inside the window counts, so a keyboard outside the window
    // gives an inset of 0.
    const qreal bottom = covered.isValid() ? covered.height() : 0;
    if (bottom != m_bottomInset) {
        m_bottomInset = bottom;
        emit insetsChanged();
    }
}

// --- deletion --------------------------------------------------------------------------------

void FullListTableView::commitEditingStyle(int row)
{
    const AudioPtr audio = m_model->audioAt(row);
    if (!audio || !m_logic) {
        return;
    }
    // The row goes with the logic's change notice; here only playback of the track ends.
    QPointer<FullListTableView> self(this);
    // The completion goes through postToMain and a QPointer because the list may be gone when it
    // runs. Playback stops only when the playing track's aid matches the deleted one.
    m_logic->deleteAudio(audio, [self, audio] {
        postToMain([self, audio] {
            if (!self) {
                return;
            }
            const AudioPtr playing = self->m_playing ? self->m_playing() : nullptr;
            if (playing && playing->aid() == audio->aid() && self->m_stopPlayback) {
                self->m_stopPlayback();
            }
        });
    });
}

// --- logic notices ---------------------------------------------------------------------------

void FullListTableView::didChangeContent(bool animated)
{
    showRows(animated, false);
}

void FullListTableView::didEndSearchWait()
{
    updateSearchPending();
}

void FullListTableView::didChangeAudioState(const AudioPtr &audio)
{
    if (!audio || !m_logic) {
        return;
    }
    // Only the track's own row is told to update, using the index the logic gives for it.
    m_model->stateChanged(m_logic->findRowIndex(*audio));
}

} // namespace tunebox
