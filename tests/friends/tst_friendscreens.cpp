// The Direct Messages tab and the profile screen in Ada's application, against a real
// quorvina-server on loopback: the other people are real signed-in users of the same server.

#include "AppFixture.h"
#include "QuickHelpers.h"
#include "QuorvinaTest.h"
#include "Screenshot.h"
#include "TextContrast.h"

#include "app/Application.h"
#include "chat/ChatRules.h"
#include "friends/DirectMessagesController.h"
#include "friends/QRCode.h"
#include "friends/SearchFriendsViewModel.h"
#include "friends/UserProfileViewModel.h"
#include "model/Message.h"
#include "platform/cloud/Value.h"
#include "platform/Colors.h"
#include "platform/settings/DeviceSettings.h"
#include "ui/PictureString.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

using quorvina::AppServices;
using quorvina::DeviceSettings;
using quorvina::cloud::DocumentSnapshot;
using quorvina::cloud::Error;
using quorvina::cloud::FieldValue;
using quorvina::cloud::QuerySnapshot;
using quorvina::cloud::Result;
using quorvina::cloud::Value;
using quorvina::cloud::ValueList;
using quorvina::cloud::ValueMap;
using quorvina::friends::DirectMessagesController;
using quorvina::friends::SearchFriendsViewModel;
using quorvina::friends::UserProfileViewModel;
using quorvina::test::DevAccount;
using quorvina::test::findItem;
using quorvina::test::TestApp;
using quorvina::test::waitWrite;

namespace {

// White on the platform's green ("Accept", 2.2:1) is the faintest text meant to be read.
constexpr double kMinimumContrast = 2.0;

// A small picture as a data URL: a diagonal split in two colours.
QString pictureOf(QColor a, QColor b)
{
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(a);
    QPainter painter(&image);
    painter.setPen(Qt::NoPen);
    painter.setBrush(b);
    painter.drawPolygon(QPolygon({{64, 0}, {64, 64}, {0, 64}}));
    painter.end();
    return quorvina::jpegPictureString(image, 80);
}

// Ada, whose application shows the screens, and the others on the same server. One further
// application signs in as each other person in turn and writes their own document, as they
// would.
struct People {
    quorvina::auth::test::TestServer server;
    std::unique_ptr<TestApp> ada;
    std::unique_ptr<TestApp> other;
    QMap<QString, QString> uids; // name -> uid

    QString start()
    {
        if (QString error = server.start(); !error.isEmpty())
            return error;
        ada = std::make_unique<TestApp>(server);
        other = std::make_unique<TestApp>(server);
        if (!ada->waitRestored() || !other->waitRestored())
            return QStringLiteral("session never restored");
        if (QString error = ada->signIn({"ada@example.com", "Ada", {}}); !error.isEmpty())
            return error;
        uids.insert("Ada", ada->uid());
        AppServices::setCurrent(&ada->services());
        return waitWrite([&](QObject *c, auto done) {
            ada->db()
                .collection("users")
                .document(ada->uid())
                .set({{"uid", ada->uid()}, {"username", "Ada"}}, c, done);
        })
            ? QString()
            : QStringLiteral("no document for Ada");
    }

    // `name` signs in (made the first time) and writes `fields` into their own document.
    bool as(const QString &name, const std::function<bool(TestApp &, const QString &uid)> &act)
    {
        other->auth().signOut();
        QString local;
        for (const QChar c : name.toLower())
            if (c.isLetterOrNumber())
                local += c;
        const QString email = local + "@example.com";
        if (!other->signIn({email, name, {}}).isEmpty())
            return false;
        uids.insert(name, other->uid());
        return act(*other, other->uid());
    }
    bool person(const QString &name, const ValueMap &fields, bool friendOfAda, bool requestsAda)
    {
        return as(name, [&](TestApp &app, const QString &uid) {
            ValueMap document = fields;
            document.insert("uid", uid);
            document.insert("username", document.value("username", name));
            // As onboarding stores it, so that friend search finds them.
            document.insert("usernameLower",
                document.value("username").toString().value_or(QString()).toLower());
            ValueList friends;
            if (friendOfAda)
                friends.append(ada->uid());
            document.insert("friends", friends);
            if (!waitWrite([&](QObject *c, auto done) {
                    app.db().collection("users").document(uid).set(document, c, done);
                }))
                return false;
            if (!requestsAda)
                return true;
            return waitWrite([&](QObject *c, auto done) {
                app.db()
                    .collection("users")
                    .document(ada->uid())
                    .update({{"friendRequests", FieldValue::arrayUnion({uid})}}, c, done);
            });
        });
    }
    // Ada's own lists, replaced.
    bool adaLists(const QStringList &friends, const QStringList &requests)
    {
        ValueList f;
        for (const QString &name : friends)
            f.append(uids.value(name));
        ValueList r;
        for (const QString &name : requests)
            r.append(uids.value(name));
        return waitWrite([&](QObject *c, auto done) {
            ada->db()
                .collection("users")
                .document(ada->uid())
                .update({{"friends", f}, {"friendRequests", r}}, c, done);
        });
    }
    std::optional<DocumentSnapshot> read(const QString &name)
    {
        std::optional<Result<DocumentSnapshot>> result;
        QObject context;
        ada->db()
            .collection("users")
            .document(uids.value(name))
            .get(&context, [&result](const Result<DocumentSnapshot> &r) { result = r; });
        if (!QTest::qWaitFor([&result] { return result.has_value(); }, 10000) || !result->ok())
            return std::nullopt;
        return result->value();
    }
    QStringList list(const QString &name, const QString &key)
    {
        QStringList found;
        if (const auto document = read(name)) {
            for (const Value &value : document->value(key).toArray().value_or(ValueList()))
                found << uids.key(value.toString().value_or(QString()), QStringLiteral("?"));
        }
        found.sort();
        return found;
    }
    QString messages(const QString &name) const
    {
        return QStringLiteral("private_chats/%1/messages")
            .arg(quorvina::chat::chatRoomId(ada->uid(), uids.value(name)));
    }
    bool send(const QString &text, const QString &to)
    {
        quorvina::model::Message message;
        message.chatRoomId = quorvina::chat::chatRoomId(ada->uid(), uids.value(to));
        message.text = text;
        message.senderId = ada->uid();
        message.timestamp = QDateTime::currentDateTimeUtc();
        return waitWrite([&](QObject *c, auto done) {
            ada->db().collection(messages(to)).add(message.encode(), c, done);
        });
    }
    int messageCount(const QString &with)
    {
        std::optional<Result<QuerySnapshot>> result;
        QObject context;
        ada->db().collection(messages(with)).get(&context, [&result](const auto &r) {
            result = r;
        });
        if (!QTest::qWaitFor([&result] { return result.has_value(); }, 10000) || !result->ok())
            return -1;
        return (*result)->size();
    }
};

// One screen of Ada's, in a window as the application's.
struct Screen {
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> view;

    QString open(const QString &type, const QVariantMap &properties = {})
    {
        quorvina::configureEngine(engine);
        QQmlComponent component(&engine);
        component.setData(
            QStringLiteral("import Quorvina\n%1 {}\n").arg(type).toUtf8(), QUrl("qrc:/screen.qml"));
        view.reset(qobject_cast<QQuickItem *>(component.createWithInitialProperties(properties)));
        if (!view)
            return component.errorString();
        const QSize size(420, 800);
        return quorvina::test::showInWindow(window, view.get(), size);
    }

    QQuickItem *item(const QString &name) const { return findItem(window.contentItem(), name); }
    // Every shown item of that name in the item tree.
    QList<QQuickItem *> items(const QString &name) const
    {
        QList<QQuickItem *> found;
        QList<QQuickItem *> pending {window.contentItem()};
        while (!pending.isEmpty()) {
            QQuickItem *next = pending.takeFirst();
            if (next->objectName() == name && next->isVisible())
                found << next;
            pending << next->childItems();
        }
        return found;
    }
    // The shown row (or other item) named `name` whose text, or username, is `text`.
    QQuickItem *row(const QString &name, const QString &username) const
    {
        for (QQuickItem *candidate : items(name)) {
            if (candidate->property("username").toString() == username)
                return candidate;
        }
        return nullptr;
    }
    void tap(QQuickItem *target) { quorvina::test::tap(window, target); }
    // A drag from the row's trailing edge towards its leading edge, as a swipe.
    void swipe(QQuickItem *target)
    {
        const QPointF start = target->mapToScene({target->width() - 10, target->height() / 2});
        QTest::mousePress(&window, Qt::LeftButton, {}, start.toPoint());
        for (int dx = 10; dx <= 200; dx += 10)
            QTest::mouseMove(&window, (start - QPointF(dx, 0)).toPoint(), 5);
        QTest::mouseRelease(&window, Qt::LeftButton, {}, (start - QPointF(200, 0)).toPoint());
    }

    // The stack of the tab, or of the chat's profile sheet.
    QQuickItem *stack(const QString &name = "directMessagesView") const
    {
        if (name == "sheetStack") {
            auto *sheet = view->findChild<QObject *>("profileSheet");
            return sheet ? sheet->property("stack").value<QQuickItem *>() : nullptr;
        }
        return item(name);
    }
    int depth(const QString &name = "directMessagesView") const
    {
        return stack(name)->property("depth").toInt();
    }
    QQuickItem *top(const QString &name = "directMessagesView") const
    {
        return stack(name)->property("currentItem").value<QQuickItem *>();
    }
    bool settled(const QString &name = "directMessagesView") const
    {
        return !stack(name)->property("busy").toBool();
    }
    // A control of the top page (pages below keep theirs).
    QQuickItem *onTop(const QString &name, const QString &stackName = "directMessagesView") const
    {
        return findItem(top(stackName), name);
    }
    DirectMessagesController *controller() const
    {
        return view->property("controller").value<DirectMessagesController *>();
    }
    // The tab's "person.badge.plus" pushes the add-friend screen; it is returned settled.
    QQuickItem *openAddFriend()
    {
        tap(item("addFriendButton"));
        if (!QTest::qWaitFor([this] { return depth() == 2 && settled(); }))
            return nullptr;
        QQuickItem *page = top();
        return page && page->objectName() == "searchFriendsView" ? page : nullptr;
    }
    SearchFriendsViewModel *search() const
    {
        return top()->property("viewModel").value<SearchFriendsViewModel *>();
    }
    // Types into a field of the top page as a user does, after a tap into it.
    void type(const QString &field, const QString &text)
    {
        tap(onTop(field));
        for (const QChar c : text)
            QTest::keyClick(&window, c.toLatin1());
    }
    // The add-friend screen's scanner sheet.
    QObject *scannerSheet() const { return top()->findChild<QObject *>("scannerSheet"); }
    void showFriendsTab()
    {
        tap(findItem(item("tabPicker"), "segment1"));
        QTRY_COMPARE(view->property("selectedTab").toInt(), 1);
    }

    QImage grab(const QString &name)
    {
        QTest::qWait(300); // the picker's slide and the pictures' decoding
        QImage frame = window.grabWindow();
        quorvina::test::saveScreenshot(frame, name);
        return frame;
    }
    // The faint texts of the frame, of those that `counts` accepts (all by default).
    QString faintTexts(const QImage &frame,
        const std::function<bool(const quorvina::test::TextContrast &)> &counts = {})
    {
        auto texts = quorvina::test::textContrasts(&window, frame);
        if (counts)
            texts.removeIf([&](const quorvina::test::TextContrast &t) { return !counts(t); });
        if (texts.isEmpty())
            return QStringLiteral("no text on screen");
        return quorvina::test::lowContrasts(texts, kMinimumContrast);
    }
};

// A camera's view of a room with `code` held up in it, `module` pixels a module.
QImage roomWithCode(const QImage &code, int module = 5)
{
    QImage room(960, 720, QImage::Format_RGB32);
    QPainter painter(&room);
    QLinearGradient light(0, 0, room.width(), room.height());
    light.setColorAt(0, QColor(196, 180, 160));
    light.setColorAt(1, QColor(92, 104, 120));
    painter.fillRect(room.rect(), light);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(60, 70, 82));
    painter.drawRoundedRect(QRectF(96, 500, 480, 180), 12, 12);
    if (!code.isNull()) {
        // The code on white paper, its quiet zone four modules wide.
        const QSize side = code.size() * module;
        const QRect paper((room.width() - side.width()) / 2 - 4 * module, 60,
            side.width() + 8 * module, side.height() + 8 * module);
        painter.fillRect(paper, Qt::white);
        painter.drawImage(paper.topLeft() + QPoint(4 * module, 4 * module),
            code.scaled(side, Qt::IgnoreAspectRatio, Qt::FastTransformation));
    }
    return room;
}

const char *const kDecorations[] = {"cyberpunk", "neon", "crown", "matrix", "fire", "none"};

} // namespace

class FriendScreensTest : public QObject {
    Q_OBJECT

    People people;
    QStringList tenFriends;

private slots:
    void initTestCase()
    {
        QCOMPARE(people.start(), QString());
        const QList<QColor> colours {QColor("#ff7e5f"), QColor("#5856d6"), QColor("#34c759"),
            QColor("#ffcc00"), QColor("#af52de"), QColor("#5ac8fa")};
        const QStringList statuses {"Out hiking 🏔️", "", "<b>not bold</b>", "在開會",
            "A status long enough to need more than one line of the row, so it is cut", ""};
        for (int i = 0; i < 10; ++i) {
            const QString name = QStringLiteral("Friend %1").arg(i + 1);
            ValueMap fields {{"userDecoration", kDecorations[i % 6]},
                {"customStatus", statuses[i % 6]}, {"bio", "Likes trains and ramen."},
                {"pronouns", i % 2 ? "she/her" : ""}};
            // The thumbnail's cases: pictures, a broken data URL, a web address, none.
            if (i == 7)
                fields.insert("avatar", "data:image/png;base64,not base64!");
            else if (i == 8)
                fields.insert("avatar", "https://127.0.0.1:9/none.png");
            else if (i != 9)
                fields.insert("avatar", pictureOf(colours[i % 6], colours[(i + 2) % 6]));
            if (i == 0)
                fields.insert("bannerURL", pictureOf(QColor("#5856d6"), QColor("#ff2d55")));
            QVERIFY(people.person(name, fields, true, false));
            tenFriends << name;
        }
        QVERIFY(
            people.person("Rin", {{"avatar", pictureOf(Qt::darkCyan, Qt::yellow)}}, false, true));
        QVERIFY(people.person("Sam <i>Requester</i>", {{"userDecoration", "fire"}}, false, true));
        QVERIFY(people.person("Stranger",
            {{"userDecoration", "crown"}, {"customStatus", "Just passing by"},
                {"pronouns", "they/them"}, {"bio", "Nobody you know yet."}},
            false, false));
        QVERIFY(people.person("Bob",
            {{"userDecoration", "neon"}, {"avatar", pictureOf(Qt::blue, Qt::green)}}, true, false));
    }

    void init()
    {
        DeviceSettings::instance()->setAppTheme("system");
        DeviceSettings::instance()->setSummarizeMode("off");
    }

    void cleanupTestCase()
    {
        people.other.reset();
        people.ada.reset();
    }

    // Nobody yet: the chats' empty state, and on "Friends" no requests section and the
    // friends' text.
    void emptyStates()
    {
        QVERIFY(people.adaLists({}, {}));
        Screen s;
        QCOMPARE(s.open("DirectMessagesView"), QString());
        QTRY_VERIFY(s.controller()->listening());
        QVERIFY(s.item("chatsEmpty")->isVisible());
        QVERIFY(!s.item("chatsList")->isVisible());
        s.showFriendsTab();
        QVERIFY(!s.item("chatsEmpty")->isVisible());
        QVERIFY(!s.item("requestsHeader")->isVisible());
        QVERIFY(s.item("friendsEmpty")->isVisible());
        QVERIFY(s.item("addFriendButton")->isEnabled());
    }

    // A request arrives live; "Accept" makes both friends and the row moves to the friends.
    void requestArrivesAndIsAccepted()
    {
        QVERIFY(people.adaLists({}, {}));
        Screen s;
        QCOMPARE(s.open("DirectMessagesView"), QString());
        s.showFriendsTab();
        QTRY_VERIFY(s.controller()->listening());
        QVERIFY(people.as("Rin", [&](TestApp &app, const QString &uid) {
            return waitWrite([&](QObject *c, auto done) {
                app.db()
                    .collection("users")
                    .document(people.ada->uid())
                    .update({{"friendRequests", FieldValue::arrayUnion({uid})}}, c, done);
            });
        }));
        QTRY_VERIFY(s.row("requestRow", "Rin"));
        QVERIFY(s.item("requestsHeader")->isVisible());
        s.tap(findItem(s.row("requestRow", "Rin"), "acceptButton"));
        QTRY_VERIFY(s.row("friendRow", "Rin"));
        QTRY_VERIFY(!s.row("requestRow", "Rin"));
        QVERIFY(!s.item("requestsHeader")->isVisible());
        QCOMPARE(people.list("Ada", "friends"), QStringList {"Rin"});
        QCOMPARE(people.list("Ada", "friendRequests"), QStringList());
        QCOMPARE(people.list("Rin", "friends"), QStringList {"Ada"});
    }

    // A chat row pushes that friend's chat; the back button pops it, and the tab keeps its
    // one listener however often it comes back or is shown again.
    void chatRowPushesChat()
    {
        QVERIFY(people.adaLists({"Bob"}, {}));
        Screen s;
        QCOMPARE(s.open("DirectMessagesView"), QString());
        QTRY_VERIFY(s.row("chatRow", "Bob"));
        QSignalSpy listening(s.controller(), &DirectMessagesController::listeningChanged);
        for (int i = 0; i < 10; ++i) {
            s.tap(s.row("chatRow", "Bob"));
            QTRY_COMPARE(s.depth(), 2);
            QTRY_VERIFY(s.settled());
            QCOMPARE(s.top()->objectName(), QStringLiteral("privateChatView"));
            QCOMPARE(s.onTop("chatTitle")->property("text").toString(), QStringLiteral("Bob"));
            QVERIFY(!s.onTop("navigationClose")->isVisible());
            s.tap(s.onTop("navigationBack"));
            QTRY_COMPARE(s.depth(), 1);
            QTRY_VERIFY(s.settled());
            // As when another tab was shown and this one again.
            s.view->setVisible(false);
            s.view->setVisible(true);
        }
        QCOMPARE(listening.count(), 0);
        QVERIFY(s.controller()->listening());
        // The one listener still delivers.
        QVERIFY(people.adaLists({"Bob", "Stranger"}, {}));
        QTRY_VERIFY(s.row("chatRow", "Stranger"));
        QCOMPARE(s.items("chatRow").size(), 2);
    }

    // A swipe offers "Delete": on a chat it deletes the conversation's messages, on a friend
    // it ends the friendship on both sides.
    void swipeDeletes_data()
    {
        QTest::addColumn<bool>("chats");
        QTest::newRow("chats") << true;
        QTest::newRow("friends") << false;
    }

    void swipeDeletes()
    {
        QFETCH(bool, chats);
        QVERIFY(people.person("Kai", {}, true, false));
        QVERIFY(people.adaLists({"Bob", "Kai"}, {}));
        QVERIFY(people.send("Hello Kai", "Kai"));
        QCOMPARE(people.messageCount("Kai"), 1);
        Screen s;
        QCOMPARE(s.open("DirectMessagesView"), QString());
        if (!chats)
            s.showFriendsTab();
        const QString rowName = chats ? "chatRow" : "friendRow";
        QTRY_VERIFY(s.row(rowName, "Kai"));
        QQuickItem *row = s.row(rowName, "Kai");
        QVERIFY(!findItem(row, "deleteAction")->isVisible());
        s.swipe(row);
        QTRY_VERIFY(row->property("swipeOpen").toBool());
        auto *action = findItem(row, "deleteAction");
        QVERIFY(action->isVisible());
        QCOMPARE(action->property("text").toString(), QStringLiteral("Delete"));
        s.tap(action);
        if (chats) {
            QTRY_COMPARE(people.messageCount("Kai"), 0);
            QCOMPARE(people.list("Ada", "friends"), QStringList({"Bob", "Kai"}));
            QVERIFY(s.row(rowName, "Kai"));
        } else {
            QTRY_VERIFY(!s.row(rowName, "Kai"));
            QCOMPARE(people.list("Ada", "friends"), QStringList {"Bob"});
            QCOMPARE(people.list("Kai", "friends"), QStringList());
            QCOMPARE(people.messageCount("Kai"), 1);
        }
    }

    // A friend's row pushes the profile; its "Direct Messages" pushes the chat onto the same
    // stack, and the way back shows the profile, read again. One's own profile offers
    // "Edit Profile" alone, which returns to the list.
    void friendRowPushesProfile()
    {
        QVERIFY(people.adaLists({"Bob", "Ada"}, {}));
        Screen s;
        QCOMPARE(s.open("DirectMessagesView"), QString());
        s.showFriendsTab();
        QTRY_VERIFY(s.row("friendRow", "Bob"));
        s.tap(s.row("friendRow", "Bob"));
        QTRY_COMPARE(s.depth(), 2);
        QTRY_VERIFY(s.settled());
        QCOMPARE(s.top()->objectName(), QStringLiteral("userProfileView"));
        QCOMPARE(s.top()->property("targetUid").toString(), people.uids.value("Bob"));
        auto *profile = s.top()->property("viewModel").value<UserProfileViewModel *>();
        QTRY_VERIFY(profile->hasUser());
        QCOMPARE(s.onTop("profileName")->property("text").toString(), QStringLiteral("Bob"));
        QTRY_COMPARE(profile->friendshipStatusName(), QStringLiteral("friends"));
        auto *friendship = s.onTop("friendshipButton");
        QVERIFY(!friendship->isEnabled());
        QCOMPARE(friendship->property("text").toString(), QStringLiteral("Friends"));
        QVERIFY(!s.onTop("editProfileButton")->isVisible());

        QSignalSpy fetched(profile, &UserProfileViewModel::userChanged);
        s.tap(s.onTop("directMessagesButton"));
        QTRY_COMPARE(s.depth(), 3);
        QTRY_VERIFY(s.settled());
        QCOMPARE(s.onTop("chatTitle")->property("text").toString(), QStringLiteral("Bob"));
        s.tap(s.onTop("navigationBack"));
        QTRY_COMPARE(s.depth(), 2);
        // Appearing again read the profile again: a new listener's first delivery.
        QTRY_VERIFY(fetched.count() > 0);
        s.tap(s.onTop("navigationBack"));
        QTRY_COMPARE(s.depth(), 1);
        QTRY_VERIFY(s.settled());

        QTRY_VERIFY(s.row("friendRow", "Ada"));
        s.tap(s.row("friendRow", "Ada"));
        QTRY_COMPARE(s.depth(), 2);
        QTRY_VERIFY(s.settled());
        auto *own = s.top()->property("viewModel").value<UserProfileViewModel *>();
        QTRY_COMPARE(own->friendshipStatusName(), QStringLiteral("isSelf"));
        QVERIFY(s.onTop("editProfileButton")->isVisible());
        QVERIFY(!s.onTop("directMessagesButton")->isVisible());
        QVERIFY(!s.onTop("friendshipButton")->isVisible());
        s.tap(s.onTop("editProfileButton"));
        QTRY_COMPARE(s.depth(), 1);
    }

    // The chat's avatar tap opens the profile in a sheet with "Close"; its "Direct Messages"
    // pushes a chat onto the sheet's own stack; "Add Friend" sends the request and turns to
    // "Pending"; "Edit Profile" on one's own profile and "Close" close the sheet.
    void profileSheetFromChat()
    {
        QVERIFY(people.adaLists({"Bob"}, {}));
        Screen s;
        QCOMPARE(s.open("PrivateChatView",
                     {{"friendUser",
                         QVariantMap {{"uid", people.uids.value("Bob")}, {"username", "Bob"}}}}),
            QString());
        auto *sheet = s.view->findChild<QObject *>("profileSheet");
        QVERIFY(sheet);
        const auto openFor = [&](const QString &name) {
            QVERIFY(QMetaObject::invokeMethod(
                s.view.get(), "avatarTapped", Q_ARG(QString, people.uids.value(name))));
            QTRY_VERIFY(sheet->property("opened").toBool());
            QCOMPARE(s.depth("sheetStack"), 1);
            QCOMPARE(
                s.top("sheetStack")->property("targetUid").toString(), people.uids.value(name));
        };

        openFor("Stranger");
        if (QTest::currentTestFailed())
            return;
        QVERIFY(s.onTop("navigationClose", "sheetStack")->isVisible());
        QVERIFY(!s.onTop("navigationBack", "sheetStack")->isVisible());
        auto *profile = s.top("sheetStack")->property("viewModel").value<UserProfileViewModel *>();
        QTRY_VERIFY(profile->hasUser());
        auto *friendship = s.onTop("friendshipButton", "sheetStack");
        QCOMPARE(friendship->property("text").toString(), QStringLiteral("Add Friend"));
        QVERIFY(friendship->isEnabled());
        s.tap(friendship);
        QTRY_COMPARE(friendship->property("text").toString(), QStringLiteral("Pending"));
        QVERIFY(!friendship->isEnabled());
        QCOMPARE(people.list("Stranger", "friendRequests"), QStringList {"Ada"});

        s.tap(s.onTop("directMessagesButton", "sheetStack"));
        QTRY_COMPARE(s.depth("sheetStack"), 2);
        QTRY_VERIFY(s.settled("sheetStack"));
        QCOMPARE(s.onTop("chatTitle", "sheetStack")->property("text").toString(),
            QStringLiteral("Stranger"));
        s.tap(s.onTop("navigationBack", "sheetStack"));
        QTRY_COMPARE(s.depth("sheetStack"), 1);
        QTRY_VERIFY(s.settled("sheetStack"));
        s.tap(s.onTop("navigationClose", "sheetStack"));
        QTRY_VERIFY(!sheet->property("opened").toBool());
        QTRY_COMPARE(s.depth("sheetStack"), 0);

        openFor("Ada");
        if (QTest::currentTestFailed())
            return;
        auto *own = s.top("sheetStack")->property("viewModel").value<UserProfileViewModel *>();
        QTRY_COMPARE(own->friendshipStatusName(), QStringLiteral("isSelf"));
        s.tap(s.onTop("editProfileButton", "sheetStack"));
        QTRY_VERIFY(!sheet->property("opened").toBool());

        // Escape closes it too.
        openFor("Bob");
        if (QTest::currentTestFailed())
            return;
        QTest::keyClick(&s.window, Qt::Key_Escape);
        QTRY_VERIFY(!sheet->property("opened").toBool());
    }

    // The tab's two lists empty and filled, under each theme, every text readable.
    void tabScreenshots_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QString>("shows");
        for (const char *theme : {"light", "dark", "custom"})
            for (const char *shows : {"chats-empty", "friends-empty", "chats", "friends"})
                QTest::addRow("%s, %s", shows, theme) << theme << shows;
    }

    void tabScreenshots()
    {
        QFETCH(QString, theme);
        QFETCH(QString, shows);
        DeviceSettings::instance()->setAppTheme(theme);
        const bool filled = !shows.endsWith("-empty");
        QVERIFY(people.adaLists(filled ? tenFriends : QStringList(),
            filled ? QStringList {"Rin", "Sam <i>Requester</i>"} : QStringList()));
        Screen s;
        QCOMPARE(s.open("DirectMessagesView"), QString());
        QTRY_VERIFY(s.controller()->listening());
        if (shows.startsWith("friends"))
            s.showFriendsTab();
        if (filled) {
            QTRY_COMPARE(s.controller()->friends()->count(), 10);
            QTRY_COMPARE(s.controller()->friendRequests()->count(), 2);
        }
        const QImage frame = s.grab(QStringLiteral("directmessages-%1-%2").arg(shows, theme));
        const QString faint = s.faintTexts(frame);
        QVERIFY2(faint.isEmpty(), qPrintable("too faint:\n" + faint));
        if (shows == "friends") {
            // The requests' buttons are on screen.
            QCOMPARE(s.items("acceptButton").size(), 2);
        }
    }

    // The profile pushed from the friends list and in a sheet from the chat, for a friend, a
    // user Ada asked and a stranger, under each theme.
    void profileScreenshots_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QString>("person");
        QTest::addColumn<bool>("inSheet");
        QTest::addColumn<QString>("status");
        for (const char *theme : {"light", "dark", "custom"}) {
            QTest::addRow("friend pushed, %s", theme) << theme << "Friend 1" << false << "friends";
            QTest::addRow("friend in sheet, %s", theme) << theme << "Friend 3" << true << "friends";
            QTest::addRow("requested in sheet, %s", theme)
                << theme << "Stranger" << true << "pending";
            QTest::addRow("stranger in sheet, %s", theme) << theme << "Bob" << true << "none";
        }
    }

    void profileScreenshots()
    {
        QFETCH(QString, theme);
        QFETCH(QString, person);
        QFETCH(bool, inSheet);
        QFETCH(QString, status);
        DeviceSettings::instance()->setAppTheme(theme);
        QVERIFY(people.adaLists(tenFriends, {}));
        // Bob is no friend here: his document no longer names Ada.
        QVERIFY(people.as("Bob", [&](TestApp &app, const QString &uid) {
            return waitWrite([&](QObject *c, auto done) {
                app.db().collection("users").document(uid).update(
                    {{"friends", ValueList()}, {"friendRequests", ValueList()},
                        {"customStatus", "Building things"}},
                    c, done);
            });
        }));
        // Ada has asked the stranger (the request of an earlier test may stand).
        QVERIFY(waitWrite([&](QObject *c, auto done) {
            people.ada->db()
                .collection("users")
                .document(people.uids.value("Stranger"))
                .update({{"friendRequests", FieldValue::arrayUnion({people.ada->uid()})}}, c, done);
        }));
        const QString name
            = QStringLiteral("profile-%1-%2-%3")
                  .arg(QString(person).toLower().remove(' '), inSheet ? "sheet" : "pushed", theme);
        Screen s;
        QString stackName = "directMessagesView";
        if (inSheet) {
            QCOMPARE(
                s.open("PrivateChatView",
                    {{"friendUser",
                        QVariantMap {{"uid", people.uids.value(person)}, {"username", person}}}}),
                QString());
            QVERIFY(QMetaObject::invokeMethod(
                s.view.get(), "avatarTapped", Q_ARG(QString, people.uids.value(person))));
            stackName = "sheetStack";
            auto *sheet = s.view->findChild<QObject *>("profileSheet");
            QTRY_VERIFY(sheet->property("opened").toBool());
            QTRY_COMPARE(sheet->property("y").toReal(),
                s.window.height() - sheet->property("height").toReal());
        } else {
            QCOMPARE(s.open("DirectMessagesView"), QString());
            s.showFriendsTab();
            QTRY_VERIFY(s.row("friendRow", person));
            // The row may lie below the fold; a tap on a row is tested above.
            QVERIFY(QMetaObject::invokeMethod(
                s.view.get(), "openProfile", Q_ARG(QString, people.uids.value(person))));
            QTRY_COMPARE(s.depth(), 2);
        }
        QTRY_VERIFY(s.settled(stackName));
        auto *profile = s.top(stackName)->property("viewModel").value<UserProfileViewModel *>();
        QTRY_VERIFY(profile->hasUser());
        QTRY_COMPARE(profile->friendshipStatusName(), status);
        if (inSheet)
            QVERIFY(s.onTop("navigationClose", stackName)->isVisible());
        else
            QVERIFY(s.onTop("navigationBack", stackName)->isVisible());
        const QImage frame = s.grab(name);
        const QString faint = s.faintTexts(frame);
        QVERIFY2(faint.isEmpty(), qPrintable("too faint:\n" + faint));
    }

    // The tab's button pushes the add-friend screen, back pops it, and every push is a new
    // screen whose fields start empty.
    void addFriendButtonPushesScreen()
    {
        Screen s;
        QCOMPARE(s.open("DirectMessagesView"), QString());
        QVERIFY(s.item("addFriendButton")->isEnabled());
        QPointer<SearchFriendsViewModel> first;
        for (int i = 0; i < 2; ++i) {
            QQuickItem *page = s.openAddFriend();
            QVERIFY(page);
            QCOMPARE(s.onTop("navigationTitle")->property("text").toString(),
                QStringLiteral("Add Friend"));
            QVERIFY(s.onTop("navigationBack")->isVisible());
            SearchFriendsViewModel *search = s.search();
            QVERIFY(search);
            QVERIFY(search != first);
            QCOMPARE(search->currentUid(), people.ada->uid());
            QCOMPARE(search->searchText(), QString());
            QCOMPARE(search->inviteLinkOrUid(), QString());
            QCOMPARE(s.onTop("searchField")->property("text").toString(), QString());
            QCOMPARE(s.onTop("inviteField")->property("text").toString(), QString());
            s.type("searchField", "Bo");
            s.type("inviteField", "someone");
            QCOMPARE(search->searchText(), QStringLiteral("Bo"));
            QCOMPARE(search->inviteLinkOrUid(), QStringLiteral("someone"));
            first = search;
            s.tap(s.onTop("navigationBack"));
            QTRY_COMPARE(s.depth(), 1);
            QTRY_VERIFY(s.settled());
            // Leaving discards the screen and its model.
            QTRY_VERIFY(!first);
        }
    }

    // Empty text: only the invite and action sections, and nothing is asked, the screen's
    // first appearance included. Spaces: the search section with "Unknown", still no query.
    void searchSectionByText_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("sectionShown");
        QTest::newRow("nothing typed") << "" << false;
        QTest::newRow("typed and erased") << "a\b" << false;
        QTest::newRow("spaces") << "   " << true;
    }
    void searchSectionByText()
    {
        QFETCH(QString, typed);
        QFETCH(bool, sectionShown);
        Screen s;
        QCOMPARE(s.open("DirectMessagesView"), QString());
        QVERIFY(s.openAddFriend());
        SearchFriendsViewModel *search = s.search();
        int asked = 0;
        search->setReplyHold([&asked](const QString &, std::function<void()> apply) {
            ++asked;
            apply();
        });
        QStringList lines;
        for (const QString &part : typed.split(u'\b')) {
            if (!lines.isEmpty())
                QTest::keyClick(&s.window, Qt::Key_Backspace);
            s.type("searchField", part);
            lines << part;
        }
        QVERIFY(people.read("Ada").has_value()); // a round trip: any query has been answered
        QCoreApplication::processEvents();
        const bool erased = typed.contains(u'\b');
        QCOMPARE(asked, erased ? 1 : 0);
        QCOMPARE(s.onTop("searchHeader")->isVisible(), sectionShown);
        QCOMPARE(s.onTop("searchSection")->isVisible(), sectionShown);
        if (sectionShown) {
            QCOMPARE(s.onTop("searchHeader")->property("text").toString(),
                QStringLiteral("Search and Add Friend"));
            QVERIFY(s.onTop("unknownText")->isVisible());
            QCOMPARE(
                s.onTop("unknownText")->property("text").toString(), QStringLiteral("Unknown"));
            QVERIFY(!s.onTop("searchingRow")->isVisible());
        }
        QVERIFY(s.onTop("inviteSection")->isVisible());
        QVERIFY(s.onTop("actionsSection")->isVisible());
        QVERIFY(s.onTop("scanButton")->isVisible());
        QVERIFY(s.onTop("shareButton")->isVisible());
        QCOMPARE(s.items("resultRow").size(), 0);
    }

    // The spinner while the first query is out; then one row per user in the list's order,
    // the pronouns only when there are some; "Unknown" when nobody matches.
    void searchResults_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("rows"); // username, then pronouns or "-" for none
        QTest::newRow("a name with pronouns") << "stRAN" << QStringList {"Stranger", "they/them"};
        QTest::newRow("no pronouns stored") << "bob" << QStringList {"Bob", "-"};
        QTest::newRow("empty pronouns, then some")
            << "friend 1" << QStringList {"Friend 1", "-", "Friend 10", "she/her"};
        QTest::newRow("markup in a name stays text")
            << "sam <i>" << QStringList {"Sam <i>Requester</i>", "-"};
        QTest::newRow("nobody") << "zz" << QStringList {};
    }
    void searchResults()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, rows);
        Screen s;
        QCOMPARE(s.open("DirectMessagesView"), QString());
        QVERIFY(s.openAddFriend());
        SearchFriendsViewModel *search = s.search();
        QList<std::function<void()>> held;
        search->setReplyHold(
            [&held](const QString &, std::function<void()> apply) { held << std::move(apply); });
        // One change, so one query: the whole text at once, as a paste.
        search->setSearchText(typed);
        QCOMPARE(s.onTop("searchField")->property("text").toString(), typed);
        QVERIFY(search->isSearching());
        QVERIFY(s.onTop("searchingRow")->isVisible());
        QVERIFY(s.onTop("searchSpinner")->property("running").toBool());
        QVERIFY(!s.onTop("unknownText")->isVisible());
        QTRY_COMPARE(held.size(), 1);
        held.takeFirst()();
        QVERIFY(!s.onTop("searchingRow")->isVisible());
        QCOMPARE(s.onTop("unknownText")->isVisible(), rows.isEmpty());
        QStringList shown;
        QList<QQuickItem *> found = s.items("resultRow");
        std::sort(found.begin(), found.end(), [](QQuickItem *a, QQuickItem *b) {
            return a->property("index").toInt() < b->property("index").toInt();
        });
        for (QQuickItem *row : found) {
            shown << findItem(row, "resultName")->property("text").toString();
            QQuickItem *pronouns = findItem(row, "resultPronouns");
            shown << (pronouns->isVisible() ? pronouns->property("text").toString() : "-");
            QCOMPARE(
                findItem(row, "resultName")->property("textFormat").toInt(), int(Qt::PlainText));
            QCOMPARE(pronouns->property("textFormat").toInt(), int(Qt::PlainText));
            QVERIFY(findItem(row, "resultAddButton")->isVisible());
        }
        QCOMPARE(shown, rows);
    }

    // A result's "Add" sends the request: the user's own document gets Ada's uid, the toast
    // says "Pending", and the button stays for a second tap, which sends and toasts again.
    void resultAddSendsRequest()
    {
        QVERIFY(people.person("Quinn", {{"pronouns", "he/him"}}, false, false));
        Screen s;
        QCOMPARE(s.open("DirectMessagesView"), QString());
        QVERIFY(s.openAddFriend());
        SearchFriendsViewModel *search = s.search();
        QSignalSpy finished(search, &SearchFriendsViewModel::friendRequestFinished);
        s.type("searchField", "quinn");
        QTRY_VERIFY(s.row("resultRow", "Quinn"));
        QTRY_VERIFY(!search->isSearching());
        QQuickItem *toast = s.onTop("toast");
        QVERIFY(!toast->isVisible());
        for (int i = 1; i <= 2; ++i) {
            QQuickItem *add = findItem(s.row("resultRow", "Quinn"), "resultAddButton");
            QVERIFY(add->isEnabled());
            s.tap(add);
            QTRY_COMPARE(finished.count(), i);
            QCOMPARE(finished.last().at(0).toString(), people.uids.value("Quinn"));
            QVERIFY(finished.last().at(1).toBool());
            QVERIFY(toast->property("shown").toBool());
            QTRY_VERIFY(toast->isVisible());
            QCOMPARE(toast->property("text").toString(), QStringLiteral("Pending"));
        }
        QCOMPARE(people.list("Quinn", "friendRequests"), QStringList {"Ada"});
        // The toast goes again by itself, its text kept.
        QTRY_VERIFY_WITH_TIMEOUT(!toast->isVisible(), 10000);
        QCOMPARE(toast->property("text").toString(), QStringLiteral("Pending"));
    }

    // The invite field's "Add": disabled and gray while the field holds only spaces and tabs,
    // enabled and blue otherwise.
    void inviteAddEnabled_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("empty") << "" << false;
        QTest::newRow("spaces") << "   " << false;
        QTest::newRow("spaces and tabs") << " \t \t" << false;
        QTest::newRow("a uid with spaces") << "  abc " << true;
        QTest::newRow("a line break") << "\n" << true;
        QTest::newRow("a link") << "quorvina://invite?type=friend&id=x" << true;
    }
    void inviteAddEnabled()
    {
        QFETCH(QString, text);
        QFETCH(bool, enabled);
        Screen s;
        QCOMPARE(s.open("DirectMessagesView"), QString());
        QVERIFY(s.openAddFriend());
        s.search()->setInviteLinkOrUid(text);
        QCOMPARE(s.onTop("inviteField")->property("text").toString(), text);
        QQuickItem *add = s.onTop("inviteAddButton");
        QCOMPARE(add->isEnabled(), enabled);
        auto *label = add->property("contentItem").value<QQuickItem *>();
        QCOMPARE(label->property("text").toString(), QStringLiteral("Add"));
        QVERIFY(label->property("font").value<QFont>().bold());
        auto *colors = qobject_cast<quorvina::ColorsAttached *>(
            qmlAttachedPropertiesObject<quorvina::Colors>(label));
        QCOMPARE(
            label->property("color").value<QColor>(), enabled ? colors->blue() : colors->gray());
        QCOMPARE(label->property("opacity").toReal(), 1.0);
    }

    // A typed uid goes out with "Add": the user gets the request and the field empties.
    void inviteAddSendsRequest()
    {
        QVERIFY(people.person("Uma", {}, false, false));
        Screen s;
        QCOMPARE(s.open("DirectMessagesView"), QString());
        QVERIFY(s.openAddFriend());
        QSignalSpy finished(s.search(), &SearchFriendsViewModel::friendRequestFinished);
        s.type("inviteField", " " + people.uids.value("Uma") + " ");
        s.tap(s.onTop("inviteAddButton"));
        QCOMPARE(s.onTop("inviteField")->property("text").toString(), QString());
        QVERIFY(!s.onTop("inviteAddButton")->isEnabled());
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(people.list("Uma", "friendRequests"), QStringList {"Ada"});
        QCOMPARE(s.onTop("toast")->property("text").toString(), QStringLiteral("Pending"));
    }

    // "Scan QR Code" opens the scanner in a sheet; a code read through its frame seam closes
    // the sheet, sends the request the link names and leaves the field empty.
    void scanSendsRequest()
    {
        QVERIFY(people.person("Vera", {}, false, false));
        const QString link = "quorvina://invite?type=friend&id=" + people.uids.value("Vera");
        QTemporaryDir dir;
        const QString picture = dir.filePath("code.png");
        QVERIFY(roomWithCode(quorvina::friends::generateQRCode(link)).save(picture));
        Screen s;
        QCOMPARE(s.open("DirectMessagesView"), QString());
        QQuickItem *page = s.openAddFriend();
        QVERIFY(page);
        SearchFriendsViewModel *search = s.search();
        QSignalSpy finished(search, &SearchFriendsViewModel::friendRequestFinished);
        QSignalSpy field(search, &SearchFriendsViewModel::inviteLinkOrUidChanged);
        page->setProperty("scannerFrameSource", QUrl::fromLocalFile(picture));
        QObject *sheet = s.scannerSheet();
        QVERIFY(sheet);
        QVERIFY(!sheet->property("visible").toBool());
        s.tap(s.onTop("scanButton"));
        QVERIFY(page->property("isShowingScanner").toBool());
        QTRY_COMPARE(finished.count(), 1);
        QVERIFY(finished.at(0).at(1).toBool());
        QCOMPARE(finished.at(0).at(0).toString(), people.uids.value("Vera"));
        QVERIFY(!page->property("isShowingScanner").toBool());
        QTRY_VERIFY(!sheet->property("visible").toBool());
        // The scanned text went through the field, which is empty again.
        QCOMPARE(field.count(), 2);
        QCOMPARE(search->inviteLinkOrUid(), QString());
        QCOMPARE(s.onTop("inviteField")->property("text").toString(), QString());
        QCOMPARE(people.list("Vera", "friendRequests"), QStringList {"Ada"});
        QCOMPARE(s.onTop("toast")->property("text").toString(), QStringLiteral("Pending"));
        // The scanner went with the sheet.
        auto *stack = sheet->property("stack").value<QQuickItem *>();
        QTRY_COMPARE(stack->property("depth").toInt(), 0);
    }

    // The sheet's trailing "Close", and Escape for the downward swipe, close it: nothing is
    // read or sent, and the sheet opens again.
    void scannerCloses_data()
    {
        QTest::addColumn<bool>("byEscape");
        QTest::newRow("Close") << false;
        QTest::newRow("Escape") << true;
    }
    void scannerCloses()
    {
        QFETCH(bool, byEscape);
        Screen s;
        QCOMPARE(s.open("DirectMessagesView"), QString());
        QQuickItem *page = s.openAddFriend();
        QVERIFY(page);
        QSignalSpy finished(s.search(), &SearchFriendsViewModel::friendRequestFinished);
        QObject *sheet = s.scannerSheet();
        auto *stack = sheet->property("stack").value<QQuickItem *>();
        for (int i = 0; i < 2; ++i) {
            s.tap(s.onTop("scanButton"));
            QTRY_VERIFY(sheet->property("opened").toBool());
            QQuickItem *scannerPage = stack->property("currentItem").value<QQuickItem *>();
            QVERIFY(findItem(scannerPage, "cameraQRScannerView"));
            QQuickItem *close = findItem(scannerPage, "scannerClose");
            QCOMPARE(close->property("text").toString(), QStringLiteral("Close"));
            QVERIFY(close->property("font").value<QFont>().bold());
            // At the trailing end, above the camera's picture.
            QVERIFY(close->mapToScene({close->width(), 0}).x() > s.window.width() - 20);
            QVERIFY(!findItem(scannerPage, "navigationClose"));
            if (byEscape)
                QTest::keyClick(&s.window, Qt::Key_Escape);
            else
                s.tap(close);
            QTRY_VERIFY(!sheet->property("visible").toBool());
            QVERIFY(!page->property("isShowingScanner").toBool());
            QTRY_COMPARE(stack->property("depth").toInt(), 0);
        }
        QCOMPARE(finished.count(), 0);
        QCOMPARE(s.search()->inviteLinkOrUid(), QString());
    }

    // "Share Invite Link" replaces the clipboard with Ada's friend link and says "Copied" at
    // the top, which goes again.
    void shareInviteLinkCopies()
    {
        Screen s;
        QCOMPARE(s.open("DirectMessagesView"), QString());
        QVERIFY(s.openAddFriend());
        QGuiApplication::clipboard()->setText("something else");
        s.tap(s.onTop("shareButton"));
        QCOMPARE(QGuiApplication::clipboard()->text(),
            "quorvina://invite?type=friend&id=" + people.ada->uid());
        QQuickItem *toast = s.onTop("toast");
        QVERIFY(toast->property("shown").toBool());
        QCOMPARE(toast->property("text").toString(), QStringLiteral("Copied"));
        QCOMPARE(s.search()->toastMessage(), QStringLiteral("Copied"));
        // At the top, 20 below the screen's edge, once it has come in.
        QTRY_COMPARE(toast->y(), 20.0);
        QTRY_VERIFY_WITH_TIMEOUT(!toast->property("shown").toBool(), 10000);
        QTRY_VERIFY(!toast->isVisible());
    }

    // The add-friend screen empty, with results and with each toast, under each theme.
    void addFriendScreenshots_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QString>("shows");
        for (const char *theme : {"light", "dark", "custom"})
            for (const char *shows : {"empty", "results", "pending", "failure", "copied"})
                QTest::addRow("%s, %s", shows, theme) << theme << shows;
    }
    void addFriendScreenshots()
    {
        QFETCH(QString, theme);
        QFETCH(QString, shows);
        DeviceSettings::instance()->setAppTheme(theme);
        QVERIFY(people.adaLists(tenFriends, {}));
        Screen s;
        QCOMPARE(s.open("DirectMessagesView"), QString());
        QVERIFY(s.openAddFriend());
        SearchFriendsViewModel *search = s.search();
        // The toast stays for the picture.
        auto *hide = search->findChild<QTimer *>(QStringLiteral("toastTimer"));
        QVERIFY(hide);
        QSignalSpy finished(search, &SearchFriendsViewModel::friendRequestFinished);
        if (shows == "results" || shows == "pending") {
            s.type("searchField", "friend");
            QTRY_COMPARE(s.items("resultRow").size(), 10);
            QTRY_VERIFY(!search->isSearching());
        }
        if (shows == "pending") {
            s.tap(findItem(s.row("resultRow", "Friend 2"), "resultAddButton"));
            QTRY_COMPARE(finished.count(), 1);
        } else if (shows == "failure") {
            s.type("inviteField", "quorvina://invite?type=friend&id=a%2Fb");
            s.tap(s.onTop("inviteAddButton"));
            QTRY_COMPARE(finished.count(), 1);
            QVERIFY(!finished.at(0).at(1).toBool());
        } else if (shows == "copied") {
            s.tap(s.onTop("shareButton"));
        }
        if (shows != "empty" && shows != "results") {
            hide->stop();
            QTRY_COMPARE(s.onTop("toast")->y(), 20.0);
            QTRY_COMPARE(s.onTop("toast")->opacity(), 1.0);
        }
        const QImage frame = s.grab(QStringLiteral("addfriend-%1-%2").arg(shows, theme));
        // What the toast covers is hidden on purpose, not faint: only its own text counts there.
        QQuickItem *toast = s.onTop("toast");
        const QRectF over = toast->mapRectToScene(toast->boundingRect());
        const QString faint = s.faintTexts(frame, [&](const quorvina::test::TextContrast &t) {
            return !toast->isVisible() || !t.box.intersects(over) || toast->isAncestorOf(t.item);
        });
        QVERIFY2(faint.isEmpty(), qPrintable("too faint:\n" + faint));
    }

    // The scanner's sheet with the fed picture filling it below "Close", under each theme. The
    // software scene graph draws no video: tst_friendscreens_preview runs this on a GPU
    // renderer.
    void scannerScreenshots_data()
    {
        QTest::addColumn<QString>("theme");
        for (const char *theme : {"light", "dark", "custom"})
            QTest::addRow("%s", theme) << theme;
    }
    void scannerScreenshots()
    {
        QFETCH(QString, theme);
        DeviceSettings::instance()->setAppTheme(theme);
        QTemporaryDir dir;
        const QString picture = dir.filePath("room.png");
        // No code in view: the sheet stays up.
        QVERIFY(roomWithCode({}).save(picture));
        Screen s;
        QCOMPARE(s.open("DirectMessagesView"), QString());
        QQuickItem *page = s.openAddFriend();
        QVERIFY(page);
        if (s.window.rendererInterface()->graphicsApi() == QSGRendererInterface::Software)
            QSKIP("the software scene graph draws no video; tst_friendscreens_preview draws it");
        page->setProperty("scannerFrameSource", QUrl::fromLocalFile(picture));
        s.tap(s.onTop("scanButton"));
        QObject *sheet = s.scannerSheet();
        QTRY_VERIFY(sheet->property("opened").toBool());
        QTRY_COMPARE(
            sheet->property("y").toReal(), s.window.height() - sheet->property("height").toReal());
        const QImage frame = s.grab(QStringLiteral("addfriend-scanner-%1").arg(theme));
        // The picture reaches the sheet's bottom edge; the room's light shows there.
        QVERIFY(qGray(frame.pixel(frame.width() / 2, frame.height() - 2)) > 40);
        QVERIFY(qGray(frame.pixel(2, frame.height() - 2)) > 40);
        // The screen beneath lies under the sheet and its dimming: the sheet's texts count.
        auto *stack = sheet->property("stack").value<QQuickItem *>();
        const QString faint = s.faintTexts(frame,
            [stack](const quorvina::test::TextContrast &t) { return stack->isAncestorOf(t.item); });
        QVERIFY2(faint.isEmpty(), qPrintable("too faint:\n" + faint));
    }
};

QUORVINA_TEST_MAIN(FriendScreensTest)
#include "tst_friendscreens.moc"
