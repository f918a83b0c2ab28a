// The add-friend screen's model against a real quorvina-server on loopback with a few hundred
// signed-up users. Ada is the one searching and sending; Bob and Cleo receive her requests.

#include "AppFixture.h"
#include "ModelSignals.h"
#include "QuorvinaTest.h"

#include "friends/SearchFriendsViewModel.h"
#include "friends/UserListModel.h"
#include "model/AppUser.h"
#include "platform/cloud/Value.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>

using quorvina::cloud::DocumentSnapshot;
using quorvina::cloud::Result;
using quorvina::cloud::Value;
using quorvina::cloud::ValueList;
using quorvina::cloud::ValueMap;
using quorvina::friends::SearchFriendsViewModel;
using quorvina::friends::UserListModel;
using quorvina::model::AppUser;
using quorvina::test::ModelSignals;
using quorvina::test::TestApp;
using quorvina::test::waitWrite;

namespace {

// Collects the usernames in row order, so comparing against a QStringList checks both which rows
// are shown and their order.
QStringList usernames(const UserListModel &model)
{
    QStringList list;
    for (const AppUser &user : model.users())
        list << user.username;
    return list;
}

// "user007": the crowd that makes the server hold a few hundred users.
QString crowdName(int i)
{
    // Pads to three digits, so names sort in numeric order: among the crowd, "user1" is the prefix
    // of exactly user100 to user199, a hundred names.
    return QStringLiteral("user%1").arg(i, 3, 10, QLatin1Char('0'));
}

// Half-open range: crowd(270, 280) gives user270 to user279, ten names, and crowd(100, 119) gives
// nineteen.
QStringList crowd(int from, int to)
{
    QStringList list;
    for (int i = from; i < to; ++i)
        list << crowdName(i);
    return list;
}

// Expected toast when an id is refused before anything is written; the tests match it with a
// case-insensitive contains.
const QString kInvalid = QStringLiteral("This user ID is not valid.");
// Toast of a request the server accepted; a finished signal whose second argument is true goes
// only with this text.
const QString kPending = QStringLiteral("Pending");
// What the server says of an update of a missing document.
const QString kNoDocument = QStringLiteral("no document to update");

} // namespace

class TestSearchFriends : public QObject {
    Q_OBJECT

private:
    // 280 users, user000 to user279: enough that the prefix "user1" matches a hundred, well over
    // the twenty the model shows.
    static constexpr int kCrowd = 280;

    // One server for the whole run, started in initTestCase; every TestApp here talks to it.
    quorvina::auth::test::TestServer server_;
    // Ada, Bob and Cleo stay signed in from initTestCase to cleanupTestCase; init resets their
    // documents before each test.
    std::unique_ptr<TestApp> ada_;
    std::unique_ptr<TestApp> bob_;
    std::unique_ptr<TestApp> cleo_;
    // Signs in as everyone else in turn, each writing their own document.
    std::unique_ptr<TestApp> crowd_;

    // Maps the names used in data rows to uids. "nobody" gives an id with no document, and any
    // other text passes through unchanged, so rows can hand raw ids like "a/b" to the model.
    QString uidOf(const QString &name)
    {
        if (name == "ada")
            return ada_->uid();
        if (name == "bob")
            return bob_->uid();
        if (name == "cleo")
            return cleo_->uid();
        if (name == "nobody")
            return QStringLiteral("nobody-has-this-uid");
        return name;
    }

    // A user of their own making: signs in as `email` and writes users/<uid> as that user.
    void signUp(const QString &email, const ValueMap &fields)
    {
        // An empty error string means the dev-token sign-in worked; the email's local part becomes
        // the display name. Each call replaces the crowd app's previous identity.
        QCOMPARE(crowd_->signInWithDevToken({email, email.section(u'@', 0, 0), {}}), QString());
        // Read after sign-in, so it is the new user's uid, used both as the document id and as its
        // uid field.
        const QString uid = crowd_->uid();
        QVERIFY(!uid.isEmpty());
        // A copy, so the caller's map is not changed when uid is added.
        ValueMap document = fields;
        document.insert("uid", uid);
        // waitWrite blocks until the write's callback; the user writes their own users/<uid> while
        // signed in as that user.
        QVERIFY(waitWrite([&](QObject *context, auto done) {
            crowd_->db().collection("users").document(uid).set(document, context, done);
        }));
    }
    // The email is the hex of the UTF-8 username, so CJK, emoji and case-only differences such as
    // "Al" and "ALbert" still give distinct, plain-ASCII addresses.
    void signUpNamed(const QString &username)
    {
        signUp(QString::fromLatin1(username.toUtf8().toHex()) + "@example.com",
            {{"username", username}, {"usernameLower", username.toLower()}});
    }

    // Reads as Ada. A timeout of ten seconds and an error reply both give nullopt, so callers
    // cannot tell the two apart.
    std::optional<DocumentSnapshot> read(const QString &path)
    {
        std::optional<Result<DocumentSnapshot>> result;
        // Scopes the callback to this call's stack object.
        QObject context;
        ada_->db().document(path).get(
            &context, [&result](const Result<DocumentSnapshot> &r) { result = r; });
        // qWaitFor runs the event loop until the reply lands or 10000 ms pass.
        if (!QTest::qWaitFor([&result] { return result.has_value(); }, 10000) || !result->ok())
            return std::nullopt;
        return result->value();
    }
    // The friendRequests of `name`'s document; "(no answer)" when unreadable.
    QStringList requestsOf(const QString &name)
    {
        // Reads the whole document, not just the field, as Ada.
        const auto document = read("users/" + uidOf(name));
        // A failed read gives a one-item list that no expected list contains, so the comparison
        // fails and prints it.
        if (!document)
            return {QStringLiteral("(no answer)")};
        QStringList list;
        // A missing or non-array friendRequests field counts as empty, which is what a fresh
        // document from init looks like.
        for (const Value &value : document->value("friendRequests").toArray().value_or(ValueList()))
            list << value.toString().value_or(QStringLiteral("(not a string)"));
        return list;
    }

    // A search of `text` by `model`, waited for until its spinner ends.
    void search(SearchFriendsViewModel &model, const QString &text)
    {
        // The text is set first because searchUsers searches whatever text is current.
        model.setSearchText(text);
        model.searchUsers();
        // QTRY_VERIFY polls with the event loop running, so the server's reply can arrive and end
        // the spinner.
        QTRY_VERIFY(!model.isSearching());
    }

    // One more round trip of Ada's: whatever the model started before has been answered.
    void settle()
    {
        // Lets a check that nothing happened run only after Ada's earlier requests had time to
        // come back.
        QVERIFY(read("users/" + ada_->uid()).has_value());
        // Delivers anything already queued by those replies before the test looks at the toast.
        QCoreApplication::processEvents();
    }

private slots:
    void initTestCase()
    {
        // start returns an error text, empty on success.
        const QString error = server_.start();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        ada_ = std::make_unique<TestApp>(server_);
        bob_ = std::make_unique<TestApp>(server_);
        cleo_ = std::make_unique<TestApp>(server_);
        crowd_ = std::make_unique<TestApp>(server_);
        // Each of the three is restored, then signed in with its email and display name; an empty
        // error means success.
        for (auto [client, email, name] : {std::tuple(ada_.get(), "ada@example.com", "Ada"),
                 std::tuple(bob_.get(), "bob@example.com", "Bob"),
                 std::tuple(cleo_.get(), "cleo@example.com", "Cleo")}) {
            // The app must finish restoring its saved state before a sign-in.
            QVERIFY(client->waitRestored());
            QCOMPARE(client->signIn({email, name, {}}), QString());
            QVERIFY(!client->uid().isEmpty());
        }
        // crowd_ is only restored here; signUp signs it in once per new user.
        QVERIFY(crowd_->waitRestored());

        // Names chosen for the search rows: "al" in several cases, emoji and full-width letters
        // after "Al", "Ak" and "Am" just outside the "al" range, "Adalbert" next to Ada, and CJK
        // names.
        for (const QString &name :
            QStringList {"Al", "Alan", "ALbert", "alice", QStringLiteral("Al\U0001F600x"),
                QStringLiteral("Al\uFF58"), "Ak", "Am", "Adalbert", QStringLiteral("王小明"),
                QStringLiteral("王大力"), QStringLiteral("李雷")})
            signUpNamed(name);
        // Neither is found: one has no usernameLower, the other does not decode.
        signUp("nolower@example.com", {{"username", "Alnolower"}});
        signUp("noname@example.com", {{"usernameLower", "alnoname"}});
        // 280 sign-ups and writes, the longest step of the run.
        for (const QString &name : crowd(0, kCrowd))
            signUpNamed(name);
    }

    // Every test starts from the three people's own plain documents.
    void init()
    {
        // set replaces the whole document, so friendRequests and any usernameLower an earlier test
        // wrote are gone.
        for (auto [client, name] : {std::pair(ada_.get(), "Ada"), std::pair(bob_.get(), "Bob"),
                 std::pair(cleo_.get(), "Cleo")}) {
            const QString uid = client->uid();
            QVERIFY(waitWrite([&](QObject *context, auto done) {
                client->db().collection("users").document(uid).set(
                    {{"uid", uid}, {"username", name},
                        {"usernameLower", QString::fromLatin1(name).toLower()}},
                    context, done);
            }));
        }
    }

    // Apps go first; server_, the first member, is destroyed last, after all clients.
    void cleanupTestCase()
    {
        crowd_.reset();
        cleo_.reset();
        bob_.reset();
        ada_.reset();
    }

    // Each row: the typed text, the lower-cased, trimmed start of the range, and the smallest
    // string above everything starting with it, or none when nothing lies above.
    void prefixRange_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("from");
        QTest::addColumn<std::optional<QString>>("before");
        using Bound = std::optional<QString>;
        // Spaces and the tab are trimmed, "Al" lowered to "al", and the last character raised by
        // one: 'l' to 'm' gives "am".
        QTest::newRow("letters with spaces around") << " Al\t "
                                                    << "al" << Bound("am");
        // "ALICE" lowers to "alice"; raising 'e' gives "alicf".
        QTest::newRow("upper case") << "ALICE"
                                    << "alice" << Bound("alicf");
        // The trailing line break is kept, and raising U+000A by one gives U+000B as the last
        // character of the bound.
        QTest::newRow("a line break stays") << "al\n"
                                            << "al\n"
                                            << Bound("al\x0b");
        // The last character is raised as one code point, U+1F600 to U+1F601, not as a UTF-16
        // unit.
        QTest::newRow("an emoji last")
            << QStringLiteral("al\U0001F600") << QStringLiteral("al\U0001F600")
            << Bound(QStringLiteral("al\U0001F601"));
        QTest::newRow("CJK") << QStringLiteral("王") << QStringLiteral("王")
                             << Bound(QStringLiteral("玌"));
        // U+10FFFF cannot be raised, so it is dropped and the character before it, 'a', becomes
        // 'b'.
        QTest::newRow("past the last code point")
            << QStringLiteral("a\U0010FFFF") << QStringLiteral("a\U0010FFFF") << Bound("b");
        // Every character is already the highest code point, so the range has no upper bound.
        QTest::newRow("nothing above") << QStringLiteral("\U0010FFFF\U0010FFFF")
                                       << QStringLiteral("\U0010FFFF\U0010FFFF") << Bound();
        // One past U+D7FF would be a surrogate, U+D800 to U+DFFF, so the bound jumps to U+E000.
        QTest::newRow("over the surrogates")
            << QStringLiteral("a\uD7FF") << QStringLiteral("a\uD7FF")
            << Bound(QStringLiteral("a\uE000"));
        // Past U+F8FF the next code point, U+F900, is used.
        QTest::newRow("above U+F8FF") << QStringLiteral("a\uF8FF") << QStringLiteral("a\uF8FF")
                                      << Bound(QStringLiteral("a\uF900"));
    }
    // prefixRange is static and checked without the server.
    void prefixRange()
    {
        QFETCH(QString, text);
        QFETCH(QString, from);
        QFETCH(std::optional<QString>, before);
        const auto range = SearchFriendsViewModel::prefixRange(text);
        // Every row here expects a range.
        QVERIFY(range.has_value());
        QCOMPARE(range->from, from);
        QCOMPARE(range->before, before);
    }

    // found is the expected rows in order, as the server sorts usernameLower.
    void search_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("found");
        // Trims to "al", range "al" up to "am": "Ak" and "Am" fall outside. The order is by code
        // point: U+FF58 sorts before U+1F600, although the emoji's first UTF-16 unit, D83D, is
        // lower.
        QTest::newRow("mixed case, with spaces")
            << "  Al\t"
            << QStringList {"Al", "Alan", "ALbert", "alice", QStringLiteral("Al\uFF58"),
                   QStringLiteral("Al\U0001F600x")};
        // "alb" up to "alc" holds only "albert".
        QTest::newRow("upper case") << "ALB" << QStringList {"ALbert"};
        // The full emoji is the prefix, so only the name containing it matches.
        QTest::newRow("emoji after the prefix, then the emoji")
            << QStringLiteral("al\U0001F600") << QStringList {QStringLiteral("Al\U0001F600x")};
        QTest::newRow("a full-width letter after the prefix")
            << QStringLiteral("AL\uFF58") << QStringList {QStringLiteral("Al\uFF58")};
        // Both start with the same character, so they are ordered by the second.
        QTest::newRow("CJK") << QStringLiteral("王")
                             << QStringList {QStringLiteral("王大力"), QStringLiteral("王小明")};
        // A two-character CJK prefix narrows to one name.
        QTest::newRow("CJK, two characters")
            << QStringLiteral("王小") << QStringList {QStringLiteral("王小明")};
        // "ad" matches "ada" and "adalbert"; Ada's own row is dropped.
        QTest::newRow("the searcher is left out") << "ad" << QStringList {"Adalbert"};
        // Trimmed and lowered to "ada", the same two matches; again Ada's own row is dropped.
        QTest::newRow("the searcher's whole name") << "ADA " << QStringList {"Adalbert"};
        // Other signed-in people are found like anyone else.
        QTest::newRow("another signed-in person") << "bo" << QStringList {"Bob"};
        // A hundred names start with "user1"; only the first twenty, user100 to user119, are
        // shown.
        QTest::newRow("the first twenty of a hundred") << "user1" << crowd(100, 120);
        // "user27" matches the ten names user270 to user279, under the limit.
        QTest::newRow("fewer than twenty") << "USER27" << crowd(270, 280);
        QTest::newRow("one exactly") << "user042" << QStringList {"user042"};
        // No row is an empty list, not a failure.
        QTest::newRow("no match") << "zz" << QStringList {};
    }
    void search()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, found);
        // The model searches as Ada.
        SearchFriendsViewModel model(ada_->services());
        // Checks every row change the model signals for consistency throughout the test.
        QAbstractItemModelTester tester(model.searchResults());
        QSignalSpy searching(&model, &SearchFriendsViewModel::isSearchingChanged);
        model.setSearchText(text);
        model.searchUsers();
        // The spinner starts within the call, before any reply.
        QVERIFY(model.isSearching());
        QTRY_VERIFY(!model.isSearching());
        // Exactly two changes, on and then off: no flicker.
        QCOMPARE(searching.count(), 2);
        QCOMPARE(usernames(*model.searchResults()), found);
        // count agrees with the rows read through users().
        QCOMPARE(model.searchResults()->count(), found.size());
    }

    // The searcher's own row takes one of the twenty: nineteen are shown.
    void searcherTakesOneOfTwenty()
    {
        // Ada's name goes first of those starting "user1".
        QVERIFY(waitWrite([&](QObject *context, auto done) {
            // Only usernameLower changes. "user1" sorts before "user100", so Ada is first of the
            // twenty the query returns; she is then dropped, leaving user100 to user118.
            ada_->db()
                .collection("users")
                .document(ada_->uid())
                .update({{"usernameLower", "user1"}}, context, done);
        }));
        SearchFriendsViewModel model(ada_->services());
        search(model, "user1");
        QCOMPARE(usernames(*model.searchResults()), crowd(100, 119));
    }

    // Both rows should behave alike: text that trims to nothing counts as empty.
    void emptyText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        QTest::newRow("spaces and tabs") << " \t  ";
    }
    // Nothing is asked, the rows go, and the spinner is not started.
    void emptyText()
    {
        QFETCH(QString, text);
        SearchFriendsViewModel model(ada_->services());
        // A search first fills the rows, so clearing them can be seen.
        search(model, "alan");
        QCOMPARE(usernames(*model.searchResults()), QStringList {"Alan"});
        // The spy starts after that search, so it counts only what the empty text does.
        QSignalSpy searching(&model, &SearchFriendsViewModel::isSearchingChanged);
        model.setSearchText(text);
        model.searchUsers();
        // The rows are gone within the call, with no reply awaited.
        QCOMPARE(model.searchResults()->count(), 0);
        QCOMPARE(searching.count(), 0);
        QVERIFY(!model.isSearching());
    }

    // Narrowing the text changes the rows in place: the ones that stay are not replaced.
    void narrowingKeepsRows()
    {
        // Narrowing from "user1" to "user10".
        SearchFriendsViewModel model(ada_->services());
        search(model, "user1");
        // Records the result list's change signals from here on.
        ModelSignals changes;
        changes.watch(model.searchResults());
        search(model, "user10");
        QCOMPARE(usernames(*model.searchResults()), crowd(100, 110));
        // Of user100 to user119, rows 0 to 9 start with "user10" and stay; the single change
        // expected is one removal of rows 10 to 19, not a reset.
        QCOMPARE(changes.seen, QStringList {"remove 10-19"});
    }

    void lateReply_data()
    {
        // Whether the reply to the older text, "al", is applied after the newer one.
        QTest::addColumn<bool>("olderLast");
        QTest::newRow("the older reply arrives last") << true;
        QTest::newRow("the older reply arrives first") << false;
    }
    // Only the reply to the latest text is shown, and it alone ends the spinner.
    void lateReply()
    {
        QFETCH(bool, olderLast);
        SearchFriendsViewModel model(ada_->services());
        QMap<QString, std::function<void()>> held;
        // The model hands over each reply as its text and a function that applies it, so the test
        // decides when and in which order replies land.
        model.setReplyHold([&held](const QString &text, std::function<void()> apply) {
            held.insert(text, std::move(apply));
        });
        model.setSearchText("al");
        model.searchUsers();
        model.setSearchText("alice");
        model.searchUsers();
        // Both searches have been answered by the server and are now held.
        QTRY_COMPARE(held.size(), 2);
        QVERIFY(model.isSearching());

        // With olderLast true, "alice" lands first: spinner off, rows ["alice"]. With false, "al"
        // lands first and is ignored: spinner on, no rows.
        held.value(olderLast ? "alice" : "al")();
        QCOMPARE(model.isSearching(), !olderLast);
        QCOMPARE(
            usernames(*model.searchResults()), olderLast ? QStringList {"alice"} : QStringList {});
        // Whichever reply comes second, the end state is the same: the older reply changes
        // nothing.
        held.value(olderLast ? "al" : "alice")();
        QVERIFY(!model.isSearching());
        QCOMPARE(usernames(*model.searchResults()), QStringList {"alice"});
    }

    // Clearing the field while a reply is awaited: the reply no longer fills the list.
    void replyAfterClearing()
    {
        SearchFriendsViewModel model(ada_->services());
        // A list: only one reply is expected, since the empty text asks nothing.
        QList<std::function<void()>> held;
        model.setReplyHold(
            [&held](const QString &, std::function<void()> apply) { held << std::move(apply); });
        model.setSearchText("al");
        model.searchUsers();
        model.setSearchText("");
        model.searchUsers();
        // Clearing ends the spinner within the call.
        QVERIFY(!model.isSearching());
        // The reply to "al" still arrives and is held.
        QTRY_COMPARE(held.size(), 1);
        // Applied after the clearing, it must leave the list empty.
        held[0]();
        QCOMPARE(model.searchResults()->count(), 0);
        QVERIFY(!model.isSearching());
    }

    void sendFriendRequest_data()
    {
        // target is a name for uidOf; "bob twice" sends to Bob twice, and the empty text sends an
        // empty uid.
        QTest::addColumn<QString>("target");
        // kNoDocument is matched as the server's own error text appearing in the toast.
        QTest::addColumn<QString>("toast"); // empty: none
        // bobHas lists whose uids Bob's friendRequests must hold afterwards, in order.
        QTest::addColumn<QStringList>("bobHas");
        QTest::newRow("to Bob") << "bob" << kPending << QStringList {"ada"};
        // A second request while the first is pending gives Pending again, and Bob's list still
        // holds Ada once.
        QTest::newRow("again, while pending") << "bob twice" << kPending << QStringList {"ada"};
        QTest::newRow("to a uid without a document") << "nobody" << kNoDocument << QStringList {};
        // To oneself and to no uid: no toast, no finished signal and no write.
        QTest::newRow("to oneself") << "ada" << QString() << QStringList {};
        QTest::newRow("to nobody at all") << "" << QString() << QStringList {};
        // A slash would make the uid a path; it is refused before anything is written.
        QTest::newRow("to a path") << "a/b" << kInvalid << QStringList {};
    }
    void sendFriendRequest()
    {
        QFETCH(QString, target);
        QFETCH(QString, toast);
        QFETCH(QStringList, bobHas);
        SearchFriendsViewModel model(ada_->services());
        QSignalSpy finished(&model, &SearchFriendsViewModel::friendRequestFinished);
        const bool twice = target == "bob twice";
        // section takes the first word, so "bob twice" asks uidOf for "bob".
        const QString uid = target.isEmpty() ? QString() : uidOf(target.section(u' ', 0, 0));
        model.sendFriendRequest(uid);
        if (twice) {
            // The second request is sent only after the first has finished.
            QTRY_COMPARE(finished.count(), 1);
            model.sendFriendRequest(uid);
        }
        if (toast.isEmpty()) {
            // Without a toast to wait for, the test waits one round trip and then checks that
            // nothing came.
            settle();
            QVERIFY(!model.showToast());
            QCOMPARE(model.toastMessage(), QString());
            QCOMPARE(finished.count(), 0);
        } else {
            // Twice means two finished signals, one per request.
            QTRY_COMPARE(finished.count(), twice ? 2 : 1);
            QVERIFY(model.showToast());
            QVERIFY2(model.toastMessage().contains(toast, Qt::CaseInsensitive),
                qPrintable(model.toastMessage()));
            // The second argument of the last finished signal is true only when the toast is
            // Pending.
            QCOMPARE(finished.last().at(1).toBool(), toast == kPending);
        }
        QStringList expected;
        for (const QString &name : bobHas)
            expected << uidOf(name);
        QCOMPARE(requestsOf("bob"), expected);
        // Cleo is never a target here; this catches a write to the wrong person.
        QCOMPARE(requestsOf("cleo"), QStringList {});
    }

    // The write belongs to the application, not the screen: closing it at once still sends.
    void requestOutlivesTheModel()
    {
        // On the heap, so the screen can be closed right after the request.
        auto model = std::make_unique<SearchFriendsViewModel>(ada_->services());
        model->sendFriendRequest(bob_->uid());
        model.reset();
        // The request reaches Bob although the model is gone.
        QTRY_COMPARE(requestsOf("bob"), QStringList {ada_->uid()});
    }

    void addByLinkOrUid_data()
    {
        QTest::addColumn<QString>("input"); // "<bob>" and "<ada>" stand for their uids
        QTest::addColumn<QString>("toast"); // empty: none
        QTest::addColumn<QString>("requested"); // who has Ada's request afterwards
        QTest::addColumn<QString>("fieldAfter");
        // Friend-invite links carry the uid in the id query parameter.
        const QString link = QStringLiteral("quorvina://invite?type=friend&id=");
        QTest::newRow("empty") << ""
                               << ""
                               << ""
                               << "";
        // Whitespace counts as empty: nothing is sent, and the field keeps what was typed.
        QTest::newRow("spaces only") << "  \t "
                                     << ""
                                     << ""
                                     << "  \t ";
        // Spaces and the tab around a uid are trimmed, and the field is cleared.
        QTest::newRow("a bare uid with spaces") << " <bob>\t" << kPending << "bob"
                                                << "";
        QTest::newRow("a friend link") << link + "<bob>" << kPending << "bob"
                                       << "";
        // The link's type is not checked: a group link's id is taken as a uid.
        QTest::newRow("a group link, its id taken as a uid")
            << "quorvina://invite?type=group&id=<bob>" << kPending << "bob"
            << "";
        // With two id parameters, the first wins, so Cleo gets the request, not Bob.
        QTest::newRow("two ids, the first counts") << link + "<cleo>&id=<bob>" << kPending << "cleo"
                                                   << "";
        // Like a request to oneself: nothing sent and no toast.
        QTest::newRow("one's own link") << link + "<ada>"
                                        << ""
                                        << ""
                                        << "";
        QTest::newRow("a link without an id") << "quorvina://invite?type=friend" << kInvalid << ""
                                              << "";
        QTest::newRow("a link with an empty id") << link << kInvalid << ""
                                                 << "";
        // The id is percent-decoded before it is checked, so "a%2Fb" is refused as the path "a/b".
        QTest::newRow("a link whose id decodes to a path") << link + "a%2Fb" << kInvalid << ""
                                                           << "";
        // Decoded, the id is "..", refused like the bare ".." below.
        QTest::newRow("a link whose id is ..") << link + "%2E%2E" << kInvalid << ""
                                               << "";
        QTest::newRow("a/b") << "a/b" << kInvalid << ""
                             << "";
        QTest::newRow(".") << "." << kInvalid << ""
                           << "";
        QTest::newRow("..") << ".." << kInvalid << ""
                            << "";
        // Split in two literals because a hex escape reads every hex digit that follows: "\x07b"
        // would be one character, not BEL then 'b'.
        QTest::newRow("a control character") << "bo\x07"
                                                "b"
                                             << kInvalid << ""
                                             << "";
        // The trailing line break is not trimmed, so the uid is refused.
        QTest::newRow("a line break after the uid") << "<bob>\n"
                                                    << kInvalid << ""
                                                    << "";
        QTest::newRow("2,000 bytes") << QString(2000, u'x') << kInvalid << ""
                                     << "";
        // 1500 one-byte characters are the longest id accepted; it goes to the server, which has
        // no such document.
        QTest::newRow("1,500 bytes: valid, but nobody's")
            << QString(1500, u'x') << kNoDocument << ""
            << "";
        // U+00E9 is two bytes in UTF-8: 750 times two plus one is 1501 bytes, over the limit
        // although only 751 characters.
        QTest::newRow("1,501 bytes in 751 characters")
            << QString(750, QChar(0x00E9)) + "x" << kInvalid << ""
            << "";
    }
    void addByLinkOrUid()
    {
        QFETCH(QString, input);
        QFETCH(QString, toast);
        QFETCH(QString, requested);
        QFETCH(QString, fieldAfter);
        // Each <name> in the input becomes that person's uid.
        for (const char *name : {"ada", "bob", "cleo"})
            input.replace(QStringLiteral("<%1>").arg(name), uidOf(name));
        SearchFriendsViewModel model(ada_->services());
        QSignalSpy finished(&model, &SearchFriendsViewModel::friendRequestFinished);
        model.setInviteLinkOrUid(input);
        model.addByLinkOrUid();
        // Cleared at once, before any answer.
        QCOMPARE(model.inviteLinkOrUid(), fieldAfter);
        if (toast.isEmpty()) {
            settle();
            QVERIFY(!model.showToast());
            QCOMPARE(finished.count(), 0);
        } else {
            // One answer is expected: the model sends at most one request per call.
            QTRY_COMPARE(finished.count(), 1);
            QVERIFY(model.showToast());
            QVERIFY2(model.toastMessage().contains(toast, Qt::CaseInsensitive),
                qPrintable(model.toastMessage()));
        }
        // Only the person in requested has Ada's uid; the other has nothing.
        for (const char *name : {"bob", "cleo"}) {
            QCOMPARE(
                requestsOf(name), requested == name ? QStringList {ada_->uid()} : QStringList {});
        }
    }

    void toastHides_data()
    {
        // Whether the toast is shown by the screen directly or by a friend request.
        QTest::addColumn<bool>("byTheScreen");
        QTest::newRow("a request's toast") << false;
        QTest::newRow("the screen's own toast") << true;
    }
    // Two seconds after it was shown the toast hides, its text stays.
    void toastHides()
    {
        QFETCH(bool, byTheScreen);
        SearchFriendsViewModel model(ada_->services());
        // The timer is found by its object name among the model's children.
        auto *timer = model.findChild<QTimer *>(QStringLiteral("toastTimer"));
        QVERIFY(timer);
        // Two seconds, and single-shot: it hides once, not repeatedly.
        QCOMPARE(timer->interval(), 2000);
        QVERIFY(timer->isSingleShot());
        if (byTheScreen) {
            // The screen sets the text, then shows it, as a copy action would.
            model.setToastMessage("Copied");
            model.setShowToast(true);
        } else {
            // A request to Bob gives the Pending toast once answered.
            model.sendFriendRequest(bob_->uid());
            QTRY_VERIFY(model.showToast());
        }
        // The countdown runs from the moment the toast is shown.
        QVERIFY(timer->isActive());
        QTRY_VERIFY(!model.showToast());
        QVERIFY(!timer->isActive());
        // Hiding clears only showToast; the text stays for the fade-out.
        QCOMPARE(model.toastMessage(), byTheScreen ? "Copied" : kPending);
    }

    // A newer toast gets its own two seconds: the hide of the first is put off.
    void newerToastRestartsTheHide()
    {
        SearchFriendsViewModel model(ada_->services());
        auto *timer = model.findChild<QTimer *>(QStringLiteral("toastTimer"));
        QVERIFY(timer);
        model.sendFriendRequest(bob_->uid());
        QTRY_VERIFY(model.showToast());
        // Waits until at least 300 ms of the first toast's time have passed.
        QTRY_VERIFY(timer->remainingTime() < 1700);
        model.setToastMessage("Copied");
        model.setShowToast(true);
        // Above 1700 ms left proves the timer restarted, not that it kept counting.
        QVERIFY(timer->remainingTime() > 1700);
        QVERIFY(model.showToast());
        // The newer toast still hides on its own.
        QTRY_VERIFY(!model.showToast());
    }

    // A model made where nobody is signed in asks nothing and sends nothing.
    void signedOut()
    {
        // An app restored with nobody signed in.
        TestApp nobody(server_);
        QVERIFY(nobody.waitRestored());
        SearchFriendsViewModel model(nobody.services());
        // No uid is the signed-out state the model sees.
        QCOMPARE(model.currentUid(), QString());
        // The server refuses the search: the spinner ends, nothing is shown.
        search(model, "al");
        QCOMPARE(model.searchResults()->count(), 0);
        model.setInviteLinkOrUid(bob_->uid());
        model.addByLinkOrUid();
        // The field is still cleared, as for a signed-in user.
        QCOMPARE(model.inviteLinkOrUid(), QString());
        settle();
        QVERIFY(!model.showToast());
        // No request reached Bob.
        QCOMPARE(requestsOf("bob"), QStringList {});
    }
};

QUORVINA_TEST_MAIN(TestSearchFriends)
#include "tst_searchfriends.moc"
