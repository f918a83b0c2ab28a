// The dashboard's rules that need no server: what the custom-ban field accepts, where a ban
// ends by the local calendar, how the badge writes its date and what a search finds.

#include "QuorvinaTest.h"

#include "admin/AdminUser.h"
#include "platform/cloud/Value.h"

#include <QTimeZone>

#include <limits>
#include <optional>

using quorvina::admin::AdminUser;

// QtTest keeps each row's cells as QVariant values, so these column types must be registered as
// metatypes before addColumn and QFETCH can hold them.
Q_DECLARE_METATYPE(std::optional<qint64>)
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(quorvina::cloud::ValueMap)

namespace {

// Builds a wall-clock reading in the process's own time zone, so each row states the calendar and
// clock a user would see; the hour counts in the rows hold only for a zone with the same changes
// as Europe/Berlin.
QDateTime local(int year, int month, int day, int hour, int minute)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute), Qt::LocalTime);
}

} // namespace

// Each private slot is a QtTest function; a slot with a _data suffix fills a table whose rows its
// partner slot runs once each, reading the cells with QFETCH.
class AdminUsersTest : public QObject {
    Q_OBJECT

private slots:
    // A failure here stops QtTest from running the class's other functions, so a zone without
    // daylight saving fails once, up front, rather than row by row; January and July noon sit on
    // either side of both changes.
    void initTestCase()
    {
        // The daylight-saving rows mean nothing without a zone that has the changes.
        QVERIFY2(
            local(2026, 1, 15, 12, 0).offsetFromUtc() != local(2026, 7, 15, 12, 0).offsetFromUtc(),
            "run with TZ set to a zone with daylight-saving time (Europe/Berlin)");
    }

    // A sign, then ASCII digits only, inside 64 bits; anything else is no number.
    void dayField_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<qint64>>("days");
        // An empty optional is the expected result for every text that must be rejected.
        const std::optional<qint64> none;
        QTest::newRow("30") << "30" << std::optional<qint64>(30);
        QTest::newRow("+5") << "+5" << std::optional<qint64>(5);
        QTest::newRow("0") << "0" << std::optional<qint64>(0);
        QTest::newRow("-2") << "-2" << std::optional<qint64>(-2);
        QTest::newRow("leading zeros") << "007" << std::optional<qint64>(7);
        // The two limit rows must parse exactly and the two rows one past them must be rejected,
        // so an overflow neither wraps round nor clamps to the limit.
        QTest::newRow("largest") << "9223372036854775807"
                                 << std::optional<qint64>(std::numeric_limits<qint64>::max());
        QTest::newRow("smallest") << "-9223372036854775808"
                                  << std::optional<qint64>(std::numeric_limits<qint64>::min());
        QTest::newRow("one past largest") << "9223372036854775808" << none;
        QTest::newRow("one past smallest") << "-9223372036854775809" << none;
        QTest::newRow("letters") << "abc" << none;
        QTest::newRow("digits then letters") << "12d" << none;
        QTest::newRow("decimal point") << "1.5" << none;
        // No trimming: a space or line break on either side makes the whole text invalid, as the
        // next two rows also show.
        QTest::newRow("leading space") << " 5" << none;
        QTest::newRow("trailing space") << "5 " << none;
        QTest::newRow("trailing line break") << "5\n" << none;
        QTest::newRow("empty") << "" << none;
        // A sign needs at least one digit after it, and only one sign is allowed.
        QTest::newRow("sign alone") << "+" << none;
        QTest::newRow("two signs") << "+-5" << none;
        QTest::newRow("hexadecimal") << "0x10" << none;
        QTest::newRow("exponent") << "1e3" << none;
        QTest::newRow("thousands separator") << "1,000" << none;
        // Characters that Unicode classes as decimal digits but that are not ASCII must be
        // rejected, as must the full-width forms in the next row.
        QTest::newRow("Arabic-Indic digits") << QString::fromUtf8("\u0663\u0660") << none;
        QTest::newRow("full-width digits") << QString::fromUtf8("\uff13\uff10") << none;
    }
    void dayField()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<qint64>, days);
        // Comparing the optionals checks presence and value together: a rejected text must give an
        // empty optional, not zero.
        QCOMPARE(quorvina::admin::parseDayCount(text), days);
    }

    // Days of the local calendar: the time of day stays across a daylight-saving change, so
    // such a day is 23 or 25 hours long; days carry into months and years.
    void banEndDate_data()
    {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<qint64>("days");
        QTest::addColumn<QDateTime>("end");
        QTest::addColumn<qint64>("hours");
        // Trace: noon on 28 March plus one day is noon on 29 March by the clock, but the required
        // zone skips an hour that night, so only 23 hours pass.
        QTest::newRow("spring forward")
            << local(2026, 3, 28, 12, 0) << qint64(1) << local(2026, 3, 29, 12, 0) << qint64(23);
        // The autumn change repeats an hour, so the same one-day step spans 25 hours.
        QTest::newRow("fall back")
            << local(2026, 10, 24, 12, 0) << qint64(1) << local(2026, 10, 25, 12, 0) << qint64(25);
        // Negative counts step back by the same calendar rule, giving minus 23 hours across the
        // spring change.
        QTest::newRow("back across spring")
            << local(2026, 3, 29, 12, 0) << qint64(-1) << local(2026, 3, 28, 12, 0) << qint64(-23);
        // Seven days from 22 to 29 October include the autumn change, so 7 * 24 + 1 = 169 hours
        // pass.
        QTest::newRow("week across fall") << local(2026, 10, 22, 8, 30) << qint64(7)
                                          << local(2026, 10, 29, 8, 30) << qint64(7 * 24 + 1);
        QTest::newRow("into next month")
            << local(2026, 1, 31, 23, 59) << qint64(1) << local(2026, 2, 1, 23, 59) << qint64(24);
        QTest::newRow("leap day") << local(2028, 2, 28, 9, 0) << qint64(1)
                                  << local(2028, 2, 29, 9, 0) << qint64(24);
        QTest::newRow("into next year")
            << local(2026, 12, 31, 18, 0) << qint64(1) << local(2027, 1, 1, 18, 0) << qint64(24);
        // Zero days gives back the same instant.
        QTest::newRow("zero") << local(2026, 6, 1, 12, 0) << qint64(0) << local(2026, 6, 1, 12, 0)
                              << qint64(0);
        // Trace: a hundred years from 1 June 2026 are 36524 days, as 24 leap days fall between
        // with 2100 not a leap year; 36500 days is 24 short, landing on 8 May 2126, and both ends
        // are summer time.
        QTest::newRow("a century ahead") << local(2026, 6, 1, 12, 0) << qint64(36500)
                                         << local(2126, 5, 8, 12, 0) << qint64(36500 * 24);
        // Germany kept no summer time in 1926: that noon was an hour later by the clock of UTC.
        QTest::newRow("a century back") << local(2026, 6, 1, 12, 0) << qint64(-36500)
                                        << local(1926, 6, 26, 12, 0) << qint64(-36500 * 24 + 1);
    }
    void banEndDate()
    {
        QFETCH(QDateTime, now);
        QFETCH(qint64, days);
        QFETCH(QDateTime, end);
        QFETCH(qint64, hours);
        const QDateTime got = quorvina::admin::banEndDate(now, days);
        QCOMPARE(got, end);
        // QDateTime equality compares instants; this pins the time of day, which adding whole
        // 24-hour spans would shift by an hour across a daylight-saving change.
        QCOMPARE(got.time(), now.time());
        // The elapsed seconds are where the 23- and 25-hour days show: the clock time stays and
        // the change of UTC offset lands here.
        QCOMPARE(now.secsTo(got), hours * 3600);
    }

    // Abbreviated month, day and year in the locale's own order; no weekday, no time. The date
    // is the local one: 23:30 UTC is already the next day in Berlin.
    void badgeDate_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("text");
        QTest::newRow("en_US") << QLocale(QLocale::English, QLocale::UnitedStates)
                               << "Dec 17, 2026";
        QTest::newRow("de_DE") << QLocale(QLocale::German, QLocale::Germany) << "17. Dez. 2026";
        QTest::newRow("fr_FR") << QLocale(QLocale::French, QLocale::France) << "17 déc. 2026";
        QTest::newRow("ja_JP") << QLocale(QLocale::Japanese, QLocale::Japan)
                               << QString::fromUtf8("2026年12月17日");
        QTest::newRow("zh_HK") << QLocale(QLocale::Chinese, QLocale::HongKong)
                               << QString::fromUtf8("2026年12月17日");
    }
    void badgeDate()
    {
        QFETCH(QLocale, locale);
        QFETCH(QString, text);
        // 23:30 UTC on 16 December is 00:30 on 17 December at the zone's winter offset of UTC+1,
        // so every expected text shows the 17th; formatting in UTC would show the 16th.
        const QDateTime instant(QDate(2026, 12, 16), QTime(23, 30), Qt::UTC);
        QCOMPARE(quorvina::admin::abbreviatedDate(instant, locale), text);
    }

    // Every document is a row: a field of another kind counts as absent, a missing or
    // non-text username shows "Unknown", and only a stored timestamp is a ban.
    void decode_data()
    {
        using quorvina::cloud::Timestamp;
        using quorvina::cloud::Value;
        using quorvina::cloud::ValueMap;
        QTest::addColumn<ValueMap>("fields");
        QTest::addColumn<QString>("username");
        QTest::addColumn<std::optional<QString>>("email");
        QTest::addColumn<qint64>("bannedUntilMs"); // -1: none
        // A millisecond part of 123 makes the first row check that decoding keeps milliseconds,
        // not just whole seconds.
        const Timestamp end = Timestamp::fromMSecsSinceEpoch(1'800'000'000'123);
        QTest::newRow("all three")
            << ValueMap {{"username", "ada"}, {"email", "a@example.com"}, {"bannedUntil", end}}
            << "ada" << std::optional<QString>("a@example.com") << end.toMSecsSinceEpoch();
        QTest::newRow("empty document")
            << ValueMap {} << "Unknown" << std::optional<QString>() << qint64(-1);
        // Empty strings are kept as they are: only a missing or non-text username falls back to
        // "Unknown", and an empty email is present, not absent.
        QTest::newRow("empty texts") << ValueMap {{"username", ""}, {"email", ""}} << ""
                                     << std::optional<QString>("") << qint64(-1);
        // A number or a null where text is expected counts as missing, so the username falls back.
        QTest::newRow("username a number") << ValueMap {{"username", Value(qint64(42))}}
                                           << "Unknown" << std::optional<QString>() << qint64(-1);
        QTest::newRow("username null") << ValueMap {{"username", Value()}} << "Unknown"
                                       << std::optional<QString>() << qint64(-1);
        // A map as email counts as absent, while the username beside it still decodes.
        QTest::newRow("email a map") << ValueMap {{"username", "b"}, {"email", ValueMap {}}} << "b"
                                     << std::optional<QString>() << qint64(-1);
        // The next three rows store a ban end as text, as whole seconds and as a double; none is
        // the timestamp kind, so each decodes as no ban instead of being converted.
        QTest::newRow("ban as text") << ValueMap {{"bannedUntil", "2030-01-01"}} << "Unknown"
                                     << std::optional<QString>() << qint64(-1);
        QTest::newRow("ban as seconds") << ValueMap {{"bannedUntil", Value(qint64(1'900'000'000))}}
                                        << "Unknown" << std::optional<QString>() << qint64(-1);
        QTest::newRow("ban as a double") << ValueMap {{"bannedUntil", Value(1.9e9)}} << "Unknown"
                                         << std::optional<QString>() << qint64(-1);
    }
    void decode()
    {
        QFETCH(quorvina::cloud::ValueMap, fields);
        QFETCH(QString, username);
        QFETCH(std::optional<QString>, email);
        QFETCH(qint64, bannedUntilMs);
        // decode takes the document id apart from its fields, so the id comes through even for an
        // empty document.
        const AdminUser user = AdminUser::decode("uid1", fields);
        QCOMPARE(user.id, QStringLiteral("uid1"));
        QCOMPARE(user.username, username);
        QCOMPARE(user.email, email);
        // The -1 sentinel stands for no ban; presence is checked before the value so a missing end
        // is never dereferenced.
        QCOMPARE(user.bannedUntil.has_value(), bannedUntilMs >= 0);
        if (user.bannedUntil)
            QCOMPARE(user.bannedUntil->toMSecsSinceEpoch(), bannedUntilMs);
    }

    // A ban holds while its end lies strictly after now.
    void banState()
    {
        const QDateTime now(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC);
        // The user starts with no ban end, which must not count as banned.
        AdminUser user {"u1", "ada", {}, {}};
        QVERIFY(!user.isBanned(now));
        // An end equal to now has already run out, because the comparison is strict.
        user.bannedUntil = now;
        QVERIFY(!user.isBanned(now));
        user.bannedUntil = now.addMSecs(-1);
        QVERIFY(!user.isBanned(now));
        // One millisecond past now already counts as banned, so the comparison keeps millisecond
        // precision.
        user.bannedUntil = now.addMSecs(1);
        QVERIFY(user.isBanned(now));
    }

    // Case is ignored by the locale's rules: in Turkish the dotted capital İ is the lower-case
    // i, while in English it does not match a plain "i".
    void searchByLocale_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("found");
        const QLocale turkish(QLocale::Turkish, QLocale::Turkey);
        const QLocale english(QLocale::English, QLocale::UnitedStates);
        // Under Turkish rules the dotted capital lowers to a plain i, so "İST" is found inside
        // "istanbul"; matching a part of the name is enough.
        QTest::newRow("Turkish İ") << turkish << "istanbul" << QString::fromUtf8("İST") << true;
        // The other Turkish pair: the dotless lower-case letter goes with a plain capital I.
        QTest::newRow("Turkish I") << turkish << QString::fromUtf8("ılgaz") << "ILG" << true;
        QTest::newRow("English I") << english << "ilgaz"
                                   << "ILG" << true;
        // The search text ends in the final-form sigma while the name uses the same capital
        // throughout, so case must be ignored in a way that makes both sigma forms equal.
        QTest::newRow("Greek sigma")
            << english << QString::fromUtf8("ΟΔΥΣΣΕΥΣ") << QString::fromUtf8("σσευς") << true;
        // Only case is ignored: é stays different from e, so the accented text does not find the
        // plain name.
        QTest::newRow("accent kept") << english << "renee" << QString::fromUtf8("Renée") << false;
    }
    void searchByLocale()
    {
        QFETCH(QLocale, locale);
        QFETCH(QString, username);
        QFETCH(QString, text);
        QFETCH(bool, found);
        // The id plays no part in the search.
        const AdminUser user {"zzzz", username, {}, {}};
        QCOMPARE(quorvina::admin::matchesSearch(user, text, locale), found);
    }
};

QUORVINA_TEST_MAIN(AdminUsersTest)
#include "tst_adminusers.moc"
