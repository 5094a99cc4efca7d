#pragma once

#include <QColor>
#include <QImage>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace tunebox {

// The one table of colours, measures and fonts that every screen reads: the accent blue of the
// bars, selected rows and the player panel, the red of the sign-out button, the settings of
// the drop-down section menu, and every other colour the QML views draw with. Each call
// returns a new value; nothing is cached.
//
// QML reaches the same values through the ThemePalette singleton (module "Tunebox"); each
// engine makes its own, as it holds nothing.
class ThemePalette : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QColor selectionColor READ selectionColor CONSTANT)
    Q_PROPERTY(QColor playColor READ playColor CONSTANT)
    Q_PROPERTY(QColor redColor READ redColor CONSTANT)
    Q_PROPERTY(qreal itemCellHeight READ itemCellHeight CONSTANT)
    Q_PROPERTY(qreal animationDuration READ animationDuration CONSTANT)
    Q_PROPERTY(qreal backgroundAlpha READ backgroundAlpha CONSTANT)
    Q_PROPERTY(qreal menuAlpha READ menuAlpha CONSTANT)
    Q_PROPERTY(QString arrowImageSource READ arrowImageSource CONSTANT)
    Q_PROPERTY(qreal arrowPadding READ arrowPadding CONSTANT)
    Q_PROPERTY(QColor itemsColor READ itemsColor CONSTANT)
    Q_PROPERTY(QColor mainColor READ mainColor CONSTANT)
    Q_PROPERTY(qreal selectionSpeed READ selectionSpeed CONSTANT)
    Q_PROPERTY(QColor itemTextColor READ itemTextColor CONSTANT)
    Q_PROPERTY(int rowHeight READ rowHeight CONSTANT)
    Q_PROPERTY(QString boldFontFamily READ boldFontFamily CONSTANT)
    Q_PROPERTY(QString regularFontFamily READ regularFontFamily CONSTANT)
    Q_PROPERTY(int barTitleFontSize READ barTitleFontSize CONSTANT)
    Q_PROPERTY(int barButtonFontSize READ barButtonFontSize CONSTANT)
    Q_PROPERTY(QColor barTextShadowColor READ barTextShadowColor CONSTANT)
    // The views' own colours (see below).
    Q_PROPERTY(QColor backgroundColor READ backgroundColor CONSTANT)
    Q_PROPERTY(QColor separatorColor READ separatorColor CONSTANT)
    Q_PROPERTY(QColor rowTitleColor READ rowTitleColor CONSTANT)
    Q_PROPERTY(QColor rowDetailColor READ rowDetailColor CONSTANT)
    Q_PROPERTY(QColor wideRowDetailColor READ wideRowDetailColor CONSTANT)
    Q_PROPERTY(QColor selectedRowTextColor READ selectedRowTextColor CONSTANT)
    Q_PROPERTY(QColor selectedRowDetailColor READ selectedRowDetailColor CONSTANT)
    Q_PROPERTY(QColor cursorRingColor READ cursorRingColor CONSTANT)
    Q_PROPERTY(QColor cursorRingInnerColor READ cursorRingInnerColor CONSTANT)
    Q_PROPERTY(QColor progressRingTrackColor READ progressRingTrackColor CONSTANT)
    Q_PROPERTY(QColor searchBarColor READ searchBarColor CONSTANT)
    Q_PROPERTY(QColor searchFieldColor READ searchFieldColor CONSTANT)
    Q_PROPERTY(QColor searchTextColor READ searchTextColor CONSTANT)
    Q_PROPERTY(QColor searchIconColor READ searchIconColor CONSTANT)
    Q_PROPERTY(QColor nothingFoundTextColor READ nothingFoundTextColor CONSTANT)
    Q_PROPERTY(QColor offlineNoticeColor READ offlineNoticeColor CONSTANT)
    Q_PROPERTY(QColor albumsEmptyTextColor READ albumsEmptyTextColor CONSTANT)
    Q_PROPERTY(QColor albumToolbarColor READ albumToolbarColor CONSTANT)
    Q_PROPERTY(QColor dialogTextColor READ dialogTextColor CONSTANT)
    Q_PROPERTY(QColor noticeTextColor READ noticeTextColor CONSTANT)
    Q_PROPERTY(QColor filledButtonTextColor READ filledButtonTextColor CONSTANT)
    Q_PROPERTY(QColor settingsBackdropColor READ settingsBackdropColor CONSTANT)
    Q_PROPERTY(QColor barTextColor READ barTextColor CONSTANT)
    Q_PROPERTY(QColor barButtonHoverColor READ barButtonHoverColor CONSTANT)
    Q_PROPERTY(QColor barButtonPressedColor READ barButtonPressedColor CONSTANT)
    Q_PROPERTY(QColor barFocusRingColor READ barFocusRingColor CONSTANT)
    Q_PROPERTY(QColor menuDimColor READ menuDimColor CONSTANT)
    Q_PROPERTY(QColor menuItemColor READ menuItemColor CONSTANT)
    Q_PROPERTY(QColor playerColor READ playerColor CONSTANT)
    Q_PROPERTY(QColor playerLineColor READ playerLineColor CONSTANT)
    Q_PROPERTY(QColor playerProgressColor READ playerProgressColor CONSTANT)
    Q_PROPERTY(QColor playerTextColor READ playerTextColor CONSTANT)
    Q_PROPERTY(QColor playerDimTextColor READ playerDimTextColor CONSTANT)
    Q_PROPERTY(QColor scrubTrackColor READ scrubTrackColor CONSTANT)
    Q_PROPERTY(QColor scrubKnobColor READ scrubKnobColor CONSTANT)
    Q_PROPERTY(QColor pressedShadeColor READ pressedShadeColor CONSTANT)
    Q_PROPERTY(QColor focusRingColor READ focusRingColor CONSTANT)
    Q_PROPERTY(QColor roundFocusRingColor READ roundFocusRingColor CONSTANT)
    Q_PROPERTY(QColor sidebarColor READ sidebarColor CONSTANT)
    Q_PROPERTY(QColor sidebarEdgeColor READ sidebarEdgeColor CONSTANT)
    Q_PROPERTY(QColor sidebarSectionTextColor READ sidebarSectionTextColor CONSTANT)
    Q_PROPERTY(QColor sidebarAlbumTextColor READ sidebarAlbumTextColor CONSTANT)
    Q_PROPERTY(QColor sidebarCurrentColor READ sidebarCurrentColor CONSTANT)
    Q_PROPERTY(QColor sidebarHoverColor READ sidebarHoverColor CONSTANT)
    Q_PROPERTY(QColor sidebarPressedColor READ sidebarPressedColor CONSTANT)

public:
    explicit ThemePalette(QObject *parent = nullptr) : QObject(parent) {}

    // Colours of the screens. selectionColor and playColor are the same blue under two names.
    static QColor selectionColor(); // 54, 130, 173
    static QColor playColor();      // 54, 130, 173
    static QColor redColor();       // 231, 76, 60

    // The drop-down section menu.
    Q_INVOKABLE static qreal menuWidth(); // the focused window's width; 0 without one
    static qreal itemCellHeight() { return 44; }
    static qreal animationDuration() { return 0.2; } // seconds
    static qreal backgroundAlpha() { return 0.6; }
    static qreal menuAlpha() { return 0.8; }
    static QImage arrowImage();
    static QString arrowImageSource() { return QStringLiteral("qrc:/images/topmenu_arrow.svg"); }
    static qreal arrowPadding() { return 13; }
    static QColor itemsColor() { return Qt::black; }
    static QColor mainColor() { return Qt::black; }
    static qreal selectionSpeed() { return 0.15; } // seconds
    static QColor itemTextColor() { return Qt::white; }

    // The height of a row and of the player panel.
    static int rowHeight() { return 60; }
    // The two fonts of the screens: the system sans, bold and regular.
    static QString boldFontFamily();
    static QString regularFontFamily() { return boldFontFamily(); }
    // Bar titles and bar buttons: white bold text with a grey shadow at no offset.
    static int barTitleFontSize() { return 17; }
    static int barButtonFontSize() { return 10; }
    static QColor barTextShadowColor() { return Qt::gray; }

    // The screens' ground (the window, the pages, the rows) and the line under each row.
    static QColor backgroundColor() { return Qt::white; }
    static QColor separatorColor() { return grey(0.913f); }
    // A row's bold title (and the settings rows' text), the detail line under it, and in the
    // wide form the lighter artist beside the title and the length.
    static QColor rowTitleColor() { return grey(0.266f); }
    static QColor rowDetailColor() { return grey(0.552f); }
    static QColor wideRowDetailColor() { return grey(0.48f); }
    // The same on a selected row (on selectionColor).
    static QColor selectedRowTextColor() { return Qt::white; }
    static QColor selectedRowDetailColor() { return QColor::fromRgbF(1, 1, 1, 0.85f); }
    // The keyboard's row: a dark ring with a white line inside it, on white and on the accent.
    static QColor cursorRingColor() { return QColor(0x1d, 0x1d, 0x1f); }
    static QColor cursorRingInnerColor() { return Qt::white; }
    // A download's ring before its progress object is there (its own track tint).
    static QColor progressRingTrackColor() { return QColor(0xe3, 0xe3, 0xe3); }
    // The search bar above the rows: its band, the field, the typed text, the magnifier.
    static QColor searchBarColor() { return grey(0.913f); }
    static QColor searchFieldColor() { return Qt::white; }
    static QColor searchTextColor() { return grey(0.266f); }
    static QColor searchIconColor() { return QColor(0x8d, 0x8d, 0x8d); }
    // The one line a list shows instead of rows: nothing found, offline, no albums.
    static QColor nothingFoundTextColor() { return QColor(0x8d, 0x8d, 0x8d); }
    static QColor offlineNoticeColor() { return QColor(0x6b, 0x6b, 0x6b); }
    static QColor albumsEmptyTextColor() { return grey(0.552f); }
    // The albums screen's own bar.
    static QColor albumToolbarColor() { return Qt::black; }
    // Text in dialogs, and the notices of the settings and sign-in screens.
    static QColor dialogTextColor() { return QColor(0x44, 0x44, 0x44); }
    static QColor noticeTextColor() { return QColor(0x44, 0x44, 0x44); }
    // Text on a button filled with its colour (sign out, the community page, retry).
    static QColor filledButtonTextColor() { return Qt::white; }
    // Beside the settings rows where the window is wider than they are.
    static QColor settingsBackdropColor() { return QColor(0xf4, 0xf4, 0xf4); }

    // On the bar (selectionColor): titles, buttons' icons and text, the network spinner; the
    // veil over a button under the pointer or pressed; the keyboard's ring.
    static QColor barTextColor() { return Qt::white; }
    static QColor barButtonHoverColor() { return QColor::fromRgbF(1, 1, 1, 0.15f); }
    static QColor barButtonPressedColor() { return QColor::fromRgbF(1, 1, 1, 0.3f); }
    static QColor barFocusRingColor() { return Qt::white; }
    // The open section menu: the dimmed screen under it and its unchosen entries.
    static QColor menuDimColor() { return QColor::fromRgbF(0, 0, 0, float(backgroundAlpha())); }
    static QColor menuItemColor() { return QColor::fromRgbF(0, 0, 0, float(menuAlpha())); }

    // The player panel and bar: the dark ground, the lines between its parts, the panel's
    // progress fill, the text and the dimmer text (artist, times), the scrub line's track and
    // knob.
    static QColor playerColor() { return grey(0.137f); }
    static QColor playerLineColor() { return grey(0.18f); }
    static QColor playerProgressColor() { return QColor(28, 74, 99); }
    static QColor playerTextColor() { return Qt::white; }
    static QColor playerDimTextColor() { return QColor::fromRgbF(1, 1, 1, 0.62f); }
    static QColor scrubTrackColor() { return QColor::fromRgbF(1, 1, 1, 0.2f); }
    static QColor scrubKnobColor() { return Qt::white; }
    // A square image button: the shade over it while pressed or under the pointer (drawn at a
    // low opacity), and the keyboard's ring inside a square one and around a round one.
    static QColor pressedShadeColor() { return Qt::white; }
    static QColor focusRingColor() { return QColor::fromRgbF(1, 1, 1, 0.6f); }
    static QColor roundFocusRingColor() { return QColor::fromRgbF(1, 1, 1, 0.85f); }

    // The wide window's sidebar: its ground and right edge, a section's and an album's text,
    // the entry shown, and an entry under the pointer or pressed.
    static QColor sidebarColor() { return QColor(0xf3, 0xf5, 0xf7); }
    static QColor sidebarEdgeColor() { return QColor(0xdd, 0xe2, 0xe6); }
    static QColor sidebarSectionTextColor() { return QColor(0x22, 0x22, 0x22); }
    static QColor sidebarAlbumTextColor() { return QColor(0x4a, 0x4a, 0x4a); }
    static QColor sidebarCurrentColor() { return QColor::fromRgbF(0.212f, 0.51f, 0.678f, 0.13f); }
    static QColor sidebarHoverColor() { return QColor(0xe9, 0xed, 0xf0); }
    static QColor sidebarPressedColor() { return QColor(0xdf, 0xe5, 0xea); }

private:
    static QColor grey(float level) { return QColor::fromRgbF(level, level, level, 1); }
};

} // namespace tunebox
