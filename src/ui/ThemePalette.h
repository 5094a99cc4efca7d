#pragma once

#include <QColor>
#include <QImage>
#include <QObject>
#include <QString>

namespace tunebox {

// The one table of colours, measures and fonts that every screen reads: the accent blue of the
// bars, selected rows and the player panel, the red of the sign-out button, and the settings of
// the drop-down section menu. Each call returns a new value; nothing is cached.
//
// QML reaches the same values through the ThemePalette singleton (module "Tunebox").
class ThemePalette : public QObject
{
    Q_OBJECT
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
};

} // namespace tunebox
