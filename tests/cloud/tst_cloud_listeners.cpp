// Snapshot listeners against the real server, embedded and over TCP: first events, changes with
// their positions, removal, context lifetime, several clients and a server restart.

#include "CloudFixture.h"
#include "QuorvinaTest.h"

#include <QThread>

#include <algorithm>
#include <functional>
#include <optional>

using namespace quorvina::cloud;
using quorvina::cloud::test::awaitWrite;
using quorvina::cloud::test::embeddedOptions;
using quorvina::cloud::test::issuerOf;
using quorvina::cloud::test::serverOptions;
using quorvina::cloud::test::SignedIn;

namespace {

// Builds a ValueMap from a brace list of field names and values, so the writes below can spell
// their fields inline.
ValueMap map(std::initializer_list<std::pair<QString, Value>> entries)
{
    ValueMap m;
    for (const auto &[k, v] : entries)
        m.insert(k, v);
    return m;
}

// Collects document ids in the order the snapshot lists them; the recorder compares these lists
// against its replayed mirror and the expected results.
QStringList ids(const QList<DocumentSnapshot> &documents)
{
    QStringList out;
    for (const auto &d : documents)
        out << d.id();
    return out;
}

// "A:e@0", "R:c@2", "M:b@1>2"
QString describe(const DocumentChange &c)
{
    // Additions report only newIndex, removals only oldIndex, and modifications both, so a string
    // such as M:b@1>2 reads as b moving from index 1 to index 2.
    switch (c.type) {
    case DocumentChange::Type::Added:
        return QStringLiteral("A:%1@%2").arg(c.document.id()).arg(c.newIndex);
    case DocumentChange::Type::Removed:
        return QStringLiteral("R:%1@%2").arg(c.document.id()).arg(c.oldIndex);
    case DocumentChange::Type::Modified:
        return QStringLiteral("M:%1@%2>%3").arg(c.document.id()).arg(c.oldIndex).arg(c.newIndex);
    }
    // A type outside the three cases gives an empty string.
    return {};
}

// Keeps every event of a query listener and replays its changes on a mirror list, the way a
// list model would: the mirror must always equal the snapshot's documents.
struct QueryRecorder {
    // Holds one entry per successful event, in delivery order. An error result adds nothing here,
    // so documents.size() counts successful events and is what the tests wait on.
    QList<QStringList> documents; // per event
    // Runs parallel to documents: the entry at the same index holds the describe() strings of that
    // event's changes.
    QList<QStringList> changes; // per event
    // Collects every index that does not fit the mirror, and every event whose replayed list
    // differs from its documents; the tests expect this to end empty.
    QStringList problems;
    QList<Error> errors;
    // Starts empty, so the first event's changes must all be additions that build the full initial
    // result.
    QStringList mirror;

    // The lambda captures this, so the recorder must outlive the listener that holds it; the tests
    // declare each registration after its recorder, and locals are destroyed in reverse order.
    QueryCallback callback()
    {
        return [this](const Result<QuerySnapshot> &r) { record(r); };
    }

    // Replays changes in the order given. Each oldIndex is read against the mirror as it stands
    // after the earlier changes of the same event, not against the previous event's list.
    void record(const Result<QuerySnapshot> &result)
    {
        // A failed result is kept apart and adds no entry to documents or changes.
        if (!result) {
            errors << result.error();
            return;
        }
        QStringList described;
        for (const DocumentChange &c : result->documentChanges()) {
            described << describe(c);
            const QString id = c.document.id();
            // Modified and Removed both take the entry at oldIndex out first, and that entry must
            // be this id. Worked case: M:a@0>1 on [a,b] removes a, giving [b], then inserts it at
            // 1, giving [b,a].
            if (c.type != DocumentChange::Type::Added) {
                if (c.oldIndex < 0 || c.oldIndex >= mirror.size() || mirror.at(c.oldIndex) != id) {
                    problems << QStringLiteral("bad oldIndex in %1").arg(describe(c));
                    // Skips the insertion as well, so the mirror falls out of step and the final
                    // comparison reports the event too.
                    continue;
                }
                mirror.removeAt(c.oldIndex);
            }
            if (c.type != DocumentChange::Type::Removed) {
                // newIndex may equal the mirror's size, which appends at the end.
                if (c.newIndex < 0 || c.newIndex > mirror.size()) {
                    problems << QStringLiteral("bad newIndex in %1").arg(describe(c));
                    continue;
                }
                mirror.insert(c.newIndex, id);
            }
        }
        // After every change has been replayed, the mirror must equal the documents the snapshot
        // carries.
        const QStringList now = ids(result->documents());
        if (mirror != now)
            problems << QStringLiteral("changes give %1, documents are %2")
                            .arg(mirror.join(','), now.join(','));
        // The event is recorded even when problems were found, so the tests' size waits still
        // advance.
        documents << now;
        changes << described;
    }
};

using CollectionOp = std::function<void(const CollectionReference &, QObject *, WriteCallback)>;

} // namespace

// Runs each test once per backend mode that addModes supplies, against the database that backends
// owns.
class CloudListenersTest : public QObject {
    Q_OBJECT

    quorvina::cloud::test::Backends backends;

    // Every call asks backends for a new collection name. The tests rely on it starting empty: the
    // document listener's first event, for example, must find d missing.
    CollectionReference fresh() { return backends.db().collection(backends.freshCollection()); }

    // Runs one deferred operation and waits for its callback through awaitWrite. QVERIFY returns
    // only from write itself, so the calling test goes on after a failed write.
    void write(const CollectionOp &op, const CollectionReference &c)
    {
        // awaitWrite supplies the context and callback; the operation binds them to its document
        // call.
        const auto error = awaitWrite([&](QObject *ctx, WriteCallback cb) { op(c, ctx, cb); });
        QVERIFY(error);
        QVERIFY2(error->ok(), qPrintable(error->toString()));
    }

    // set, update and remove return deferred operations, so step tables can hold them and write
    // can run them against any collection. Each captures the id and fields by value because the
    // lambda outlives the call that built it.
    static CollectionOp set(const QString &id, const ValueMap &fields)
    {
        return [id, fields](const CollectionReference &c, QObject *ctx, WriteCallback cb) {
            c.document(id).set(fields, ctx, cb);
        };
    }
    static CollectionOp update(const QString &id, const ValueMap &fields)
    {
        return [id, fields](const CollectionReference &c, QObject *ctx, WriteCallback cb) {
            c.document(id).update(fields, ctx, cb);
        };
    }
    static CollectionOp remove(const QString &id)
    {
        return [id](const CollectionReference &c, QObject *ctx, WriteCallback cb) {
            c.document(id).remove(ctx, cb);
        };
    }

private slots:
    // Global data rows make QtTest run every test function once per backend mode.
    void initTestCase_data() { quorvina::cloud::test::Backends::addModes(); }
    void initTestCase() { QVERIFY(backends.start()); }
    void cleanupTestCase() { backends.stop(); }

    // Expects exactly one event per change to this one document, starting with an event for the
    // missing document.
    void documentListenerFollowsTheDocument()
    {
        const CollectionReference c = fresh();
        QObject context;
        QList<Result<DocumentSnapshot>> events;
        auto registration = c.document("d").addSnapshotListener(
            &context, [&events](const Result<DocumentSnapshot> &r) { events << r; });
        QVERIFY(events.isEmpty()); // never inside the call
        // The first event comes from the event loop, and it reports the missing document under its
        // own id.
        QTRY_COMPARE(events.size(), 1);
        QVERIFY(events[0].ok() && !events[0]->exists());
        QCOMPARE(events[0]->id(), QStringLiteral("d"));

        write(set("d", map({{"n", 1}})), c);
        QTRY_COMPARE(events.size(), 2);
        QVERIFY(events[1]->exists());
        QCOMPARE(events[1]->value("n").toInteger().value_or(-1), 1);

        write(update("d", map({{"n", 2}})), c);
        QTRY_COMPARE(events.size(), 3);
        QCOMPARE(events[2]->value("n").toInteger().value_or(-1), 2);

        write(set("other", map({{"n", 9}})), c); // not this document: no event
        write(remove("d"), c);
        // The fourth event is the removal, which shows that the write to other produced none for
        // this listener.
        QTRY_COMPARE(events.size(), 4);
        QVERIFY(!events[3]->exists());
        // Deleting the document does not end the listener.
        QVERIFY(registration.isActive());
    }

    // The first event carries the current state; every commit after it, from this client or
    // another, gives one event with its changes.
    void queryListenerSeesEveryCommit_data()
    {
        // Each row runs the same sequence, with the writes made either by the listening client or
        // by a second client.
        QTest::addColumn<bool>("fromOtherClient");
        QTest::newRow("own writes") << false;
        QTest::newRow("another client's writes") << true;
    }

    void queryListenerSeesEveryCommit()
    {
        QFETCH(bool, fromOtherClient);
        // Only the TCP mode gives a second client on the same server here.
        if (fromOtherClient && !backends.isTcp())
            QSKIP("two clients share a server over TCP");
        const QString name = backends.freshCollection();
        const CollectionReference mine = backends.db().collection(name);
        const CollectionReference writer
            = fromOtherClient ? backends.other().collection(name) : mine;
        write(set("b", map({{"n", 2}})), writer);
        write(set("x", map({{"m", 1}})), writer); // no "n": not in the ordered result

        QObject context;
        QueryRecorder r;
        auto registration = mine.orderBy("n").addSnapshotListener(&context, r.callback());
        // The first event holds only b, since x has no n.
        QTRY_COMPARE(r.documents.size(), 1);
        QCOMPARE(r.changes[0], QStringList({"A:b@0"}));

        write(set("a", map({{"n", 1}})), writer);
        QTRY_COMPARE(r.documents.size(), 2);
        // a with n 1 sorts ahead of b with n 2, so it enters at index 0.
        QCOMPARE(r.changes[1], QStringList({"A:a@0"}));

        write(update("a", map({{"n", 3}})), writer);
        QTRY_COMPARE(r.documents.size(), 3);
        // Raising a to 3 puts it after b: old index 0, new index 1.
        QCOMPARE(r.changes[2], QStringList({"M:a@0>1"}));

        write(update("x", map({{"m", 2}})), writer); // outside the result: nothing
        write(remove("b"), writer);
        // Only one more event arrives, so the update to x gave none; b, at index 0, leaves and a
        // remains.
        QTRY_COMPARE(r.documents.size(), 4);
        QCOMPARE(r.changes[3], QStringList({"R:b@0"}));
        QCOMPARE(r.documents.last(), QStringList({"a"}));
        QCOMPARE(r.problems, QStringList());
        QCOMPARE(r.errors.size(), 0);
    }

    // The listener keeps only each document's order key; what it hands on stays whole.
    void movedDocumentsStayWhole()
    {
        const QString name = backends.freshCollection();
        const CollectionReference c = backends.db().collection(name);
        write(set("a", map({{"n", 1}, {"text", "first"}})), c);
        write(set("b", map({{"n", 2}, {"text", "second"}})), c);

        QObject context;
        QueryRecorder r;
        // Keeps a copy of the latest snapshot so that the moved document's other fields can be
        // read after delivery.
        std::optional<QuerySnapshot> last;
        auto registration = c.orderBy("n").addSnapshotListener(
            &context, [&](const Result<QuerySnapshot> &result) {
                r.record(result);
                if (result)
                    last = *result;
            });
        QTRY_COMPARE(r.documents.size(), 1);
        write(update("a", map({{"n", 3}})), c);
        QTRY_COMPARE(r.documents.size(), 2);
        // a moved from index 0 to 1, and the checks below require its text field to have come
        // along with it.
        QCOMPARE(r.changes[1], QStringList({"M:a@0>1"}));
        QVERIFY(last);
        const QList<DocumentSnapshot> documents = last->documents();
        QCOMPARE(documents.size(), 2);
        QCOMPARE(documents[0].value("text").toString().value_or(""), QStringLiteral("second"));
        QCOMPARE(documents[1].value("text").toString().value_or(""), QStringLiteral("first"));
        QCOMPARE(r.problems, QStringList());
    }

    void limitWithDocumentsEnteringAndLeaving()
    {
        const CollectionReference c = fresh();
        // All four documents go in as one batch before the listener starts.
        WriteBatch seed = backends.db().batch();
        seed.set(c.document("a"), map({{"score", 10}}))
            .set(c.document("b"), map({{"score", 20}}))
            .set(c.document("c"), map({{"score", 30}}))
            .set(c.document("d"), map({{"score", 40}}));
        QVERIFY(awaitWrite([&](QObject *ctx, WriteCallback cb) { seed.commit(ctx, cb); })->ok());

        QObject context;
        QueryRecorder r;
        // With limit 3 the result is the three lowest scores; d, at 40, starts outside.
        auto registration = c.orderBy("score").limit(3).addSnapshotListener(&context, r.callback());
        QTRY_COMPARE(r.documents.size(), 1);
        QCOMPARE(r.documents[0], QStringList({"a", "b", "c"}));
        QCOMPARE(r.changes[0], QStringList({"A:a@0", "A:b@1", "A:c@2"}));

        // what names the step in a failure message, documents is the expected id list afterwards,
        // and changes the expected describe() strings; an empty changes list means no event at
        // all.
        struct Step {
            const char *what;
            CollectionOp op;
            QStringList documents;
            QStringList changes;
        };
        // Trace of the first two steps: e, scoring 5, pushes c out of [a,b,c], so the removal at
        // old index 2 comes first and then e is added at 0, giving [e,a,b]. Next, a is removed at
        // index 1 of [e,a,b], and c, scoring 30, comes back at 2 ahead of d at 40.
        const QList<Step> steps = {
            {"e enters first, c drops out", set("e", map({{"score", 5}})), {"e", "a", "b"},
                {"R:c@2", "A:e@0"}},
            {"a leaves, c comes back", remove("a"), {"e", "b", "c"}, {"R:a@1", "A:c@2"}},
            {"b moves behind c", update("b", map({{"score", 35}})), {"e", "c", "b"}, {"M:b@1>2"}},
            {"d jumps in front, b drops out", update("d", map({{"score", 1}})), {"d", "e", "c"},
                {"R:b@2", "A:d@0"}},
            {"e changes in place", update("e", map({{"score", 6}, {"note", "x"}})), {"d", "e", "c"},
                {"M:e@1>1"}},
            {"outside the limit: nothing", update("b", map({{"score", 99}})), {"d", "e", "c"}, {}},
        };
        for (const Step &step : steps) {
            const qsizetype before = r.documents.size();
            write(step.op, c);
            // Absence of an event cannot be waited for directly.
            if (step.changes.isEmpty()) {
                // A later commit that does change the result shows none came in between.
                write(update("c", map({{"score", 2}})), c);
                QTRY_COMPARE(r.documents.size(), before + 1);
                // c at score 2 goes from index 2 of [d,e,c] to index 1, between d at 1 and e at 6.
                QCOMPARE(r.changes.last(), QStringList({"M:c@2>1"}));
                continue;
            }
            QTRY_COMPARE(r.documents.size(), before + 1);
            // QVERIFY2 prints the step's name on failure; the QCOMPARE after it prints both lists.
            QVERIFY2(r.documents.last() == step.documents, step.what);
            QCOMPARE(r.documents.last(), step.documents);
            QCOMPARE(r.changes.last(), step.changes);
        }
        QCOMPARE(r.problems, QStringList());
    }

    void changeSequencesKeepTheOrder_data()
    {
        QTest::addColumn<bool>("descending");
        QTest::newRow("ascending") << false;
        QTest::newRow("descending") << true;
    }

    // Every event's documents are the query's result, its changes lead from the previous
    // list to them (removals first in the old order, then the rest in the new order), and an
    // event kept by its receiver stays as it was delivered.
    void changeSequencesKeepTheOrder()
    {
        QFETCH(bool, descending);
        const CollectionReference c = fresh();
        // Tracks every id's current n through each batch, so that expected() can compute the
        // result the query should give.
        QMap<QString, int> values;
        WriteBatch seed = backends.db().batch();
        int n = 0;
        // Seeds ids a to h with n running 10, 20, up to 80.
        for (const QString id : {"a", "b", "c", "d", "e", "f", "g", "h"}) {
            values[id] = n += 10;
            seed.set(c.document(id), map({{"n", n}}));
        }
        QVERIFY(awaitWrite([&](QObject *ctx, WriteCallback cb) { seed.commit(ctx, cb); })->ok());
        // Orders the ids tracked in values by their n, with the highest first when descending.
        auto expected = [&values, descending] {
            QStringList out = values.keys();
            std::sort(out.begin(), out.end(), [&](const QString &x, const QString &y) {
                return descending ? values[y] < values[x] : values[x] < values[y];
            });
            return out;
        };

        QObject context;
        QueryRecorder r;
        // Keeps only the first successful snapshot; the final check requires that later events
        // left its documents unchanged.
        std::optional<QuerySnapshot> kept;
        auto registration = c.orderBy("n", descending)
                                .addSnapshotListener(&context, [&](const Result<QuerySnapshot> &e) {
                                    if (!kept && e)
                                        kept = *e;
                                    r.record(e);
                                });
        QTRY_COMPARE(r.documents.size(), 1);
        QCOMPARE(r.documents[0], expected());
        const QStringList first = r.documents[0];

        struct Op {
            QString id;
            int n; // -1 removes
        };
        const QList<std::pair<const char *, QList<Op>>> steps = {
            {"insert at the front", {{"a0", 5}}},
            {"insert in the middle", {{"d5", 45}}},
            {"insert at the end", {{"z", 100}}},
            {"two moves", {{"b", 75}, {"g", 1}}},
            {"one change in place", {{"e", 51}}},
            {"removals at both ends and inside", {{"a", -1}, {"d", -1}, {"z", -1}}},
            {"re-add of a removed one", {{"d", 40}}},
            {"mixed", {{"e", -1}, {"k", 50}, {"h", 0}, {"a0", 200}, {"c", -1}}},
            {"everything away", {}},
        };
        for (const auto &[what, ops] : steps) {
            WriteBatch batch = backends.db().batch();
            // An empty op list removes every id that values still tracks.
            QList<Op> all = ops;
            if (all.isEmpty())
                for (const QString &id : values.keys())
                    all.append({id, -1});
            for (const Op &op : all) {
                if (op.n < 0) {
                    batch.remove(c.document(op.id));
                    values.remove(op.id);
                } else {
                    batch.set(c.document(op.id), map({{"n", op.n}}));
                    values[op.id] = op.n;
                }
            }
            const qsizetype before = r.documents.size();
            QVERIFY(
                awaitWrite([&](QObject *ctx, WriteCallback cb) { batch.commit(ctx, cb); })->ok());
            QTRY_COMPARE(r.documents.size(), before + 1);
            QVERIFY2(r.documents.last() == expected(), what);
            // Every op here alters a document in an unlimited result, so each gives exactly one
            // change.
            QCOMPARE(r.changes.last().size(), all.size());
            // Removals before the rest; indices never go back within each part.
            bool removing = true;
            int last = -1;
            for (const QString &change : r.changes.last()) {
                const bool removal = change.startsWith(QLatin1String("R:"));
                QVERIFY2(removing || !removal, qPrintable(r.changes.last().join(' ')));
                // The first non-removal starts the second part, whose indices are counted afresh,
                // so last resets.
                if (removing && !removal) {
                    removing = false;
                    last = -1;
                }
                // For R:c@2 the text after the last @ gives 2, the old index. For M:b@1>2 the text
                // after > gives 2; for A:e@0, which has no >, the whole string comes back and its
                // @ part gives 0. Either way the new index is checked.
                const int index = change.section(removal ? '@' : '>', -1).section('@', -1).toInt();
                QVERIFY2(index >= last, qPrintable(r.changes.last().join(' ')));
                last = index;
            }
        }
        QCOMPARE(r.problems, QStringList());
        QCOMPARE(r.errors.size(), 0);
        QVERIFY(kept);
        // The snapshot kept from the first event must still list the first event's documents.
        QCOMPARE(ids(kept->documents()), first);
    }

    // Removal holds even for an event that has already been queued when it happens.
    void removalStopsEvents_data()
    {
        // Four ways of ending a listener, all tried after its next event has already been queued.
        QTest::addColumn<QString>("how");
        QTest::newRow("remove()") << "remove";
        QTest::newRow("registration destroyed") << "destroy";
        QTest::newRow("registration assigned over") << "assign";
        QTest::newRow("context destroyed") << "context";
    }

    void removalStopsEvents()
    {
        QFETCH(QString, how);
        const DocumentReference doc = fresh().document("d");
        // The context lives on the heap so that the context row can destroy it in the middle of
        // the test.
        auto context = std::make_unique<QObject>();
        // A second listener with its own context shows when the commit's events have been
        // delivered.
        QObject witnessContext;
        int events = 0;
        int witnessed = 0;
        // The registration sits in an optional so that the destroy row can reset it.
        std::optional<ListenerRegistration> registration;
        registration.emplace(doc.addSnapshotListener(
            context.get(), [&events](const Result<DocumentSnapshot> &) { ++events; }));
        auto witness = doc.addSnapshotListener(
            &witnessContext, [&witnessed](const Result<DocumentSnapshot> &) { ++witnessed; });
        QTRY_COMPARE(events, 1);
        QTRY_COMPARE(witnessed, 1);

        doc.set(map({{"n", 1}}), nullptr);
        // Blocks the event loop while the commit's events reach its queue.
        QThread::msleep(300);
        // Each branch ends the first listener by one of the four means, while the event from the
        // set above may already be waiting in the queue.
        if (how == "remove")
            registration->remove();
        else if (how == "destroy")
            registration.reset();
        else if (how == "assign")
            *registration = ListenerRegistration();
        else
            context.reset();
        // The witness reaching 2 shows the commit's events were handed out; events staying at 1
        // shows the ended listener got none of them.
        QTRY_COMPARE(witnessed, 2);
        QCOMPARE(events, 1);

        // A second commit shows that no later events reach the ended listener either.
        doc.set(map({{"n", 2}}), nullptr);
        QTRY_COMPARE(witnessed, 3);
        QCOMPARE(events, 1);
    }

    // An event larger than one message may be (a client takes 4 MiB) comes in parts that the
    // client joins: the first event has every document in order, and changes follow as usual.
    void largeResultArrivesAsOneEvent()
    {
        const CollectionReference c = fresh();
        // 64 Ki characters per document: 80 of them make 5120 KiB, that is 5 MiB, above the 4 MiB
        // one message may hold.
        const QString payload(64 * 1024, QLatin1Char('p'));
        constexpr int count = 80; // 5 MiB
        WriteBatch batch = backends.db().batch();
        QStringList expected;
        for (int i = 0; i < count; ++i) {
            // Ids are zero-padded to two digits, d00 to d79, and expected lists them in n order.
            const QString id = QStringLiteral("d%1").arg(i, 2, 10, QLatin1Char('0'));
            batch.set(c.document(id), map({{"n", i}, {"p", payload}}));
            expected << id;
        }
        // 5 MiB through a sanitizer build on a busy machine takes seconds.
        const auto committed
            = awaitWrite([&](QObject *ctx, WriteCallback cb) { batch.commit(ctx, cb); }, 60000);
        // The commit of the whole batch must have reported back and succeeded before the listeners
        // start.
        QVERIFY(committed);
        QVERIFY2(committed->ok(), qPrintable(committed->toString()));

        QObject context;
        // This listener is removed while the parts of its first event may already be queued; it
        // must end with no event at all.
        int removedEvents = 0;
        auto removed = c.orderBy("n").addSnapshotListener(
            &context, [&removedEvents](const Result<QuerySnapshot> &) { ++removedEvents; });
        QueryRecorder r;
        auto registration = c.orderBy("n").addSnapshotListener(&context, r.callback());
        // Blocks the event loop while parts reach its queue; the removed listener hears none.
        QThread::msleep(300);
        removed.remove();
        // Joining the parts may take several seconds, so the wait is longer than the default.
        QTRY_COMPARE_WITH_TIMEOUT(r.documents.size(), 1, 10000);
        QCOMPARE(r.documents[0], expected);
        // The joined first event adds all 80 documents, one change each.
        QCOMPARE(r.changes[0].size(), count);

        write(set("e", map({{"n", count}})), c);
        QTRY_COMPARE(r.documents.size(), 2);
        // e with n 80 sorts after d79 and enters at index 80.
        QCOMPARE(r.changes[1], QStringList({QStringLiteral("A:e@%1").arg(count)}));
        QCOMPARE(r.problems, QStringList());
        QCOMPARE(r.errors.size(), 0);
        QCOMPARE(removedEvents, 0);
    }

    void listenerMayRemoveItselfInItsCallback()
    {
        const CollectionReference c = fresh();
        QObject context;
        int events = 0;
        std::optional<ListenerRegistration> registration;
        registration.emplace(c.addSnapshotListener(&context, [&](const Result<QuerySnapshot> &) {
            // The second event resets the registration from inside its own callback; the third
            // write must then give no event.
            if (++events == 2)
                registration.reset();
        }));
        QTRY_COMPARE(events, 1);
        write(set("a", map({{"n", 1}})), c);
        QTRY_COMPARE(events, 2);
        write(set("b", map({{"n", 1}})), c);
        // Waits briefly, since the absence of an event cannot be waited for directly.
        QTest::qWait(100);
        QCOMPARE(events, 2);
    }

    void databaseMayBeDestroyedInACallback()
    {
        // The database is built here, rather than taken from backends, so that a callback can
        // destroy it; in embedded mode its data goes in this temporary directory.
        QTemporaryDir dir;
        auto db = std::make_unique<DocumentDatabase>(backends.isTcp()
                ? DatabaseOptions::remote(backends.tcpAddress())
                : embeddedOptions(dir.path()));
        auto user = std::make_unique<SignedIn>(
            *db, issuerOf(*db, backends.tcpIssuer()), QStringLiteral("cloud@example.com"));
        QVERIFY2(user->problem().isEmpty(), qPrintable(user->problem()));
        QObject context;
        int events = 0;
        const QString c = sharedCollection(*user, *user, QStringLiteral("c"));
        auto registration
            = db->collection(c).addSnapshotListener(&context, [&](const Result<QuerySnapshot> &) {
                  ++events;
                  db.reset();
              });
        auto other = db->collection(c).addSnapshotListener(
            &context, [&](const Result<QuerySnapshot> &) { ++events; });
        // Waits until a callback has reset the pointer.
        QTRY_VERIFY(!db);
        QTest::qWait(50);
        QCOMPARE(events, 1);
        // Both registrations report inactive once their database is gone.
        QVERIFY(!registration.isActive() && !other.isActive());
    }

    // One stream carries every listener: a target the server refuses fails alone.
    void refusedQueryFailsOnlyItsListener()
    {
        const CollectionReference c = fresh();
        QObject context;
        QueryRecorder refused;
        QueryRecorder fine;
        // Filters on two different fields: the server takes only one.
        auto bad = c.whereEqualTo("a", 1).whereEqualTo("b", 2).addSnapshotListener(
            &context, refused.callback());
        auto good = c.addSnapshotListener(&context, fine.callback());
        // The refusal reaches the callback as an error result with InvalidArgument, and that
        // registration stops being active.
        QTRY_COMPARE(refused.errors.size(), 1);
        QCOMPARE(refused.errors[0].code, Error::Code::InvalidArgument);
        QVERIFY(!bad.isActive());
        QTRY_COMPARE(fine.documents.size(), 1);
        // The accepted listener on the same stream still receives later commits, while the refused
        // one never gets any documents.
        write(set("x", map({{"a", 1}})), c);
        QTRY_COMPARE(fine.documents.size(), 2);
        QCOMPARE(refused.documents.size(), 0);
        QVERIFY(good.isActive());
    }

    // Events follow commit order, so clients that race each other's writes agree on every state.
    void twoClientsSeeTheSameOrder()
    {
        if (!backends.isTcp())
            QSKIP("two clients share a server over TCP");
        const QString name = backends.freshCollection();
        // Writes alternate between the two clients through this array.
        DocumentDatabase *clients[] = {&backends.db(), &backends.other()};
        QObject context;
        QueryRecorder recorders[2];
        ListenerRegistration registrations[2];
        // Registrations start default-constructed and take the listeners by assignment.
        for (int i = 0; i < 2; ++i)
            registrations[i] = clients[i]->collection(name).orderBy("n").addSnapshotListener(
                &context, recorders[i].callback());
        QTRY_VERIFY(recorders[0].documents.size() == 1 && recorders[1].documents.size() == 1);

        int done = 0;
        constexpr int writes = 24;
        for (int i = 0; i < writes; ++i) {
            // i % 2 picks the client and i % 6 the document, so each of the six documents is
            // written four times. For example, i = 3 writes d3 from the second client with n = 21
            // % 11 = 10.
            const CollectionReference c = clients[i % 2]->collection(name);
            // Both clients write the same few documents, so the order of commits matters.
            c.document(QStringLiteral("d%1").arg(i % 6))
                .set(map({{"n", (i * 7) % 11}, {"by", i % 2}}), &context, [&done](const Error &e) {
                    QVERIFY2(e.ok(), qPrintable(e.toString()));
                    ++done;
                });
        }
        QTRY_COMPARE(done, writes);
        // Every write changes the result: the first event and one per commit.
        QTRY_COMPARE(recorders[0].documents.size(), writes + 1);
        QTRY_COMPARE(recorders[1].documents.size(), writes + 1);
        // Equal document and change lists on both clients mean both saw the commits in the same
        // order.
        QCOMPARE(recorders[0].documents, recorders[1].documents);
        QCOMPARE(recorders[0].changes, recorders[1].changes);
        QCOMPARE(recorders[0].problems, QStringList());
        QCOMPARE(recorders[1].problems, QStringList());
    }

    // After the server comes back, the re-added listener reports only what changed meanwhile.
    void reconnectionReportsOnlyTheDifferences()
    {
        if (!backends.isTcp())
            QSKIP("restarts a TCP server");
        QTemporaryDir dir;
        std::string error;
        // Port 0 lets the system choose; the port is kept so that the server can be restarted at
        // the same address.
        auto server
            = quorvina::server::Server::start(serverOptions(dir.path(), "127.0.0.1:0"), &error);
        QVERIFY2(server, error.c_str());
        const int port = server->port();
        const QString address = QStringLiteral("127.0.0.1:%1").arg(port);
        const QString issuer = QString::fromStdString(server->devIdentityIssuer());
        DocumentDatabase client(DatabaseOptions::remote(address));
        DocumentDatabase writer(DatabaseOptions::remote(address));
        // The two clients sign in as different users, and the listening client never writes.
        SignedIn clientUser(client, issuer, QStringLiteral("cloud@example.com"));
        QVERIFY2(clientUser.problem().isEmpty(), qPrintable(clientUser.problem()));
        SignedIn writerUser(writer, issuer, QStringLiteral("other@example.com"));
        QVERIFY2(writerUser.problem().isEmpty(), qPrintable(writerUser.problem()));
        const QString c = sharedCollection(clientUser, writerUser, QStringLiteral("c"));
        const CollectionReference w = writer.collection(c);
        write(set("a", map({{"n", 1}})), w);
        write(set("b", map({{"n", 2}})), w);
        write(set("z", map({{"n", 10}})), w); // stays as it is throughout

        QObject context;
        QueryRecorder r;
        auto registration
            = client.collection(c).orderBy("n").addSnapshotListener(&context, r.callback());
        QTRY_COMPARE(r.documents.size(), 1);
        QCOMPARE(r.documents[0], QStringList({"a", "b", "z"}));

        // Stops the server while the listener is still registered.
        server.reset();
        QTest::qWait(50); // the client notices and backs off
        server = quorvina::server::Server::start(
            serverOptions(dir.path(), QStringLiteral("127.0.0.1:%1").arg(port).toStdString()),
            &error);
        if (!server) // another process took the port in between: nothing to learn here
            QSKIP(qPrintable(QStringLiteral("port %1 was taken: %2").arg(port).arg(error.c_str())));

        // One batch raises a above b, removes b and adds c ahead of everything, so one event must
        // carry all three changes.
        WriteBatch batch = writer.batch();
        batch.update(w.document("a"), map({{"n", 3}}))
            .remove(w.document("b"))
            .set(w.document("c"), map({{"n", 0}}));
        std::optional<Error> committed;
        // Retries while the commit comes back Unavailable, up to 50 tries about 100 ms apart;
        // success or any other code ends the loop.
        for (int attempt = 0; attempt < 50; ++attempt) {
            committed = awaitWrite([&](QObject *ctx, WriteCallback cb) { batch.commit(ctx, cb); });
            if (committed && committed->code != Error::Code::Unavailable)
                break;
            QTest::qWait(100);
        }
        QVERIFY(committed);
        QVERIFY2(committed->ok(), qPrintable(committed->toString()));

        // Whether the listener came back before or after the commit, it sees that one change.
        QTRY_COMPARE_WITH_TIMEOUT(r.documents.size(), 2, 10000);
        QCOMPARE(r.documents[1], QStringList({"c", "a", "z"}));
        // Replay on [a,b,z]: R:b@1 gives [a,z], A:c@0 gives [c,a,z], and M:a@1>1 finds a at index
        // 1 of that list and leaves it there.
        QCOMPARE(r.changes[1], QStringList({"R:b@1", "A:c@0", "M:a@1>1"}));
        // The wait shows that reconnecting brought no further event beyond the one difference.
        QTest::qWait(200);
        QCOMPARE(r.documents.size(), 2);
        QCOMPARE(r.problems, QStringList());
        QCOMPARE(r.errors.size(), 0);

        // And it keeps following commits.
        write(set("d", map({{"n", 5}})), w);
        QTRY_COMPARE(r.documents.size(), 3);
        // d with n 5 falls between a at 3 and z at 10, at index 2.
        QCOMPARE(r.changes[2], QStringList({"A:d@2"}));
        QCOMPARE(r.documents[2], QStringList({"c", "a", "d", "z"}));
    }
};

QUORVINA_TEST_MAIN(CloudListenersTest)
#include "tst_cloud_listeners.moc"
