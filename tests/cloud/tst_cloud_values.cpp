// The library's own rules that need no server: path segments, generated ids, timestamps,
// strict value access, and which hosts are this machine (plain text goes there only).

#include "platform/cloud/Paths.h"
#include "platform/cloud/Value.h"
#include "platform/config/Loopback.h"
#include "QuorvinaTest.h"

#include <QSet>

using namespace quorvina::cloud;

Q_DECLARE_METATYPE(quorvina::cloud::Timestamp)

class CloudValuesTest : public QObject {
    Q_OBJECT

private slots:
    // Each row pairs a segment with whether it may stand as one path segment. The length rows
    // count UTF-8 bytes, not characters: 751 copies of a two-byte letter make 1502 bytes and fail,
    // while 1500 ASCII letters pass.
    void segments_data()
    {
        QTest::addColumn<QString>("segment");
        QTest::addColumn<bool>("valid");
        QTest::newRow("plain") << "abc" << true;
        QTest::newRow("dots inside") << "a.b..c" << true;
        QTest::newRow("three dots") << "..." << true;
        QTest::newRow("spaces and emoji") << QStringLiteral(" a \U0001F600") << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("slash") << "a/b" << false;
        QTest::newRow("dot") << "." << false;
        QTest::newRow("dot dot") << ".." << false;
        QTest::newRow("NUL") << QString(QChar(0)) << false;
        QTest::newRow("newline") << "a\nb" << false;
        QTest::newRow("tab") << "a\tb" << false;
        QTest::newRow("DEL") << "a\x7f" << false;
        QTest::newRow("C1 control") << QStringLiteral("a\u009f") << false;
        QTest::newRow("zero-width joiner is not a control") << QStringLiteral("a\u200db") << true;
        QTest::newRow("1500 bytes") << QString(1500, 'a') << true;
        QTest::newRow("1501 bytes") << QString(1501, 'a') << false;
        QTest::newRow("751 two-byte letters") << QString(751, QChar(0xe9)) << false;
    }

    // Checks each segment twice, once alone and once inside a full path, so the standalone check
    // and the path parser must agree on every row.
    void segments()
    {
        QFETCH(QString, segment);
        QFETCH(bool, valid);
        QCOMPARE(paths::isValidSegment(segment), valid);
        // Wrapped in users/…/x, a slash would turn this segment into two segments, so the row's
        // expectation would not hold for parse.
        if (segment.contains('/'))
            return; // in a whole path it is a separator
        QStringList parsed;
        Error error;
        // The segment sits between "users/" and "/x". A bad middle segment must fail the whole
        // parse and set error to InvalidArgument, while a good one leaves error at Ok.
        QCOMPARE(paths::parse("users/" + segment + "/x", &parsed, &error), valid);
        QCOMPARE(error.ok(), valid);
        QCOMPARE(error.code, valid ? Error::Code::Ok : Error::Code::InvalidArgument);
    }

    void loopbackHosts_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("loopback");
        QTest::newRow("localhost") << "localhost" << true;
        QTest::newRow("localhost in capitals") << "LocalHost" << true;
        QTest::newRow("127.0.0.1") << "127.0.0.1" << true;
        QTest::newRow("elsewhere in 127/8") << "127.10.20.30" << true;
        QTest::newRow("::1") << "::1" << true;
        QTest::newRow("IPv4-mapped loopback") << "::ffff:127.0.0.1" << true;
        QTest::newRow("IPv4-mapped other") << "::ffff:192.0.2.1" << false;
        QTest::newRow("a network address") << "192.0.2.1" << false;
        QTest::newRow("unspecified IPv4") << "0.0.0.0" << false;
        QTest::newRow("unspecified IPv6") << "::" << false;
        QTest::newRow("a name under localhost") << "evil.localhost.example.org" << false;
        QTest::newRow("a name that starts like it") << "localhost.example.org" << false;
        QTest::newRow("a name") << "example.org" << false;
        QTest::newRow("empty") << "" << false;
    }

    void loopbackHosts()
    {
        QFETCH(QString, host);
        QFETCH(bool, loopback);
        QCOMPARE(quorvina::isLoopbackHost(host), loopback);
    }

    // Generates 1000 ids and checks that each is 21 ASCII letters or digits. The set then requires
    // that no two ids repeat.
    void generatedIds()
    {
        QSet<QString> seen;
        for (int i = 0; i < 1000; ++i) {
            const QString id = paths::generateId();
            QCOMPARE(id.size(), 21); // 21 of 62 characters: 125 bits
            for (const QChar c : id)
                QVERIFY2((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'),
                    qPrintable(id));
            seen.insert(id);
        }
        QCOMPARE(seen.size(), 1000);
    }

    // Rows map milliseconds since the epoch to seconds plus nanoseconds, with the seconds floored.
    // For example, -86'400'500 ms is -86400.5 s, so seconds become -86'401 and the remaining half
    // second is 500'000'000 ns.
    void timestamps_data()
    {
        QTest::addColumn<qint64>("msecs");
        QTest::addColumn<Timestamp>("timestamp");
        QTest::newRow("epoch") << qint64(0) << Timestamp {0, 0};
        QTest::newRow("after") << qint64(1'700'000'000'123)
                               << Timestamp {1'700'000'000, 123'000'000};
        // Nanoseconds stay non-negative before 1970.
        QTest::newRow("just before") << qint64(-1) << Timestamp {-1, 999'000'000};
        QTest::newRow("before") << qint64(-86'400'500) << Timestamp {-86'401, 500'000'000};
    }

    // Round-trips each row three ways: from a UTC QDateTime, back to a QDateTime, and back to
    // milliseconds.
    void timestamps()
    {
        QFETCH(qint64, msecs);
        QFETCH(Timestamp, timestamp);
        const QDateTime dateTime = QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);
        QVERIFY(Timestamp::fromDateTime(dateTime) == timestamp);
        QCOMPARE(timestamp.toDateTime(), dateTime);
        QCOMPARE(timestamp.toMSecsSinceEpoch(), msecs);
    }

    // Accessors return an empty optional unless the stored type matches exactly. Only toNumber
    // accepts both integers and doubles, and equality also compares the type, so integer 1 differs
    // from double 1.0.
    void strictAccessors()
    {
        QVERIFY(Value(1).toInteger() && !Value(1).toDouble() && Value(1).toNumber() == 1.0);
        QVERIFY(!Value(1.5).toInteger() && Value(1.5).toNumber() == 1.5);
        QVERIFY(!Value("1").toInteger() && !Value("x").toBool() && !Value(true).toString());
        QVERIFY(!Value(Timestamp {1, 0}).toString() && Value(Timestamp {1, 0}).toTimestamp());
        QVERIFY(!Value(QByteArray("a")).toString()); // bytes are not text
        QVERIFY(Value().isNull() && !Value().toBool());
        // A container size and an unsigned value both end up stored as integers.
        QCOMPARE(Value(QStringList({"a", "b"}).size()).toInteger().value_or(-1), 2);
        QCOMPARE(Value(3u).toInteger().value_or(-1), 3);
        // A literal is text, never a boolean.
        QCOMPARE(Value("text").type(), Value::Type::String);
        QVERIFY(!(Value(1) == Value(1.0)));
        // Array union and array removal values are markers and compare unequal to each other,
        // while a plain list value is not a marker.
        QVERIFY(FieldValue::arrayUnion({1}).isMarker() && !Value(ValueList {1}).isMarker());
        QVERIFY(!(FieldValue::arrayUnion({1}) == FieldValue::arrayRemove({1})));
    }

    // fromDotted splits on every dot and the path becomes invalid when any piece is empty.
    // fromSegments keeps a dotted key as one segment.
    void fieldPaths()
    {
        QCOMPARE(FieldPath::fromDotted("roles.abc").segments(), QStringList({"roles", "abc"}));
        QVERIFY(FieldPath::fromDotted("a").isValid());
        QVERIFY(!FieldPath::fromDotted("").isValid());
        QVERIFY(!FieldPath::fromDotted("a.").isValid());
        QVERIFY(FieldPath::fromSegments({"key.with.dots"}).isValid());
    }
};

QUORVINA_TEST_MAIN(CloudValuesTest)
#include "tst_cloud_values.moc"
