/*
 * Implements the Colors attached type. Each ColorsAttached finds the item it belongs to. The
 * single ColorsWatcher keeps a hash from items to the scheme their background names. Setting a
 * scheme rewrites that item's palette roles from a fixed light or dark QPalette and registers the
 * item with the watcher. The watcher's changed signal fires on a registration change or a desktop
 * palette change, and it makes every attached object walk up its ancestors again to choose the
 * light or dark colour set.
 */
#include "platform/Colors.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMetaEnum>
#include <QMetaProperty>
#include <QQuickItem>
#include <QQuickWindow>

#include <utility>

namespace quorvina {
namespace {

// The platform's values, light then dark.
const Colors::Set kLight {
    QColor("#007aff"),
    QColor("#34c759"),
    QColor("#ff3b30"),
    QColor("#8e8e93"),
    QColor("#af52de"),
    QColor("#5856d6"),
    QColor("#30b0c7"),
    QColor("#32ade6"),
    QColor("#ffcc00"),
    QColor("#ff9500"),
    QColor("#ff2d55"),
    QColor("#e5e5ea"),
    QColor("#f2f2f7"),
    QColor("#ffffff"),
    QColor("#f2f2f7"),
    QColor("#000000"),
    QColor("#993c3c43"),
    QColor("#493c3c43"),
};

// Both tables are aggregate-initialised in the declaration order of Set, so each entry's position
// decides which colour it becomes. kLight and kDark must list their colours in the same order.
const Colors::Set kDark {
    QColor("#0a84ff"),
    QColor("#30d158"),
    QColor("#ff453a"),
    QColor("#8e8e93"),
    QColor("#bf5af2"),
    QColor("#5e5ce6"),
    QColor("#40c8e0"),
    QColor("#64d2ff"),
    QColor("#ffd60a"),
    QColor("#ff9f0a"),
    QColor("#ff375f"),
    QColor("#2c2c2e"),
    QColor("#1c1c1e"),
    QColor("#000000"),
    QColor("#1c1c1e"),
    QColor("#ffffff"),
    QColor("#99ebebf5"),
    QColor("#99545458"),
};

QPalette makePalette(bool dark)
{
    const Colors::Set &c = Colors::set(dark);
    QPalette p;
    p.setColor(QPalette::Window, c.systemBackground);
    p.setColor(QPalette::WindowText, c.label);
    p.setColor(QPalette::Base, dark ? c.secondarySystemBackground : c.systemBackground);
    p.setColor(QPalette::AlternateBase, c.systemGray6);
    p.setColor(QPalette::Text, c.label);
    p.setColor(QPalette::PlaceholderText, c.secondaryLabel);
    p.setColor(QPalette::Button, c.systemGray5);
    p.setColor(QPalette::ButtonText, c.label);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Highlight, c.blue);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, c.blue);
    p.setColor(QPalette::LinkVisited, c.purple);
    p.setColor(QPalette::ToolTipBase, c.secondarySystemBackground);
    p.setColor(QPalette::ToolTipText, c.label);
    // The bevel shades; Basic draws its spinner and tracks with `dark` and `midlight`.
    p.setColor(QPalette::Light, dark ? QColor("#3a3a3c") : QColor("#ffffff"));
    p.setColor(QPalette::Midlight, dark ? QColor("#48484a") : QColor("#d1d1d6"));
    p.setColor(QPalette::Mid, dark ? QColor("#636366") : QColor("#c7c7cc"));
    p.setColor(QPalette::Dark, dark ? QColor("#aeaeb2") : c.gray);
    p.setColor(QPalette::Shadow, Qt::black);
    return p;
}

// The item whose place in the tree speaks for `object`: itself, a window's content, or the
// nearest item among its owners (a QML object declared inside an item is owned by it).
QQuickItem *itemFor(QObject *object)
{
    // Walks the parent chain. The first QQuickItem found wins, and a window met first answers with
    // its content item. A plain QObject with neither above it gives null, and the attached object
    // then follows the desktop's scheme.
    for (QObject *o = object; o; o = o->parent()) {
        if (auto *item = qobject_cast<QQuickItem *>(o))
            return item;
        if (auto *window = qobject_cast<QQuickWindow *>(o))
            return window->contentItem();
    }
    return nullptr;
}

} // namespace

const Colors::Set &Colors::set(bool dark)
{
    return dark ? kDark : kLight;
}

QPalette Colors::palette(bool dark)
{
    static const QPalette light = makePalette(false);
    static const QPalette darkPalette = makePalette(true);
    return dark ? darkPalette : light;
}

bool Colors::isDark(const QColor &window)
{
    return window.lightness() < 128;
}

bool Colors::isDark(const QPalette &palette)
{
    return isDark(palette.color(QPalette::Window));
}

ColorsAttached *Colors::qmlAttachedProperties(QObject *object)
{
    return new ColorsAttached(object);
}

ColorsWatcher *ColorsWatcher::instance(bool create)
{
    // One filter for the whole application, however many items read Colors.
    static QPointer<ColorsWatcher> watcher;
    // No watcher is made before the application exists, or when the caller passes false as the
    // destructor does, so a late destruction cannot recreate it.
    if (!watcher && create && QCoreApplication::instance()) {
        watcher = new ColorsWatcher(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(watcher);
    }
    return watcher;
}

Colors::Scheme ColorsWatcher::schemeBehind(const QQuickItem *item) const
{
    // Checks the item itself first, then each parentItem. An entry whose QPointer has gone null is
    // passed over, so a stale entry at a reused address cannot answer.
    for (; item; item = item->parentItem()) {
        const auto it = m_named.constFind(item);
        if (it != m_named.cend() && it->item)
            return it->scheme;
    }
    return Colors::Desktop;
}

void ColorsWatcher::name(const ColorsAttached *background, QQuickItem *item, Colors::Scheme scheme)
{
    m_named.insert(item, {background, item, scheme});
    emit changed(false);
}

void ColorsWatcher::forget(const ColorsAttached *background, const QQuickItem *item, bool tell)
{
    const auto it = m_named.find(item);
    // Only the object that named the entry may remove it. If another background has since named
    // the same item, the entry is left in place.
    if (it == m_named.end() || it->background != background)
        return;
    m_named.erase(it);
    if (tell)
        emit changed(false);
}

bool ColorsWatcher::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == QCoreApplication::instance()
        && event->type() == QEvent::ApplicationPaletteChange)
        emit changed(true);
    return QObject::eventFilter(watched, event);
}

ColorsAttached::ColorsAttached(QObject *attachee) : QObject(attachee), m_item(itemFor(attachee))
{
    connect(
        ColorsWatcher::instance(), &ColorsWatcher::changed, this, &ColorsAttached::watcherChanged);
    if (m_item) {
        // A new parent, or an ancestor moved into or out of a window (a popup opening), may put
        // another background behind.
        connect(m_item, &QQuickItem::parentChanged, this, &ColorsAttached::update);
        connect(m_item, &QQuickItem::windowChanged, this, &ColorsAttached::update);
    }
    m_dark = darkBehind();
}

ColorsAttached::~ColorsAttached()
{
    // Nobody to tell: the item's children left it as it went.
    if (ColorsWatcher *watcher = ColorsWatcher::instance(false); watcher && m_namedAt)
        watcher->forget(this, m_namedAt, false);
}

void ColorsAttached::setScheme(Colors::Scheme scheme)
{
    if (scheme == m_scheme)
        return;
    m_scheme = scheme;
    applyScheme();
    if (m_item) {
        ColorsWatcher *watcher = ColorsWatcher::instance();
        if (scheme == Colors::Inherited) {
            // std::exchange clears m_namedAt before forget runs, so the destructor will not try to
            // forget the entry a second time.
            watcher->forget(this, std::exchange(m_namedAt, nullptr), true);
        } else {
            m_namedAt = m_item;
            watcher->name(this, m_item, scheme);
        }
    }
    // name and forget already emit changed, which updates every attached object. This call still
    // covers an object with no item, which never registers.
    update();
    emit schemeChanged();
}

void ColorsAttached::applyScheme()
{
    if (!m_item)
        return;
    const QMetaObject *meta = m_item->metaObject();
    const QMetaProperty paletteProperty = meta->property(meta->indexOfProperty("palette"));
    // Inherited resets the property, so the item takes its palette from its parent again.
    if (m_scheme == Colors::Inherited) {
        paletteProperty.reset(m_item);
        return;
    }
    // QQuickPalette is private; its roles are ordinary properties, as `palette.window: ...`
    // in QML sets them.
    QObject *target = paletteProperty.read(m_item).value<QObject *>();
    // Desktop follows the application palette at the moment of the call. watcherChanged calls this
    // again when that palette changes.
    const bool dark = m_scheme == Colors::Desktop ? Colors::isDark(QGuiApplication::palette())
                                                  : m_scheme == Colors::Dark;
    const QPalette source = Colors::palette(dark);
    const QMetaEnum roles = QMetaEnum::fromType<QPalette::ColorRole>();
    // Copies every colour role by name. The enum key with its first letter lowercased is the QML
    // palette property: "WindowText" becomes "windowText". NoRole and the count NColorRoles are
    // skipped.
    for (int i = 0; i < roles.keyCount(); ++i) {
        const auto role = QPalette::ColorRole(roles.value(i));
        if (role >= QPalette::NColorRoles || role == QPalette::NoRole)
            continue;
        QByteArray name = roles.key(i);
        name[0] = char(QChar::toLower(name[0]));
        target->setProperty(name.constData(), source.color(role));
    }
}

void ColorsAttached::watcherChanged(bool desktop)
{
    // Only a Desktop background repaints on a desktop change, since the Light and Dark palettes
    // are fixed. Every object still rechecks what lies behind it.
    if (desktop && m_scheme == Colors::Desktop)
        applyScheme();
    update();
}

bool ColorsAttached::darkBehind() const
{
    // Any other result, Desktop or no named scheme, follows the desktop palette.
    switch (m_item ? ColorsWatcher::instance()->schemeBehind(m_item) : Colors::Desktop) {
    case Colors::Light:
        return false;
    case Colors::Dark:
        return true;
    default:
        return Colors::isDark(QGuiApplication::palette());
    }
}

void ColorsAttached::update()
{
    const bool dark = darkBehind();
    // changed fires only when the variant flips, so bindings to the colour properties are not
    // re-evaluated for an unchanged result.
    if (dark == m_dark)
        return;
    m_dark = dark;
    emit changed();
}

} // namespace quorvina
