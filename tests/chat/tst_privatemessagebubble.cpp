/*
 * Drives the QML PrivateMessageBubble in a real window. Each test function builds a fresh
 * BubbleWindow, which creates one bubble from the initial properties that message() makes, places
 * it in the window's scene and waits until the window is exposed. The checks find the bubble's
 * parts by objectName, then compare their scene rectangles, colours and text, and simulate mouse
 * input on them. The menu and avatar tests spy on the bubble's deleteRequested and avatarTapped
 * signals and read the system clipboard. The only state shared between test functions is the
 * default locale, which timeFollowsLocale changes and cleanup restores.
 */
#include "QuorvinaTest.h"
#include "Screenshot.h"

#include "app/Application.h"

#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTimeZone>

#include <memory>

namespace {

// One bubble in a phone-wide window, as a row of the chat screen shows it.
struct BubbleWindow {
    // Declared first so it is destroyed last: members go in reverse order of declaration, so the
    // bubble and then the window are gone before the engine that created the bubble.
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> bubble;

    // Returns an empty string when the bubble is built and shown, else the component's error text
    // or "not exposed", so a QCOMPARE against QString() prints the reason. With the default width
    // of 388, the window is 420 wide and the bubble sits at x 16, which leaves 16 pixels on each
    // side.
    QString create(const QVariantMap &properties, int width = 388)
    {
        quorvina::configureEngine(engine);
        QQmlComponent component(&engine);
        component.setData("import Quorvina\nPrivateMessageBubble {}\n", QUrl("qrc:/bubble.qml"));
        // Initial properties are in place before the component completes, so the bubble's bindings
        // see the message from the start. qobject_cast gives null when the root is not an item,
        // and the next line reports that as an error.
        bubble.reset(qobject_cast<QQuickItem *>(component.createWithInitialProperties(properties)));
        if (!bubble)
            return component.errorString();
        window.resize(width + 32, 400);
        // setParentItem only places the bubble in the window's scene; the unique_ptr still deletes
        // it.
        bubble->setParentItem(window.contentItem());
        bubble->setX(16);
        bubble->setY(16);
        bubble->setWidth(width);
        window.show();
        // Waiting for exposure means the geometry reads and simulated clicks below act on a window
        // that is on screen.
        return QTest::qWaitForWindowExposed(&window) ? QString() : QStringLiteral("not exposed");
    }

    // Finds a descendant of the bubble by objectName at any depth; null when no object of that
    // name and type exists.
    template <typename T = QQuickItem> T *child(const char *name) const
    {
        return bubble->findChild<T *>(QLatin1String(name));
    }
    // Maps the named item's own rectangle into window coordinates, so items nested at different
    // depths, the bubble's row and click points can be compared directly. Gives an empty rectangle
    // when the name is not found.
    QRectF sceneRect(const char *name) const
    {
        auto *item = child(name);
        return item ? item->mapRectToScene(QRectF(0, 0, item->width(), item->height())) : QRectF();
    }
    // Accepts any QObject, not only items, so menu entries can be reached for their properties and
    // their triggered signal.
    QObject *menuItem(const char *name) const { return bubble->findChild<QObject *>(name); }
};

// The bubble's initial properties for one message. senderId is "me" or "friend" according to isMe,
// which tells avatarTapGivesSender the id to expect; the time defaults to now.
QVariantMap message(const QString &id, const QString &text, bool isMe,
    const QDateTime &time = QDateTime::currentDateTime())
{
    return {{"messageId", id}, {"text", text}, {"senderId", isMe ? "me" : "friend"},
        {"timestamp", time}, {"isMe", isMe}};
}

} // namespace

class PrivateMessageBubbleTest : public QObject {
    Q_OBJECT

private slots:
    // Runs after each test function and puts back the process-wide default locale, since
    // timeFollowsLocale changes it and later tests format times with it.
    void cleanup() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    // Own messages sit on the trailing side in green with the sent mark and no avatar; the
    // friend's on the leading side in gray beside the avatar. The opposite side stays free.
    void sides_data()
    {
        QTest::addColumn<bool>("isMe");
        QTest::addColumn<QString>("text");
        QTest::newRow("own, short") << true << "Hi";
        QTest::newRow("friend, short") << false << "Hi";
        // Three copies of a sentence: far beyond the 40 characters above which the test expects
        // wrapping, against the two characters of "Hi".
        const QString longText = QString("A rather long message that has to wrap over several "
                                         "lines inside its bubble. ")
                                     .repeated(3);
        QTest::newRow("own, long") << true << longText;
        QTest::newRow("friend, long") << false << longText;
    }

    void sides()
    {
        QFETCH(bool, isMe);
        QFETCH(QString, text);
        BubbleWindow w;
        QCOMPARE(w.create(message("m1", text, isMe)), QString());
        // A one-pixel strip across the bubble item's full width in scene coordinates; only its
        // left and right edges are used, as the row's bounds.
        const QRectF row = w.bubble->mapRectToScene(QRectF(0, 0, w.bubble->width(), 1));
        const QRectF bubble = w.sceneRect("bubble");
        auto *avatar = w.child("bubbleAvatar");
        QVERIFY(avatar);
        // The avatar item exists for both senders; only its visibility follows isMe.
        QCOMPARE(avatar->isVisible(), !isMe);
        QCOMPARE(w.child("sentMark")->isVisible(), isMe);
        const QColor fill = w.child("bubble")->property("color").value<QColor>();
        const QColor ink = w.child("bubbleText")->property("color").value<QColor>();
        if (isMe) {
            // An own message is flush with the row's right edge and leaves at least 40 pixels free
            // on the left.
            QCOMPARE(bubble.right(), row.right());
            QVERIFY(bubble.left() - row.left() >= 40);
            QCOMPARE(fill, QColor("#34c759"));
            QCOMPARE(ink, QColor(Qt::white));
        } else {
            // A friend's message starts at least 8 pixels to the right of the avatar and leaves at
            // least 40 pixels free on the right.
            QVERIFY(bubble.left() >= w.sceneRect("bubbleAvatar").right() + 8);
            QVERIFY(row.right() - bubble.right() >= 40);
            QCOMPARE(ink, QColor(Qt::black));
            QCOMPARE(fill, QColor("#e5e5ea"));
        }
        // A long text wraps in its bubble; a short one keeps the bubble as wide as its text.
        auto *label = w.child("bubbleText");
        // Wrapping is read from the text item's lineCount and must hold exactly when the text is
        // longer than 40 characters.
        const bool wraps = label->property("lineCount").toInt() > 1;
        QCOMPARE(wraps, text.size() > 40);
        // A one-line bubble narrower than 100 pixels shows that it shrinks to its text instead of
        // filling the row.
        if (!wraps)
            QVERIFY(bubble.width() < 100);
    }

    // The time of day in the locale's short form, no date, whatever day the message is from.
    void timeFollowsLocale_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("shown");
        // The same morning time of 9:05 reads with a 12-hour clock and AM in US English, and with
        // a leading zero in the other two locales.
        QTest::newRow("en_US") << QLocale(QLocale::English, QLocale::UnitedStates) << "9:05 AM";
        QTest::newRow("de") << QLocale(QLocale::German, QLocale::Germany) << "09:05";
        QTest::newRow("en_GB") << QLocale(QLocale::English, QLocale::UnitedKingdom) << "09:05";
    }

    void timeFollowsLocale()
    {
        QFETCH(QLocale, locale);
        QFETCH(QString, shown);
        // Set before the bubble is created, so the bubble formats with this locale; cleanup
        // restores US English.
        QLocale::setDefault(locale);
        // Built in the system time zone, so a bubble that shows local time shows 9:05 on any
        // machine. The date lies years in the past, yet only the time may appear.
        const QDateTime time(QDate(2021, 3, 14), QTime(9, 5), QTimeZone::systemTimeZone());
        BubbleWindow w;
        QCOMPARE(w.create(message("m1", "Hi", true, time)), QString());
        QCOMPARE(w.child("bubbleTime")->property("text").toString(), shown);
    }

    // "Copy" is always offered; "Delete" only on an own message that has an id.
    void menuEntries_data()
    {
        QTest::addColumn<bool>("isMe");
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("deletable");
        QTest::addColumn<bool>("longPress"); // else a right click
        QTest::newRow("own") << true << "m1" << true << false;
        QTest::newRow("own, long press") << true << "m1" << true << true;
        QTest::newRow("friend's") << false << "m1" << false << false;
        QTest::newRow("friend's, long press") << false << "m1" << false << true;
        // An empty id with isMe true still makes the message undeletable.
        QTest::newRow("own without id") << true << "" << false << false;
    }

    void menuEntries()
    {
        QFETCH(bool, isMe);
        QFETCH(QString, id);
        QFETCH(bool, deletable);
        QFETCH(bool, longPress);
        // Markup, Chinese characters and an emoji with a skin-tone modifier: the clipboard must
        // receive this exact string with its tags, not rendered or trimmed text.
        const QString text = "<b>not bold</b> 你好 👋🏽";
        BubbleWindow w;
        QCOMPARE(w.create(message(id, text, isMe)), QString());
        QObject *copy = w.menuItem("copyMenuItem");
        QObject *del = w.menuItem("deleteMenuItem");
        // Both entries exist on every row; whether Delete is offered shows only in its visible and
        // height properties.
        QVERIFY(copy && del);

        QObject *menu = w.menuItem("bubbleMenu");
        QVERIFY(menu);
        const QPoint onBubble = w.sceneRect("bubble").center().toPoint();
        // A long press holds the left button until the menu opens, polling so the hold lasts as
        // long as it needs. Releasing afterwards must leave the menu open, which the check after
        // the branch confirms for both paths.
        if (longPress) {
            QTest::mousePress(&w.window, Qt::LeftButton, {}, onBubble);
            QTRY_VERIFY(menu->property("opened").toBool());
            QTest::mouseRelease(&w.window, Qt::LeftButton, {}, onBubble);
        } else {
            QTest::mouseClick(&w.window, Qt::RightButton, {}, onBubble);
        }
        QTRY_VERIFY(menu->property("opened").toBool());
        QCOMPARE(copy->property("visible").toBool(), true);
        QCOMPARE(copy->property("text").toString(), QStringLiteral("Copy"));
        QCOMPARE(del->property("visible").toBool(), deletable);
        QCOMPARE(del->property("text").toString(), QStringLiteral("Delete"));
        // A height of zero on a hidden entry keeps it from leaving a gap in the menu.
        QCOMPARE(del->property("height").toReal() > 0, deletable);

        // Seeded with other text so that a copy which does nothing fails the comparison.
        QGuiApplication::clipboard()->setText("before");
        // Emitting triggered directly runs the entry's action without clicking inside the open
        // menu.
        QVERIFY(QMetaObject::invokeMethod(copy, "triggered"));
        QCOMPARE(QGuiApplication::clipboard()->text(), text);

        // Spied on every row, but only a deletable message is triggered; then exactly one emission
        // must carry the message's id, "m1".
        QSignalSpy deleted(w.bubble.get(), SIGNAL(deleteRequested(QString)));
        if (deletable) {
            QVERIFY(QMetaObject::invokeMethod(del, "triggered"));
            QCOMPARE(deleted.size(), 1);
            QCOMPARE(deleted.at(0).at(0).toString(), id);
        }
    }

    // The avatar hands on the message's sender, not the shown friend.
    void avatarTapGivesSender()
    {
        BubbleWindow w;
        QCOMPARE(w.create(message("m1", "Hi", false)), QString());
        QSignalSpy tapped(w.bubble.get(), SIGNAL(avatarTapped(QString)));
        // A left click on the avatar's centre must emit avatarTapped once, carrying the senderId
        // from message(), which is "friend".
        QTest::mouseClick(
            &w.window, Qt::LeftButton, {}, w.sceneRect("bubbleAvatar").center().toPoint());
        QCOMPARE(tapped.size(), 1);
        QCOMPARE(tapped.at(0).at(0).toString(), QStringLiteral("friend"));
    }
};

QUORVINA_TEST_MAIN(PrivateMessageBubbleTest)
#include "tst_privatemessagebubble.moc"
