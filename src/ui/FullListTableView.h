#pragma once

#include "catalogue/AudioLogicDelegate.h"
#include "catalogue/ILogicController.h"
#include "ui/BaseViewList.h"
#include "ui/CircularProgress.h"

#include <QPointer>
#include <QRectF>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

namespace tunebox {

class DownloadProgress;
class FullListController;
class TrackListModel;

// The track list of the main screen: shows the rows of one list logic at a time, filters them
// from the search field, pages the remote lists, hands tapped rows to the main screen, queues
// downloads from the rows' accessories, deletes downloads with the delete button, opens the
// album chooser for downloaded tracks, follows the player panel and the on-screen keyboard
// with its insets, and keeps the playing track's row selected across reloads.
//
// Every list logic reports to it through logicDelegate(); those notices may come from any
// thread and are moved to the main thread here. Everything else runs on the main thread.
//
// The main screen wires it:
//   list->setMainController(this);                  // tableDidPlay, toAlbums
//   list->setPlayingAudio([panel] { return panel->currentAudio(); });
//   list->setStopPlayback([panel] { panel->stop(); });
//   list->setRefreshHandler([this] { AudioLogic::instance().firstRequest([this] { pulled(); }); });
//   for (logic : sections) logic->setDelegate(list->logicDelegate());
//   on a section change: list->clearSearch(); list->setLogic(l); list->reloadTable();
// and the panel drives contentTopInset. The play order's selection hook is selectRow().
//
// QML: registered as FullListTableViewController (module Tunebox); its view is
// FullListTableView.qml (qrc:/Tunebox/), given this object as its `controller`.
class FullListTableView : public tunebox::BaseViewList
{
    Q_OBJECT
    QML_NAMED_ELEMENT(FullListTableViewController)
    QML_UNCREATABLE("made by the application")
    Q_PROPERTY(QObject *model READ modelObject CONSTANT)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(int selectedRow READ selectedRow NOTIFY selectedRowChanged)
    // The logic still looks for the search text in the network's catalogue: an empty result is
    // not final ("nothing found" waits).
    Q_PROPERTY(bool searchPending READ searchPending NOTIFY searchPendingChanged)
    // The space the player panel covers at the top (its height while shown, else 0).
    Q_PROPERTY(
        qreal contentTopInset READ contentTopInset WRITE setContentTopInset NOTIFY insetsChanged)
    // The part of the list the on-screen keyboard covers.
    Q_PROPERTY(qreal contentBottomInset READ contentBottomInset NOTIFY insetsChanged)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY refreshingChanged)
    // Downloads may be deleted from this list (the downloads section).
    Q_PROPERTY(bool canDelete READ canDelete NOTIFY logicChanged)
    // The region gate of the download buttons; initially RegionGate::isOpen().
    Q_PROPERTY(bool regionOpen READ regionOpen WRITE setRegionOpen NOTIFY regionOpenChanged)
    // The ring of the running download (the download queue's current progress), or null.
    Q_PROPERTY(tunebox::CircularProgress *progressView READ progressView NOTIFY progressViewChanged)
    // The keyboard's row: Up and Down move it, Enter plays it, the Menu key opens its menu. It
    // is not the selection (the playing track's row); -1 when there is none.
    Q_PROPERTY(int cursorRow READ cursorRow WRITE setCursorRow NOTIFY cursorRowChanged)

public:
    // A remote list asks for its next page when the row this far before its end comes into
    // view.
    static constexpr int PagingDistance = 15;

    explicit FullListTableView(ILogicController *logic = nullptr, QObject *parent = nullptr);
    ~FullListTableView() override;

    ILogicController *logic() const { return m_logic; }
    // Replaces the logic; the rows follow with the next reloadTable().
    void setLogic(ILogicController *logic);
    void setMainController(FullListController *controller) { m_controller = controller; }
    FullListController *mainController() const { return m_controller; }
    // The track the player panel shows (null when nothing plays or the panel is hidden).
    void setPlayingAudio(std::function<AudioPtr()> playing) { m_playing = std::move(playing); }
    // Stops playback and hides the panel.
    void setStopPlayback(std::function<void()> stop) { m_stopPlayback = std::move(stop); }
    // What a pull (or F5) runs; the owner calls endRefreshing() when it is done.
    void setRefreshHandler(std::function<void()> handler) { m_refresh = std::move(handler); }

    // The delegate to give every list logic shown here: moves their notices to this list on
    // the main thread, and drops them once the list is gone.
    std::shared_ptr<AudioLogicDelegate> logicDelegate() const;

    TrackListModel *model() const { return m_model; }
    QObject *modelObject() const;
    int count() const;
    QString searchText() const { return m_searchText; }
    bool searchPending() const { return m_searchPending; }
    int selectedRow() const { return m_selectedRow; }
    qreal contentTopInset() const { return m_topInset; }
    void setContentTopInset(qreal inset);
    qreal contentBottomInset() const { return m_bottomInset; }
    bool refreshing() const { return m_refreshing; }
    bool canDelete() const;
    bool regionOpen() const { return m_regionOpen; }
    void setRegionOpen(bool open);
    CircularProgress *progressView() const;

    // Rows.
    Q_INVOKABLE void reloadTable(); // a fading reload, then selectCurrent
    void reloadWithAnimation(bool animated);
    // Selects the playing track's row when it is among the rows (no scrolling).
    Q_INVOKABLE void selectCurrent();
    AudioPtr findAudioByRow(int row) const;
    // Scrolls the row into view with the least movement, without animation, then selects it.
    Q_INVOKABLE void selectRow(int row);
    Q_INVOKABLE void deselectRow();
    // Shows the first row (a section was switched).
    Q_INVOKABLE void scrollToTop() { emit scrollToTopRequested(); }

    // Search.
    // The text of the search field: filters the logic's rows; reloads only when they changed.
    void setSearchText(const QString &text);
    // Empties the field and ends the logic's filter without reloading (before a logic change).
    Q_INVOKABLE void clearSearch();

    // Gestures forwarded by the view; their rows are the rows on screen (model()).
    Q_INVOKABLE void didSelectRow(int row);
    // The row's delegate is being shown (created or reused): pages the remote lists.
    Q_INVOKABLE void willDisplayRow(int row);
    // The row's download button was tapped.
    Q_INVOKABLE void accessoryTapped(int row);
    // A press and hold on the row (or its menu item): the album chooser for a downloaded track.
    Q_INVOKABLE void handleLongPress(int row);
    Q_INVOKABLE bool canAssignAlbum(int row) const;
    // The row's track waits in the download queue or is being downloaded (its menu offers to
    // cancel); cancelDownload() takes it out, its partial file goes and it reads 0 again.
    Q_INVOKABLE bool canCancelDownload(int row) const;
    Q_INVOKABLE void cancelDownload(int row);
    // The row's last download failed (its menu and its accessory offer to try again).
    Q_INVOKABLE bool canRetryDownload(int row) const;
    Q_INVOKABLE void retryDownload(int row);
    // The row's download button would queue it (its menu offers the same).
    Q_INVOKABLE bool canDownload(int row) const;

    // The keyboard's row.
    int cursorRow() const { return m_cursorRow; }
    // Out of range (or no rows) means none.
    void setCursorRow(int row);
    // Where the cursor goes when the list takes the keyboard: it stays where it is when that
    // is in sight, else it goes to the playing row when that is in sight, else to the first
    // row in sight.
    Q_INVOKABLE void placeCursor(int firstRowInSight, int lastRowInSight);
    // Moves the cursor by delta rows, stopping at the first and the last; without a cursor it
    // first takes the playing row, else the first one.
    Q_INVOKABLE void moveCursor(int delta);
    // Enter: what a tap on the cursor's row does.
    Q_INVOKABLE void activateCursor();
    // Drag past the top, or F5.
    Q_INVOKABLE void pullToRefresh();
    void endRefreshing();
    // The on-screen keyboard's rectangle changed (window coordinates; empty when it is down).
    Q_INVOKABLE void keyboardChanged(const QRectF &keyboard, const QRectF &window);

    bool needShowDeleteForIndexPath(int row) const override;

    // Logic notices, on the main thread.
    void didChangeContent(bool animated);
    void didChangeAudioState(const AudioPtr &audio);
    void didEndSearchWait();

signals:
    void countChanged();
    void searchTextChanged();
    void searchPendingChanged();
    void selectedRowChanged();
    void insetsChanged();
    void refreshingChanged();
    void logicChanged();
    void regionOpenChanged();
    void progressViewChanged();
    void cursorRowChanged();
    // The rows were reloaded (animated: with the fade); the view keeps its place unless the
    // filter changed.
    void reloaded(bool animated, bool filterChanged);
    // The view scrolls the row into view with the least movement, without animation.
    void positionRequested(int row);
    void scrollToTopRequested();
    // The search field gives up the keyboard.
    void keyboardDismissRequested();

protected:
    void commitEditingStyle(int row) override;

private:
    class Notices;
    void setSelectedRow(int row);
    void updateSearchPending();
    void showRows(bool animated, bool filterChanged);
    // Shows the progress of the transfer the save queue began.
    void showProgress(DownloadProgress *progress);

    std::shared_ptr<Notices> m_notices;
    ILogicController *m_logic = nullptr;
    CircularProgress *m_progressView = nullptr; // the running transfer's ring, a child
    FullListController *m_controller = nullptr;
    std::function<AudioPtr()> m_playing;
    std::function<void()> m_stopPlayback;
    std::function<void()> m_refresh;
    TrackListModel *m_model = nullptr;
    AudioPtr m_editingAudio; // the record whose row holds the delete button
    QString m_searchText;
    int m_selectedRow = -1;
    int m_cursorRow = -1;
    qreal m_topInset = 0;
    qreal m_bottomInset = 0;
    bool m_refreshing = false;
    bool m_searchPending = false;
    bool m_regionOpen;
};

} // namespace tunebox
