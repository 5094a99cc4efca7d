#include "ui/BaseViewList.h"

namespace tunebox {

BaseViewList::BaseViewList(QObject *parent) : QObject(parent)
{
    m_fadeOut.setSingleShot(true);
    m_fadeOut.setInterval(FadeMs);
    connect(&m_fadeOut, &QTimer::timeout, this, &BaseViewList::fadeOutEnded);
}

bool BaseViewList::needShowDeleteForIndexPath(int row) const
{
    Q_UNUSED(row);
    return true;
}

void BaseViewList::setButton(int buttonRow, int editingRow)
{
    if (buttonRow != m_buttonRow || editingRow != m_editingRow) {
        m_buttonRow = buttonRow;
        m_editingRow = editingRow;
        emit deleteButtonChanged();
    }
}

void BaseViewList::showOrHideDelete(int row)
{
    if (row < 0 || !needShowDeleteForIndexPath(row)) {
        return;
    }
    if (m_editingRow >= 0) {
        // Hide it; a swipe on another row brings it there once the fade-out has ended.
        m_showAfterHide = row != m_editingRow ? row : -1;
        hideDelete();
        return;
    }
    if (m_fadeOut.isActive()) {
        // Still fading out from an earlier swipe: this swipe decides what follows it.
        m_showAfterHide = row;
        return;
    }
    showDelete(row);
}

void BaseViewList::showDelete(int row)
{
    if (row < 0 || row == m_editingRow) {
        return;
    }
    m_fadeOut.stop();
    setButton(row, row); // a new button, fully transparent, fading in on that row
}

void BaseViewList::hideDelete()
{
    if (m_editingRow < 0) {
        return;
    }
    setButton(m_buttonRow, -1);
    m_fadeOut.start();
}

void BaseViewList::fadeOutEnded()
{
    setButton(-1, -1); // the button is forgotten
    const int next = std::exchange(m_showAfterHide, -1);
    if (next >= 0) {
        showDelete(next);
    }
}

void BaseViewList::didDelete(int row)
{
    if (row < 0 || row != m_editingRow) {
        qInfo("Delete pressed on row %d, which shows no delete button; ignored", row);
        return;
    }
    m_showAfterHide = -1;
    hideDelete();
    commitEditingStyle(row);
    emit rowDeleted(row);
}

void BaseViewList::commitEditingStyle(int row)
{
    Q_UNUSED(row);
}

void BaseViewList::moveDeleteButton(int newRow)
{
    if (m_buttonRow < 0) {
        return;
    }
    if (newRow < 0) {
        m_fadeOut.stop();
        m_showAfterHide = -1;
        setButton(-1, -1);
        return;
    }
    setButton(newRow, m_editingRow >= 0 ? newRow : -1);
}

} // namespace tunebox
