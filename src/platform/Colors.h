#pragma once

#include <QColor>
#include <QHash>
#include <QObject>
#include <QPalette>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class QQuickItem;

namespace quorvina {

class ColorsAttached;

// The platform's system colours, light and dark, as an attached type: `Colors.label` in any
// item gives the variant for the background behind that item.
//
// The item that draws a background says which it is with `Colors.scheme` (Light, Dark, or
// Desktop: light or dark as the desktop is, as the window's own background); that sets the
// item's palette, which Qt hands down to every item and control in front of it, so Basic
// controls follow too. An item reading Colors takes the scheme of the nearest item behind it
// (itself or an ancestor) that names one, or the desktop's, without a palette of its own. The
// window names Desktop: controls under no named scheme would otherwise fall back to their
// style's light palette, whatever the desktop.
class Colors : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Colors is an attached type: Colors.label, Colors.scheme")
    QML_ATTACHED(quorvina::ColorsAttached)

public:
    enum Scheme {
        Inherited, // the background behind is the parent's
        Light,
        Dark,
        Desktop,
    };
    Q_ENUM(Scheme)

    struct Set {
        QColor blue, green, red, gray, purple, indigo, teal, cyan, yellow, orange, pink;
        QColor systemGray5, systemGray6, systemBackground, secondarySystemBackground;
        QColor label, secondaryLabel, separator;
    };
    static const Set &set(bool dark);
    // The palette a background of that scheme hands to the items in front of it.
    static QPalette palette(bool dark);
    // Whether a palette is a dark one: Qt 6.4 has no colour-scheme hint, so a dark window
    // colour means a dark desktop.
    static bool isDark(const QPalette &palette);
    static bool isDark(const QColor &window);

    static ColorsAttached *qmlAttachedProperties(QObject *object);
};

// The one watcher of the desktop's palette and of the schemes the backgrounds name, for every
// Colors object: not a type of its own for QML.
class ColorsWatcher : public QObject {
    Q_OBJECT

public:
    // Made with the first Colors object; null once the application has gone.
    static ColorsWatcher *instance(bool create = true);

    // The scheme of the nearest item from `item` up that names one; Desktop for none.
    Colors::Scheme schemeBehind(const QQuickItem *item) const;
    // `background` names `scheme` for `item`, or no longer names one; `tell` lets every Colors
    // object look again at what lies behind it.
    void name(const ColorsAttached *background, QQuickItem *item, Colors::Scheme scheme);
    void forget(const ColorsAttached *background, const QQuickItem *item, bool tell);

signals:
    // `desktop`: the desktop's palette changed, else a background's scheme did.
    void changed(bool desktop);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using QObject::QObject;

    struct Named {
        const ColorsAttached *background;
        QPointer<QQuickItem> item; // null once gone, whatever comes to live at its address
        Colors::Scheme scheme;
    };
    QHash<const QQuickItem *, Named> m_named;
};

class ColorsAttached : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(quorvina::Colors::Scheme scheme READ scheme WRITE setScheme NOTIFY schemeChanged)
    Q_PROPERTY(bool dark READ dark NOTIFY changed)
    Q_PROPERTY(QColor blue READ blue NOTIFY changed)
    Q_PROPERTY(QColor green READ green NOTIFY changed)
    Q_PROPERTY(QColor red READ red NOTIFY changed)
    Q_PROPERTY(QColor gray READ gray NOTIFY changed)
    Q_PROPERTY(QColor purple READ purple NOTIFY changed)
    Q_PROPERTY(QColor indigo READ indigo NOTIFY changed)
    Q_PROPERTY(QColor teal READ teal NOTIFY changed)
    Q_PROPERTY(QColor cyan READ cyan NOTIFY changed)
    Q_PROPERTY(QColor yellow READ yellow NOTIFY changed)
    Q_PROPERTY(QColor orange READ orange NOTIFY changed)
    Q_PROPERTY(QColor pink READ pink NOTIFY changed)
    Q_PROPERTY(QColor systemGray5 READ systemGray5 NOTIFY changed)
    Q_PROPERTY(QColor systemGray6 READ systemGray6 NOTIFY changed)
    Q_PROPERTY(QColor systemBackground READ systemBackground NOTIFY changed)
    Q_PROPERTY(QColor secondarySystemBackground READ secondarySystemBackground NOTIFY changed)
    Q_PROPERTY(QColor label READ label NOTIFY changed)
    // 60 % opaque, as the platform draws secondary text.
    Q_PROPERTY(QColor secondaryLabel READ secondaryLabel NOTIFY changed)
    // The hairline between rows and buttons.
    Q_PROPERTY(QColor separator READ separator NOTIFY changed)

public:
    explicit ColorsAttached(QObject *attachee);
    ~ColorsAttached() override;

    Colors::Scheme scheme() const { return m_scheme; }
    void setScheme(Colors::Scheme scheme);
    bool dark() const { return m_dark; }

    QColor blue() const { return set().blue; }
    QColor green() const { return set().green; }
    QColor red() const { return set().red; }
    QColor gray() const { return set().gray; }
    QColor purple() const { return set().purple; }
    QColor indigo() const { return set().indigo; }
    QColor teal() const { return set().teal; }
    QColor cyan() const { return set().cyan; }
    QColor yellow() const { return set().yellow; }
    QColor orange() const { return set().orange; }
    QColor pink() const { return set().pink; }
    QColor systemGray5() const { return set().systemGray5; }
    QColor systemGray6() const { return set().systemGray6; }
    QColor systemBackground() const { return set().systemBackground; }
    QColor secondarySystemBackground() const { return set().secondarySystemBackground; }
    QColor label() const { return set().label; }
    QColor secondaryLabel() const { return set().secondaryLabel; }
    QColor separator() const { return set().separator; }

signals:
    void schemeChanged();
    void changed();

private slots:
    void update();
    void watcherChanged(bool desktop);

private:
    const Colors::Set &set() const { return Colors::set(m_dark); }
    bool darkBehind() const;
    void applyScheme();

    QPointer<QQuickItem> m_item; // whose place in the tree tells the background; null off it
    const QQuickItem *m_namedAt = nullptr; // where the watcher keeps this object's scheme
    Colors::Scheme m_scheme = Colors::Inherited;
    bool m_dark = false;
};

} // namespace quorvina
