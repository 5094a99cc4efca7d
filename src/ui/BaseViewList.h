#pragma once

#include <QObject>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

namespace tunebox {

// A list whose rows can show a delete button, swiped in by a horizontal drag on a row (or
// chosen from the row's context menu). At most one row shows it. A swipe on a row toggles the
// button there; a swipe on another row moves it there once the fade-out has ended. Pressing the
// button hides it and commits the deletion of the row. The albums screen uses this class as is;
// the track list (FullListTableView) decides which lists allow it.
//
// The view draws the button on deleteButtonRow, fading it to deleteButtonVisible over
// fadeDuration; SwipeDeleteButton.qml is that part of a row (it reports the drags). QML name:
// BaseViewListController. Main thread only.
class BaseViewList : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(BaseViewListController)
    QML_UNCREATABLE("made by the application")
    // The row whose button is shown or fading in (editingPath); -1 when none.
    Q_PROPERTY(int editingRow READ editingRow NOTIFY deleteButtonChanged)
    // The row that holds the button, also while it fades out; -1 when there is none.
    Q_PROPERTY(int deleteButtonRow READ deleteButtonRow NOTIFY deleteButtonChanged)
    // Where the button's opacity is heading: true fading in or shown, false fading out.
    Q_PROPERTY(bool deleteButtonVisible READ deleteButtonVisible NOTIFY deleteButtonChanged)
    Q_PROPERTY(int fadeDuration READ fadeDuration CONSTANT)

public:
    static constexpr int FadeMs = 300;

    explicit BaseViewList(QObject *parent = nullptr);

    int editingRow() const { return m_editingRow; }
    int deleteButtonRow() const { return m_buttonRow; }
    bool deleteButtonVisible() const { return m_buttonRow >= 0 && m_editingRow == m_buttonRow; }
    static int fadeDuration() { return FadeMs; }

    // A swipe on the row: toggles the button there, or moves it there from another row.
    Q_INVOKABLE void showOrHideDelete(int row);
    // Shows the button on the row (nothing when it is there already).
    Q_INVOKABLE void showDelete(int row);
    // Fades the button out, if one is shown.
    Q_INVOKABLE void hideDelete();
    // The button of the row was pressed: hide it and delete the row.
    Q_INVOKABLE void didDelete(int row);
    // Whether rows of this list may show the button. Here: always.
    Q_INVOKABLE virtual bool needShowDeleteForIndexPath(int row) const;

signals:
    void deleteButtonChanged();
    // The user confirmed the deletion of the row (after commitEditingStyle ran).
    void rowDeleted(int row);

protected:
    // Deletes the row; the base does nothing beyond announcing it through rowDeleted.
    virtual void commitEditingStyle(int row);
    // The rows were replaced: the button follows its row to newRow, or goes at once when the
    // row is gone (-1).
    void moveDeleteButton(int newRow);

private:
    void setButton(int buttonRow, int editingRow);
    void fadeOutEnded();

    int m_editingRow = -1;
    int m_buttonRow = -1;
    int m_showAfterHide = -1; // a swipe on another row while the button faded out
    QTimer m_fadeOut;
};

} // namespace tunebox
