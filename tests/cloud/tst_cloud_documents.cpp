// Reads, writes and queries through the client library against the real server, embedded and
// over TCP.

#include "CloudFixture.h"
#include "QuorvinaTest.h"

#include <QThread>

#include <functional>

using namespace quorvina::cloud;
using quorvina::cloud::test::await;
using quorvina::cloud::test::awaitWrite;
using quorvina::cloud::test::describe;
using quorvina::cloud::test::readFields;

namespace {

using WriteOp = std::function<void(const DocumentReference &, QObject *, WriteCallback)>;

// One row of writeSemantics: the document written first with a plain set (nullopt for none), the
// write under test, the code it must return, and the fields read back afterwards (nullopt for no
// document).
struct WriteCase {
    std::optional<ValueMap> before;
    WriteOp op;
    Error::Code code = Error::Code::Ok;
    std::optional<ValueMap> after;
};

// Builds a ValueMap from a braced list, inserting in list order, so nested maps can be written
// inline in the rows.
ValueMap map(std::initializer_list<std::pair<QString, Value>> entries)
{
    ValueMap m;
    for (const auto &[k, v] : entries)
        m.insert(k, v);
    return m;
}

WriteOp setOp(ValueMap fields)
{
    // Each op captures its fields by value, so it still holds them when the row is fetched after
    // the data function has returned.
    return [fields](
               const DocumentReference &d, QObject *c, WriteCallback cb) { d.set(fields, c, cb); };
}
WriteOp mergeOp(ValueMap fields)
{
    return [fields](const DocumentReference &d, QObject *c, WriteCallback cb) {
        // The extra true argument selects the merging form of set, which the merge rows of
        // writeSemantics_data exercise.
        d.set(fields, true, c, cb);
    };
}
WriteOp updateOp(ValueMap fields)
{
    return [fields](const DocumentReference &d, QObject *c, WriteCallback cb) {
        d.update(fields, c, cb);
    };
}
WriteOp removeOp()
{
    return [](const DocumentReference &d, QObject *c, WriteCallback cb) { d.remove(c, cb); };
}

// Keeps the snapshot's order, so comparing the lists checks ordering as well as membership.
QStringList ids(const QList<DocumentSnapshot> &documents)
{
    QStringList out;
    for (const auto &d : documents)
        out << d.id();
    return out;
}

} // namespace

// Needed so these types can serve as data columns and be read with QFETCH.
Q_DECLARE_METATYPE(WriteCase)
Q_DECLARE_METATYPE(quorvina::cloud::Value)
Q_DECLARE_METATYPE(quorvina::cloud::Query::Operator)

class CloudDocumentsTest : public QObject {
    Q_OBJECT

    quorvina::cloud::test::Backends backends;

    // Each call gives a new collection for the current mode, so rows and modes never see each
    // other's documents.
    CollectionReference fresh() { return backends.db().collection(backends.freshCollection()); }

    // Writes the documents in one batch.
    void seed(
        const CollectionReference &collection, const QList<std::pair<QString, ValueMap>> &docs)
    {
        // One batch, so the documents are committed together before any query runs against them.
        WriteBatch batch = backends.db().batch();
        for (const auto &[id, fields] : docs)
            batch.set(collection.document(id), fields);
        const auto error = awaitWrite([&](QObject *c, WriteCallback cb) { batch.commit(c, cb); });
        QVERIFY(error);
        QVERIFY2(error->ok(), qPrintable(error->toString()));
    }

    // Returns the ids in the query's result. On failure it returns a one-item list with the error
    // text, or "(no answer)" on a timeout, so a QCOMPARE message shows the reason. When error is
    // given, it receives the result's error, even on success.
    QStringList queryIds(const Query &query, Error *error = nullptr)
    {
        const auto result
            = await<QuerySnapshot>([&](QObject *c, QueryCallback cb) { query.get(c, cb); });
        if (!result)
            return {QStringLiteral("(no answer)")};
        if (error)
            *error = result->error();
        if (!result->ok())
            return {result->error().toString()};
        return ids(result->value().documents());
    }

private slots:
    // The global rows make every test function run once against the embedded database and once
    // over TCP.
    void initTestCase_data() { quorvina::cloud::test::Backends::addModes(); }
    // start must succeed before any row can use db() or freshCollection.
    void initTestCase() { QVERIFY(backends.start()); }
    void cleanupTestCase() { backends.stop(); }

    void writeSemantics_data();

    void writeSemantics()
    {
        QFETCH(WriteCase, c);
        const DocumentReference doc = fresh().document(QStringLiteral("doc"));
        // The starting state is written with a plain set and must succeed, so a failure below
        // belongs to the write under test.
        if (c.before) {
            const auto error
                = awaitWrite([&](QObject *ctx, WriteCallback cb) { doc.set(*c.before, ctx, cb); });
            QVERIFY(error && error->ok());
        }
        const auto error = awaitWrite([&](QObject *ctx, WriteCallback cb) { c.op(doc, ctx, cb); });
        QVERIFY(error);
        // Any code other than the row's fails the test and prints the error's text.
        QVERIFY2(error->code == c.code, qPrintable(error->toString()));
        if (!error->ok())
            QVERIFY(!error->description.isEmpty());
        bool ok = false;
        const auto after = readFields(doc, &ok);
        QVERIFY(ok);
        // The text form gives a readable failure message; the equality on the next line compares
        // the values themselves.
        QCOMPARE(describe(after), describe(c.after));
        QVERIFY(after == c.after);
    }

    // Every kind of value comes back as it was written.
    void valuesRoundTrip_data()
    {
        // Each row is stored as field "v" of a fresh document and must come back equal.
        QTest::addColumn<Value>("value");
        QTest::newRow("null") << Value();
        QTest::newRow("true") << Value(true);
        // Both int64 extremes check that integers keep all 64 bits.
        QTest::newRow("int64 max") << Value(std::numeric_limits<qint64>::max());
        QTest::newRow("int64 min") << Value(std::numeric_limits<qint64>::min());
        QTest::newRow("double") << Value(-0.1);
        QTest::newRow("string beyond the BMP")
            << Value(QStringLiteral("h\u00e9llo \U0001F600 \u4e16"));
        QTest::newRow("empty string") << Value(QString());
        // A Timestamp is seconds and nanoseconds; this one keeps all nine nanosecond digits.
        QTest::newRow("timestamp with nanos") << Value(Timestamp {1'700'000'000, 123'456'789});
        // Minus 86400 seconds is one day before 1970, plus 5 nanoseconds.
        QTest::newRow("timestamp before 1970") << Value(Timestamp {-86'400, 5});
        // The length of 4 is given because the literal starts with a zero byte, where construction
        // from a bare C string would stop.
        QTest::newRow("bytes with zeros") << Value(QByteArray("\0a\0\xff", 4));
        QTest::newRow("nested array") << Value(ValueList {1, "two", ValueList {3.5, Value()}});
        // A key may itself lie outside the BMP.
        QTest::newRow("nested map")
            << Value(map({{"k", map({{"deep", ValueList {true}}})}, {"\U0001F600", 1}}));
    }

    void valuesRoundTrip()
    {
        QFETCH(Value, value);
        const DocumentReference doc = fresh().document(QStringLiteral("v"));
        const ValueMap fields = map({{"v", value}});
        const auto error
            = awaitWrite([&](QObject *ctx, WriteCallback cb) { doc.set(fields, ctx, cb); });
        QVERIFY(error && error->ok());
        bool ok = false;
        const auto back = readFields(doc, &ok);
        QVERIFY(ok && back);
        // The debug text is compared first for a readable message; the equality after it checks
        // the values.
        QCOMPARE(toDebugString(back->value("v")), toDebugString(value));
        QVERIFY(back->value("v") == value);
    }

    void getOfAMissingDocumentIsASnapshot()
    {
        const DocumentReference doc = fresh().document(QStringLiteral("nothing"));
        const auto result
            = await<DocumentSnapshot>([&](QObject *c, DocumentCallback cb) { doc.get(c, cb); });
        // A missing document is a successful result, not an error; it still carries its id and
        // path, with no fields.
        QVERIFY(result && result->ok());
        QVERIFY(!result->value().exists());
        QCOMPARE(result->value().id(), QStringLiteral("nothing"));
        QCOMPARE(result->value().path(), doc.path());
        QVERIFY(result->value().fields().isEmpty());
    }

    void snapshotFieldLookup()
    {
        const DocumentReference doc = fresh().document(QStringLiteral("u"));
        // "gone" is stored with a null value, to tell a stored null apart from an absent field.
        const ValueMap fields
            = map({{"name", "Ann"}, {"roles", map({{"abc", "admin"}})}, {"gone", Value()}});
        QVERIFY(awaitWrite([&](QObject *c, WriteCallback cb) { doc.set(fields, c, cb); })->ok());
        const auto result
            = await<DocumentSnapshot>([&](QObject *c, DocumentCallback cb) { doc.get(c, cb); });
        QVERIFY(result && result->ok());
        const DocumentSnapshot &s = result->value();
        QCOMPARE(s.value("name").toString().value_or("?"), QStringLiteral("Ann"));
        // A dotted name looks into nested maps: "roles.abc" reaches "admin" inside roles.
        QCOMPARE(s.value("roles.abc").toString().value_or("?"), QStringLiteral("admin"));
        QVERIFY(!s.value("name").toTimestamp()); // strict: a string is not a timestamp
        QVERIFY(s.contains("gone") && s.value("gone").isNull());
        // "roles.xyz" is absent from the map, and "name.first" cannot descend into a string, so
        // neither is contained.
        QVERIFY(!s.contains("roles.xyz") && !s.contains("name.first"));
        // The server sets both times on a written document.
        QVERIFY(s.createTime() && s.updateTime());
        QCOMPARE(s.reference().path(), doc.path());
    }

    void serverTimestampsAreTheCommitTime()
    {
        const DocumentReference doc = fresh().document(QStringLiteral("t"));
        // The clock readings before and after the two writes bound the commit times that the
        // server takes.
        const QDateTime before = QDateTime::currentDateTimeUtc();
        // The first write puts a server timestamp at top level and another inside a nested map;
        // the second, an update, adds a third in a later commit.
        QVERIFY(awaitWrite([&](QObject *c, WriteCallback cb) {
            doc.set(map({{"at", FieldValue::serverTimestamp()},
                        {"nested", map({{"at", FieldValue::serverTimestamp()}})}}),
                c, cb);
        })->ok());
        QVERIFY(awaitWrite([&](QObject *c, WriteCallback cb) {
            doc.update(map({{"later", FieldValue::serverTimestamp()}}), c, cb);
        })->ok());
        const QDateTime after = QDateTime::currentDateTimeUtc();
        bool ok = false;
        const auto fields = readFields(doc, &ok);
        QVERIFY(ok && fields);
        const auto at = fields->value("at").toTimestamp();
        const auto nested = fields->value("nested").toMap()->value("at").toTimestamp();
        const auto later = fields->value("later").toTimestamp();
        QVERIFY2(at && nested && later, qPrintable(describe(*fields)));
        QCOMPARE(*nested, *at); // one time for every marker of one commit
        // The later commit's time cannot precede the first commit's.
        QVERIFY(*later >= *at);
        // Same machine: the commit time falls between the two readings of the clock (1 s slack).
        QVERIFY(at->toDateTime() >= before.addSecs(-1));
        QVERIFY(later->toDateTime() <= after.addSecs(1));
    }

    void batches_data()
    {
        QTest::addColumn<bool>("secondFails");
        QTest::newRow("second write fails: nothing written") << true;
        QTest::newRow("all succeed, in order") << false;
    }

    void batches()
    {
        QFETCH(bool, secondFails);
        const CollectionReference c = fresh();
        if (!secondFails)
            seed(c, {{"b", map({{"n", 1}})}});
        WriteBatch batch = backends.db().batch();
        // The writes run in this order: set a, update b, set c, update c. Without a seeded b, the
        // second write fails with NotFound and the commit writes none of the four, so a and c are
        // absent as well.
        batch.set(c.document("a"), map({{"n", 1}}))
            .update(c.document("b"), map({{"n", 2}})) // NotFound unless seeded
            .set(c.document("c"), map({{"n", 3}}))
            .update(c.document("c"), map({{"m", 4}})); // sees the set before it
        const auto error
            = awaitWrite([&](QObject *ctx, WriteCallback cb) { batch.commit(ctx, cb); });
        QVERIFY(error);
        // The whole batch reports one error for all its writes.
        QCOMPARE(error->code, secondFails ? Error::Code::NotFound : Error::Code::Ok);
        bool ok = false;
        const auto a = readFields(c.document("a"), &ok);
        QVERIFY(ok);
        const auto cc = readFields(c.document("c"), &ok);
        QVERIFY(ok);
        if (secondFails) {
            QCOMPARE(describe(a), describe(std::nullopt));
            QCOMPARE(describe(cc), describe(std::nullopt));
        } else {
            QCOMPARE(describe(a), describe(map({{"n", 1}})));
            // With b seeded, c holds both n from its set and m from the update after it.
            QCOMPARE(describe(cc), describe(map({{"m", 4}, {"n", 3}})));
        }
    }

    void addGeneratesIdsAndRefusesNothing()
    {
        const CollectionReference c = fresh();
        QObject context;
        // done counts the callbacks. last keeps the first failure of the two, since the second
        // callback only replaces an error that is still ok.
        int done = 0;
        Error last;
        const DocumentReference a = c.add(map({{"n", 1}}), &context, [&](const Error &e) {
            ++done;
            last = e;
        });
        const DocumentReference b = c.add(map({{"n", 2}}), &context, [&](const Error &e) {
            ++done;
            last = last.ok() ? e : last;
        });
        // The ids exist as soon as add returns, before either callback runs; they must be 21
        // characters long and distinct.
        QCOMPARE(a.id().size(), 21);
        QVERIFY(a.id() != b.id());
        QCOMPARE(a.parent().path(), c.path());
        // Waits for both writes to report before the collection is listed.
        QTRY_COMPARE(done, 2);
        QVERIFY2(last.ok(), qPrintable(last.toString()));
        QCOMPARE(queryIds(c).size(), 2);
    }

    void stringsOrderByCodePoint()
    {
        const CollectionReference c = fresh();
        // UTF-16 order would put U+1F600 (a surrogate pair) before U+FF5E and U+F8FF.
        seed(c,
            {{"emoji", map({{"s", QStringLiteral("\U0001F600")}})},
                {"tilde", map({{"s", QStringLiteral("\uFF5E")}})},
                {"private", map({{"s", QStringLiteral("\uF8FF")}})}, {"z", map({{"s", "z"}})},
                {"upper", map({{"s", "Z"}})}, {"accent", map({{"s", QStringLiteral("\u00e9")}})}});
        // Ascending by code point: "Z" 0x5A, "z" 0x7A, "é" 0xE9, U+F8FF, U+FF5E, then U+1F600. The
        // descending query is the exact reverse.
        QCOMPARE(queryIds(c.orderBy("s")),
            QStringList({"upper", "z", "accent", "private", "tilde", "emoji"}));
        QCOMPARE(queryIds(c.orderBy("s", true)),
            QStringList({"emoji", "tilde", "private", "accent", "z", "upper"}));
    }

    void prefixQuery()
    {
        const CollectionReference c = fresh();
        seed(c,
            {{"al", map({{"usernameLower", "al"}})}, {"ali", map({{"usernameLower", "ali"}})},
                {"alice", map({{"usernameLower", "alice"}})},
                {"alicia", map({{"usernameLower", "alicia"}})},
                {"aliE000", map({{"usernameLower", QStringLiteral("ali\uE000")}})},
                {"aliEmoji", map({{"usernameLower", QStringLiteral("ali\U0001F600")}})},
                {"alj", map({{"usernameLower", "alj"}})}, {"bob", map({{"usernameLower", "bob"}})},
                {"noname", map({{"other", "ali"}})}});
        const QString q = QStringLiteral("ali");
        // Selects everything from "ali" up to "ali" followed by U+F8FF, that is, strings that
        // start with "ali" and go on with a code point no higher than U+F8FF.
        const Query prefix
            = c.whereGreaterThanOrEqualTo("usernameLower", q)
                  .whereLessThanOrEqualTo("usernameLower", q + QStringLiteral("\uf8ff"))
                  .orderBy("usernameLower");
        // Code points: U+E000 is below U+F8FF, U+1F600 above it.
        QCOMPARE(queryIds(prefix), QStringList({"ali", "alice", "alicia", "aliE000"}));
        // The limit applies after the order and keeps its first two.
        QCOMPARE(queryIds(prefix.limit(2)), QStringList({"ali", "alice"}));
    }

    void queryOperators_data()
    {
        QTest::addColumn<Query::Operator>("op");
        QTest::addColumn<Value>("value");
        QTest::addColumn<QStringList>("expected");
        // n1, n2 and n3 hold 1, 2 and 3; "none" has no n and never matches.
        QTest::newRow("==") << Query::Operator::Equal << Value(2) << QStringList {"n2"};
        QTest::newRow("== matches 2.0 too")
            << Query::Operator::Equal << Value(2.0) << QStringList {"n2"};
        QTest::newRow("<") << Query::Operator::LessThan << Value(2) << QStringList {"n1"};
        QTest::newRow("<=") << Query::Operator::LessThanOrEqual << Value(2)
                            << QStringList {"n1", "n2"};
        QTest::newRow(">") << Query::Operator::GreaterThan << Value(2) << QStringList {"n3"};
        QTest::newRow(">=") << Query::Operator::GreaterThanOrEqual << Value(2)
                            << QStringList {"n2", "n3"};
        // The ids follow orderBy("n"), not the order of the list; 7 matches nothing.
        QTest::newRow("in") << Query::Operator::In << Value(ValueList {3, 1, 7})
                            << QStringList {"n1", "n3"};
        // A string compared against numbers matches no document and raises no error, since an
        // error would show up as text in the list.
        QTest::newRow("> on another type")
            << Query::Operator::GreaterThan << Value("a") << QStringList {};
    }

    void queryOperators()
    {
        QFETCH(Query::Operator, op);
        QFETCH(Value, value);
        QFETCH(QStringList, expected);
        const CollectionReference c = fresh();
        seed(c,
            {{"n1", map({{"n", 1}})}, {"n2", map({{"n", 2}})}, {"n3", map({{"n", 3}})},
                {"none", map({{"m", 2}})}});
        // orderBy("n") fixes the order of the ids being compared.
        QCOMPARE(queryIds(c.where(FieldPath::fromDotted("n"), op, value).orderBy("n")), expected);
    }

    void arrayContains()
    {
        const CollectionReference c = fresh();
        seed(c,
            {{"a", map({{"members", ValueList {"u1", "u2"}}})},
                {"b", map({{"members", ValueList {"u2"}}})},
                {"c", map({{"members", ValueList {"u3"}}})}, {"d", map({{"members", "u2"}})}});
        // "d" holds "u2" as a plain string, not in an array, so it does not match.
        QCOMPARE(queryIds(c.whereArrayContains("members", "u2")), QStringList({"a", "b"}));
    }

    void inWithAHundredValues()
    {
        const CollectionReference c = fresh();
        QList<std::pair<QString, ValueMap>> docs;
        // The ids are zero-padded to three digits, d000 to d149, so id order agrees with the
        // numbers.
        for (int i = 0; i < 150; ++i)
            docs.append({QStringLiteral("d%1").arg(i, 3, 10, QLatin1Char('0')), map({{"n", i}})});
        seed(c, docs);
        ValueList wanted;
        QStringList expected;
        // A hundred values, the multiples of 3 from 0 to 297: the 50 below 150, d000 to d147, must
        // come back in order.
        for (int i = 0; i < 100; ++i) {
            wanted.append(i * 3); // 0 .. 297: only those below 150 exist
            if (i * 3 < 150)
                expected << QStringLiteral("d%1").arg(i * 3, 3, 10, QLatin1Char('0'));
        }
        // All hundred values go into a single whereIn query.
        QCOMPARE(queryIds(c.whereIn("n", wanted).orderBy("n")), expected);
    }

    void limitAndOrder()
    {
        const CollectionReference c = fresh();
        seed(c,
            {{"a", map({{"score", 30}})}, {"b", map({{"score", 10}})}, {"c", map({{"score", 20}})},
                {"d", map({{"score", 20}})}, {"e", map({{"other", 1}})}});
        // e has no score, so every orderBy query leaves it out; scores 10, 20, 20 and 30 give b,
        // c, d, a.
        QCOMPARE(queryIds(c.orderBy("score")), QStringList({"b", "c", "d", "a"}));
        // Descending with a limit of 3 gives a, then the two 20s as d before c: the tie between
        // them follows the sort direction as well.
        QCOMPARE(queryIds(c.orderBy("score", true).limit(3)), QStringList({"a", "d", "c"}));
        // Without an order all five come back, e included, sorted by id.
        QCOMPARE(queryIds(c), QStringList({"a", "b", "c", "d", "e"}));
        Error error;
        // A negative limit is refused through the query's result, which arrives here in the error
        // argument.
        queryIds(c.limit(-1), &error);
        QCOMPARE(error.code, Error::Code::InvalidArgument);
    }

    void nestedCollections()
    {
        const CollectionReference chats = fresh();
        // A subcollection path appends the document id and the collection name to the parent's
        // path.
        const CollectionReference messages = chats.document("a_b").collection("messages");
        QCOMPARE(messages.path(), chats.path() + "/a_b/messages");
        QCOMPARE(messages.parent().id(), QStringLiteral("a_b"));
        seed(messages, {{"m1", map({{"text", "hi"}})}});
        QCOMPARE(queryIds(messages), QStringList({"m1"}));
        // The parent document need not exist, and its collection holds no subcollection rows.
        QCOMPARE(queryIds(chats), QStringList());
        // Addressing the same document by its full path string reads the same fields.
        const DocumentReference same = backends.db().document(messages.path() + "/m1");
        bool ok = false;
        QCOMPARE(describe(readFields(same, &ok)), describe(map({{"text", "hi"}})));
    }

    // Each of these fails with InvalidArgument from the library itself: no call starts.
    void invalidPathsNeverReachTheServer_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("path");
        // Each row names what its path is used as: a document path, a collection path, a document
        // id, a subcollection id or a field path.
        QTest::newRow("empty document path") << "document"
                                             << "";
        QTest::newRow("empty segment") << "document"
                                       << "users//x";
        QTest::newRow("leading slash") << "document"
                                       << "/users/x";
        QTest::newRow("trailing slash") << "document"
                                        << "users/x/";
        QTest::newRow("dot") << "document"
                             << "users/.";
        QTest::newRow("dot dot") << "document"
                                 << "users/..";
        QTest::newRow("control character") << "document"
                                           << "users/a\x01z";
        QTest::newRow("DEL") << "document"
                             << "users/a\x7fz";
        QTest::newRow("C1 control") << "document" << QStringLiteral("users/a\u0085z");
        QTest::newRow("collection path as document") << "document"
                                                     << "users";
        QTest::newRow("document path as collection") << "collection"
                                                     << "users/x";
        QTest::newRow("collection with dot dot") << "collection"
                                                 << "../users";
        QTest::newRow("id with a slash") << "id"
                                         << "x/messages/y";
        QTest::newRow("id dot dot") << "id"
                                    << "..";
        QTest::newRow("empty id") << "id"
                                  << "";
        QTest::newRow("nested collection id") << "subcollection"
                                              << "a/b";
        QTest::newRow("dotted field with empty segment") << "field"
                                                         << "roles..x";
        // 21 segments of "s" joined by dots.
        QTest::newRow("field path of 21 segments") << "field" << QStringList(21, "s").join('.');
        // 1501 ASCII characters are 1501 bytes, one more than the 1500 in the row's name; the same
        // holds for the id row below.
        QTest::newRow("field path over 1500 bytes") << "field" << QString(1501, 'f');
        QTest::newRow("id over 1500 bytes") << "id" << QString(1501, 'd');
    }

    void invalidPathsNeverReachTheServer()
    {
        QFETCH(QString, kind);
        QFETCH(QString, path);
        DocumentDatabase &db = backends.db();
        // The token provider counts one for each call that reaches gRPC, so an unchanged count
        // afterwards proves that none started.
        const int callsBefore = backends.callsStarted();

        // Every operation reports its outcome as an Error, so all kinds of call are checked the
        // same way in the loop below.
        QList<std::function<void(QObject *, std::function<void(const Error &)>)>> operations;
        // For an invalid document reference, adds get, set, merging set, update and remove.
        auto documentOps = [&operations](const DocumentReference &d) {
            QVERIFY(!d.isValid());
            operations << [d](QObject *c, auto done) {
                d.get(c, [done](const Result<DocumentSnapshot> &r) { done(r.error()); });
            } << [d](QObject *c, auto done) {
                d.set(ValueMap(), c, done);
            } << [d](QObject *c, auto done) {
                d.set(ValueMap(), true, c, done);
            } << [d](QObject *c, auto done) {
                d.update(map({{"a", 1}}), c, done);
            } << [d](QObject *c, auto done) { d.remove(c, done); };
        };
        // For an invalid query, adds a get whose result is reduced to its error.
        auto queryOps = [&operations](const Query &q) {
            operations << [q](QObject *c, auto done) {
                q.get(c, [done](const Result<QuerySnapshot> &r) { done(r.error()); });
            };
        };
        // "document" uses the path whole. "collection" also tries a document under it and add.
        // "id" and "subcollection" put the bad name under a valid parent.
        if (kind == "document") {
            documentOps(db.document(path));
        } else if (kind == "collection") {
            const CollectionReference c = db.collection(path);
            QVERIFY(!c.isValid());
            queryOps(c);
            documentOps(c.document("x"));
            operations << [c](QObject *ctx, auto done) { c.add(ValueMap(), ctx, done); };
        } else if (kind == "id") {
            documentOps(db.collection("users").document(path));
        } else if (kind == "subcollection") {
            const CollectionReference c = db.collection("users").document("u").collection(path);
            QVERIFY(!c.isValid());
            queryOps(c);
            documentOps(c.document("x"));
        } else if (kind == "field") {
            const DocumentReference d = db.collection("users").document("u");
            operations << [d, path](QObject *c, auto done) { d.update(map({{path, 1}}), c, done); };
            queryOps(db.collection("users").whereEqualTo(path, 1));
            queryOps(db.collection("users").orderBy(path));
            operations << [&db, d, path](QObject *c, auto done) {
                db.batch().set(d, map({{"a", 1}})).update(d, map({{path, 1}})).commit(c, done);
            };
        }

        for (const auto &operation : operations) {
            QObject context;
            std::optional<Error> error;
            // The callback must not run inside the call itself; QTRY then spins the event loop
            // until the callback arrives.
            operation(&context, [&error](const Error &e) { error = e; });
            QVERIFY2(!error, "the callback ran inside the call");
            QTRY_VERIFY(error.has_value());
            // Every operation fails with InvalidArgument and a description.
            QCOMPARE(error->code, Error::Code::InvalidArgument);
            QVERIFY(!error->description.isEmpty());
            // The description must not contain the raw U+0001 or U+0085 from the control-character
            // rows.
            QVERIFY(!error->description.contains(QChar(1))
                && !error->description.contains(QChar(0x85)));
        }
        QCOMPARE(backends.callsStarted(), callsBefore);

        // A listener on it fails the same way, later.
        if (kind == "document") {
            QObject context;
            std::optional<Error> error;
            // A listener on an invalid document also reports InvalidArgument, only later from the
            // event loop, and its registration is inactive afterwards.
            auto registration = db.document(path).addSnapshotListener(
                &context, [&error](const Result<DocumentSnapshot> &r) { error = r.error(); });
            QVERIFY(!error);
            QTRY_VERIFY(error.has_value());
            QCOMPARE(error->code, Error::Code::InvalidArgument);
            QVERIFY(!registration.isActive());
        }
    }

    void completionsAreQueuedNeverReentrant()
    {
        const DocumentReference doc = fresh().document("x");
        QObject context;
        bool done = false;
        // msleep blocks this thread without running the event loop, so even an answer that has
        // arrived must stay queued. The callback runs only once QTRY spins the loop.
        doc.get(&context, [&done](const Result<DocumentSnapshot> &) { done = true; });
        // Give gRPC time to answer without running the event loop: nothing may run yet.
        QThread::msleep(100);
        QVERIFY(!done);
        QTRY_VERIFY(done);
    }

    void destroyedContextGetsNoCallback()
    {
        const DocumentReference doc = fresh().document("x");
        int called = 0;
        {
            // Four calls share one context on the heap, one of them with an invalid path whose
            // failure is also queued.
            auto *context = new QObject;
            doc.get(context, [&called](const Result<DocumentSnapshot> &) { ++called; });
            doc.set(map({{"a", 1}}), context, [&called](const Error &) { ++called; });
            doc.parent().get(context, [&called](const Result<QuerySnapshot> &) { ++called; });
            backends.db()
                .document("bad//path")
                .get(context, [&called](const Result<DocumentSnapshot> &) { ++called; });
            QThread::msleep(100); // let the answers arrive in the queue first
            // Deleting the context before the event loop runs must drop every queued completion
            // tied to it.
            delete context;
        }
        // A later call with a live context completes, so the earlier answers came and went.
        QVERIFY(awaitWrite([&](QObject *c, WriteCallback cb) {
            doc.set(map({{"a", 2}}), c, cb);
        })->ok());
        // A short extra wait gives any stray callback time to run before called is checked.
        QTest::qWait(50);
        QCOMPARE(called, 0);
    }

    void destroyingTheDatabaseCancelsCalls()
    {
        QTemporaryDir dir;
        // A database of its own, either embedded in a temporary folder or a further remote client,
        // so destroying it leaves the shared backends running.
        auto db = std::make_unique<DocumentDatabase>(backends.isTcp()
                ? DatabaseOptions::remote(backends.tcpAddress())
                : DatabaseOptions::embedded(dir.path()));
        QObject context;
        int called = 0;
        const DocumentReference doc = db->collection("c").document("d");
        // A write, a read and a listener are started, and then the database is destroyed at once.
        doc.set(map({{"a", 1}}), &context, [&called](const Error &) { ++called; });
        doc.get(&context, [&called](const Result<DocumentSnapshot> &) { ++called; });
        auto registration = doc.addSnapshotListener(
            &context, [&called](const Result<DocumentSnapshot> &) { ++called; });
        db.reset();
        QTest::qWait(100);
        // None of the three callbacks runs after the database is gone, and the listener ends.
        QCOMPARE(called, 0);
        QVERIFY(!registration.isActive());
        // References outlive it and fail cleanly.
        std::optional<Error> error;
        // The reference remains usable as an object: a call through it fails with Cancelled, from
        // the event loop.
        doc.get(&context, [&error](const Result<DocumentSnapshot> &r) { error = r.error(); });
        QTRY_VERIFY(error.has_value());
        QCOMPARE(error->code, Error::Code::Cancelled);
        // Removing a registration after its database is gone is exercised too.
        registration.remove();
    }

    void unreachableServerIsAnError()
    {
        if (!backends.isTcp())
            QSKIP("a remote server only");
        // A port that was just free: nothing listens there.
        DocumentDatabase db(DatabaseOptions::remote(QStringLiteral("127.0.0.1:1")));
        const auto result = await<DocumentSnapshot>(
            [&](QObject *c, DocumentCallback cb) { db.document("a/b").get(c, cb); });
        QVERIFY(result);
        // Connecting to a port with no listener yields Unavailable through the result.
        QCOMPARE(result->error().code, Error::Code::Unavailable);
    }

    void embeddedStartFailureIsAnError_data()
    {
        QTest::addColumn<bool>("ahead");
        QTest::newRow("in place") << false;
        QTest::newRow("started ahead") << true;
    }

    void embeddedStartFailureIsAnError()
    {
        if (backends.isTcp())
            QSKIP("embedded only");
        QFETCH(bool, ahead);
        QTemporaryDir dir;
        // An empty regular file created in the temporary folder.
        QFile file(dir.filePath("plain-file"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // A data folder that is a file cannot hold the database.
        DatabaseOptions options = DatabaseOptions::embedded(dir.filePath("plain-file"));
        // Whether the server is started ahead or in place, construction records the failure as
        // Unavailable, and later calls fail the same way.
        if (ahead)
            options.startEmbeddedAhead();
        DocumentDatabase db(options);
        QCOMPARE(db.startupError().code, Error::Code::Unavailable);
        const auto result = await<DocumentSnapshot>(
            [&](QObject *c, DocumentCallback cb) { db.document("a/b").get(c, cb); });
        QVERIFY(result);
        QCOMPARE(result->error().code, Error::Code::Unavailable);
    }

    // The server started ahead is the one the database uses: its folder, its sign-in. A second
    // database from the same options starts a server of its own, which finds the folder taken.
    void embeddedServerStartedAhead()
    {
        if (backends.isTcp())
            QSKIP("embedded only");
        QTemporaryDir dir;
        // Uses embeddedOptions so that the embedded server's identity provider accepts the test
        // client.
        DatabaseOptions options = quorvina::cloud::test::embeddedOptions(dir.path());
        options.startEmbeddedAhead();
        const ValueMap fields = map({{"a", 1}});
        QString path;
        {
            DocumentDatabase db(options);
            QVERIFY2(db.startupError().ok(), qPrintable(db.startupError().toString()));
            // Signs in through the issuer of this database's embedded server.
            quorvina::cloud::test::SignedIn me(
                db, db.developmentIssuer(), QStringLiteral("ahead@example.com"));
            QVERIFY2(me.problem().isEmpty(), qPrintable(me.problem()));
            // The path lies under a private chat whose id starts with this user's uid.
            path = QStringLiteral("private_chats/%1_someone/c/d").arg(me.uid());
            const auto written = awaitWrite(
                [&](QObject *c, WriteCallback cb) { db.document(path).set(fields, c, cb); });
            QVERIFY(written);
            QVERIFY2(written->ok(), qPrintable(written->toString()));

            // Created while db still holds the folder, so this database's own embedded server
            // cannot start.
            DocumentDatabase second(options);
            QCOMPARE(second.startupError().code, Error::Code::Unavailable);
            bool ok = false;
            // The failed second start leaves the first database readable.
            QCOMPARE(readFields(db.document(path), &ok), std::optional<ValueMap>(fields));
            QVERIFY(ok);
        }
        // Written to the folder of the options: a later start in place reads it back.
        DocumentDatabase later(quorvina::cloud::test::embeddedOptions(dir.path()));
        // The first database is gone at the end of the block, which frees the folder for a start
        // in place.
        QVERIFY(later.startupError().ok());
        // The new database needs a new sign-in before the read.
        quorvina::cloud::test::SignedIn again(
            later, later.developmentIssuer(), QStringLiteral("ahead@example.com"));
        QVERIFY2(again.problem().isEmpty(), qPrintable(again.problem()));
        bool ok = false;
        QCOMPARE(readFields(later.document(path), &ok), std::optional<ValueMap>(fields));
        QVERIFY(ok);
    }
};

void CloudDocumentsTest::writeSemantics_data()
{
    QTest::addColumn<WriteCase>("c");
    // The starting document for several rows: a is 1, and b is a map with x 1 and y 2.
    const ValueMap nested = map({{"a", 1}, {"b", map({{"x", 1}, {"y", 2}})}});
    // A plain set leaves only what it writes, so a and b.y are gone.
    QTest::newRow("set replaces the whole document") << WriteCase {nested,
        setOp(map({{"b", map({{"x", 3}})}})), Error::Code::Ok, map({{"b", map({{"x", 3}})}})};
    // The merge changes b.x to 3, keeps b.y and a, and adds c.
    QTest::newRow("merge keeps other keys and merges nested maps")
        << WriteCase {nested, mergeOp(map({{"b", map({{"x", 3}})}, {"c", true}})), Error::Code::Ok,
               map({{"a", 1}, {"b", map({{"x", 3}, {"y", 2}})}, {"c", true}})};
    QTest::newRow("merge creates a missing document")
        << WriteCase {std::nullopt, mergeOp(map({{"a", 1}})), Error::Code::Ok, map({{"a", 1}})};
    // Merging an empty map replaces b with an empty map instead of leaving b as it was.
    QTest::newRow("merge of an empty map sets an empty map") << WriteCase {nested,
        mergeOp(map({{"b", ValueMap()}})), Error::Code::Ok, map({{"a", 1}, {"b", ValueMap()}})};
    // update requires the document to exist.
    QTest::newRow("update of a missing document fails and creates nothing")
        << WriteCase {std::nullopt, updateOp(map({{"a", 1}})), Error::Code::NotFound, std::nullopt};
    QTest::newRow("update with a dotted path changes one key of a map")
        << WriteCase {map({{"roles", map({{"u1", "admin"}, {"u2", "member"}})}}),
               updateOp(map({{"roles.u2", "owner"}})), Error::Code::Ok,
               map({{"roles", map({{"u1", "admin"}, {"u2", "owner"}})}})};
    // Writing x.y.z creates x and x.y as maps.
    QTest::newRow("update of a dotted path creates the maps on the way")
        << WriteCase {map({{"a", 1}}), updateOp(map({{"x.y.z", 1}})), Error::Code::Ok,
               map({{"a", 1}, {"x", map({{"y", map({{"z", 1}})}})}})};
    QTest::newRow("update deletes top-level and dotted fields") << WriteCase {
        map({{"a", 1}, {"roles", map({{"u1", "admin"}, {"u2", "member"}})}}),
        updateOp(map({{"a", FieldValue::deleteField()}, {"roles.u1", FieldValue::deleteField()}})),
        Error::Code::Ok, map({{"roles", map({{"u2", "member"}})}})};
    // deleteField in a merge removes a.
    QTest::newRow("merge deletes a field") << WriteCase {map({{"a", 1}, {"b", 2}}),
        mergeOp(map({{"a", FieldValue::deleteField()}})), Error::Code::Ok, map({{"b", 2}})};
    // deleteField in a plain set is refused, and the document is left unchanged.
    QTest::newRow("a plain set refuses a field delete and changes nothing")
        << WriteCase {map({{"a", 1}}), setOp(map({{"a", FieldValue::deleteField()}})),
               Error::Code::InvalidArgument, map({{"a", 1}})};
    // "b" is already there, and "c" is added once although it is listed twice: a, b, c.
    QTest::newRow("array union appends only what is absent")
        << WriteCase {map({{"tags", ValueList {"a", "b"}}}),
               updateOp(map({{"tags", FieldValue::arrayUnion({"b", "c", "c"})}})), Error::Code::Ok,
               map({{"tags", ValueList {"a", "b", "c"}}})};
    QTest::newRow("array union on a missing field makes the array")
        << WriteCase {map({{"a", 1}}), updateOp(map({{"tags", FieldValue::arrayUnion({1, 2})}})),
               Error::Code::Ok, map({{"a", 1}, {"tags", ValueList {1, 2}}})};
    // All three "a" elements go, leaving b and c in order.
    QTest::newRow("array remove removes every equal element")
        << WriteCase {map({{"tags", ValueList {"a", "b", "a", "c", "a"}}}),
               updateOp(map({{"tags", FieldValue::arrayRemove({"a"})}})), Error::Code::Ok,
               map({{"tags", ValueList {"b", "c"}}})};
    // 1 and 1.0 are both removed, leaving 2.
    QTest::newRow("array remove compares numbers as numbers") << WriteCase {
        map({{"n", ValueList {1, 1.0, 2}}}), updateOp(map({{"n", FieldValue::arrayRemove({1})}})),
        Error::Code::Ok, map({{"n", ValueList {2}}})};
    // One mebibyte of bytes in a single field, plus the rest of the document, exceeds the limit;
    // the merge is refused and a stays 1.
    QTest::newRow("a document over 1 MiB is refused")
        << WriteCase {map({{"a", 1}}), mergeOp(map({{"big", QByteArray(1024 * 1024, 'x')}})),
               Error::Code::InvalidArgument, map({{"a", 1}})};
    QTest::newRow("remove deletes the document")
        << WriteCase {map({{"a", 1}}), removeOp(), Error::Code::Ok, std::nullopt};
    // remove on a missing document succeeds and leaves nothing.
    QTest::newRow("remove of a missing document is no error")
        << WriteCase {std::nullopt, removeOp(), Error::Code::Ok, std::nullopt};
}

QUORVINA_TEST_MAIN(CloudDocumentsTest)
#include "tst_cloud_documents.moc"
