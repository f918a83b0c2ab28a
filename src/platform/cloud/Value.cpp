/*
 * Implements Value as a std::variant inside an immutable block shared by copies, with a null
 * pointer standing for the null value. The typed accessors return empty unless the variant holds
 * exactly that alternative. The write markers of FieldValue are built from tag types private to
 * this file. Timestamp converts between milliseconds and seconds plus nanoseconds. toDebugString
 * renders any value recursively.
 */
#include "platform/cloud/Value.h"

#include <QStringList>

#include <variant>

namespace quorvina::cloud {

namespace {
constexpr qint64 kNanosPerMs = 1'000'000;

struct ServerTimestampTag {
    bool operator==(const ServerTimestampTag &) const = default;
};
struct DeleteFieldTag {
    bool operator==(const DeleteFieldTag &) const = default;
};
struct UnionTag {
    ValueList elements;
    bool operator==(const UnionTag &) const = default;
};
struct RemoveTag {
    ValueList elements;
    bool operator==(const RemoveTag &) const = default;
};
} // namespace

// The alternatives are in Value::Type order, so index() is the type.
struct Value::Data {
    // type() casts the variant's index to Value::Type, so an alternative added or moved here must
    // keep the enum's order.
    std::variant<std::monostate, bool, qint64, double, Timestamp, QString, QByteArray, ValueList,
        ValueMap, ServerTimestampTag, UnionTag, RemoveTag, DeleteFieldTag>
        v;
};

Timestamp Timestamp::fromMSecsSinceEpoch(qint64 msecs)
{
    // Division truncates toward zero, so a negative remainder is shifted up: -1500 ms gives -1 s
    // and -500 ms, adjusted to -2 s and 500 ms, keeping nanos in 0 .. 999'999'999.
    qint64 seconds = msecs / 1000;
    qint64 ms = msecs % 1000;
    if (ms < 0) {
        ms += 1000;
        --seconds;
    }
    return Timestamp {seconds, static_cast<qint32>(ms * kNanosPerMs)};
}

Timestamp Timestamp::fromDateTime(const QDateTime &dateTime)
{
    return fromMSecsSinceEpoch(dateTime.toMSecsSinceEpoch());
}

Timestamp Timestamp::now()
{
    return fromDateTime(QDateTime::currentDateTimeUtc());
}

qint64 Timestamp::toMSecsSinceEpoch() const
{
    // Nanoseconds below a millisecond are dropped: 1 s and 999'999'999 ns give 1999 ms.
    return seconds * 1000 + nanos / kNanosPerMs;
}

QDateTime Timestamp::toDateTime() const
{
    return QDateTime::fromMSecsSinceEpoch(toMSecsSinceEpoch(), Qt::UTC);
}

Value::Value() = default;
Value::Value(std::nullptr_t) { }
Value::Value(std::shared_ptr<const Data> data) : d_(std::move(data)) { }
Value::Value(bool value) : d_(std::make_shared<const Data>(Data {value})) { }
// int, long and unsigned are all stored as qint64, so they report Integer and compare equal to a
// qint64 of the same number.
Value::Value(int value) : d_(std::make_shared<const Data>(Data {qint64(value)})) { }
Value::Value(qint64 value) : d_(std::make_shared<const Data>(Data {value})) { }
Value::Value(long value) : d_(std::make_shared<const Data>(Data {qint64(value)})) { }
Value::Value(unsigned value) : d_(std::make_shared<const Data>(Data {qint64(value)})) { }
Value::Value(double value) : d_(std::make_shared<const Data>(Data {value})) { }
Value::Value(const QString &value) : d_(std::make_shared<const Data>(Data {value})) { }
// Converting to QString first makes a string literal a String value rather than a Boolean.
Value::Value(const char *utf8) : Value(QString::fromUtf8(utf8)) { }
Value::Value(const Timestamp &value) : d_(std::make_shared<const Data>(Data {value})) { }
Value::Value(const QByteArray &bytes) : d_(std::make_shared<const Data>(Data {bytes})) { }
Value::Value(const ValueList &array) : d_(std::make_shared<const Data>(Data {array})) { }
Value::Value(const ValueMap &map) : d_(std::make_shared<const Data>(Data {map})) { }

Value::Type Value::type() const
{
    // No data block means null; otherwise the variant index is the type.
    return d_ ? static_cast<Type>(d_->v.index()) : Type::Null;
}

// Returns empty both for null and for any other alternative, so toInteger on 1.0 is empty.
#define QUORVINA_VALUE_GET(T)                                                                      \
    if (!d_)                                                                                       \
        return std::nullopt;                                                                       \
    if (const auto *p = std::get_if<T>(&d_->v))                                                    \
        return *p;                                                                                 \
    return std::nullopt

std::optional<bool> Value::toBool() const
{
    QUORVINA_VALUE_GET(bool);
}
std::optional<qint64> Value::toInteger() const
{
    QUORVINA_VALUE_GET(qint64);
}
std::optional<double> Value::toDouble() const
{
    QUORVINA_VALUE_GET(double);
}
std::optional<Timestamp> Value::toTimestamp() const
{
    QUORVINA_VALUE_GET(Timestamp);
}
std::optional<QString> Value::toString() const
{
    QUORVINA_VALUE_GET(QString);
}
std::optional<QByteArray> Value::toBytes() const
{
    QUORVINA_VALUE_GET(QByteArray);
}
std::optional<ValueList> Value::toArray() const
{
    QUORVINA_VALUE_GET(ValueList);
}
std::optional<ValueMap> Value::toMap() const
{
    QUORVINA_VALUE_GET(ValueMap);
}
#undef QUORVINA_VALUE_GET

std::optional<double> Value::toNumber() const
{
    // Integers are converted to double; those above 2^53 in magnitude are rounded.
    if (auto i = toInteger())
        return static_cast<double>(*i);
    return toDouble();
}

ValueList Value::markerElements() const
{
    // Empty for any value that is not an ArrayUnion or ArrayRemove marker.
    if (!d_)
        return {};
    if (const auto *u = std::get_if<UnionTag>(&d_->v))
        return u->elements;
    if (const auto *r = std::get_if<RemoveTag>(&d_->v))
        return r->elements;
    return {};
}

bool operator==(const Value &a, const Value &b)
{
    // Shared data, including two nulls, is equal without comparing content.
    if (a.d_ == b.d_)
        return true;
    if (a.type() != b.type())
        return false;
    if (a.type() == Value::Type::Null)
        return true;
    // Variant equality needs the same alternative, so 1 and 1.0 differ; arrays and maps compare
    // their elements through this operator.
    return a.d_->v == b.d_->v;
}

QString Value::typeName(Type type)
{
    // The names follow Type order, since the enum value is the index.
    static const char *const names[]
        = {"null", "boolean", "integer", "double", "timestamp", "string", "bytes", "array", "map",
            "serverTimestamp", "arrayUnion", "arrayRemove", "deleteField"};
    return QString::fromLatin1(names[static_cast<int>(type)]);
}

Value FieldValue::serverTimestamp()
{
    // The private data constructor is reachable because FieldValue is a friend of Value.
    return Value(std::make_shared<const Value::Data>(Value::Data {ServerTimestampTag {}}));
}

Value FieldValue::arrayUnion(const ValueList &elements)
{
    return Value(std::make_shared<const Value::Data>(Value::Data {UnionTag {elements}}));
}

Value FieldValue::arrayRemove(const ValueList &elements)
{
    return Value(std::make_shared<const Value::Data>(Value::Data {RemoveTag {elements}}));
}

Value FieldValue::deleteField()
{
    return Value(std::make_shared<const Value::Data>(Value::Data {DeleteFieldTag {}}));
}

static QString listToDebugString(const ValueList &list)
{
    QStringList parts;
    for (const Value &v : list)
        parts << toDebugString(v);
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

QString toDebugString(const Value &value)
{
    switch (value.type()) {
    case Value::Type::Null:
        return QStringLiteral("null");
    case Value::Type::Boolean:
        return *value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case Value::Type::Integer:
        return QString::number(*value.toInteger());
    case Value::Type::Double:
        // 17 significant digits and a "d" suffix tell a double from an integer: 1.0 prints as
        // "1d".
        return QString::number(*value.toDouble(), 'g', 17) + QLatin1Char('d');
    case Value::Type::Timestamp: {
        const Timestamp t = *value.toTimestamp();
        return QStringLiteral("Timestamp(%1, %2)").arg(t.seconds).arg(t.nanos);
    }
    case Value::Type::String:
        return QLatin1Char('"') + *value.toString() + QLatin1Char('"');
    case Value::Type::Bytes:
        return QStringLiteral("bytes(%1)").arg(QString::fromLatin1(value.toBytes()->toHex()));
    case Value::Type::Array:
        return listToDebugString(*value.toArray());
    case Value::Type::Map: {
        QStringList parts;
        const ValueMap map = *value.toMap();
        // QMap iterates in key order, so equal maps print the same.
        for (auto it = map.begin(); it != map.end(); ++it)
            parts << it.key() + QStringLiteral(": ") + toDebugString(it.value());
        return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
    }
    case Value::Type::ServerTimestamp:
        return QStringLiteral("serverTimestamp()");
    case Value::Type::ArrayUnion:
        return QStringLiteral("arrayUnion(%1)").arg(listToDebugString(value.markerElements()));
    case Value::Type::ArrayRemove:
        return QStringLiteral("arrayRemove(%1)").arg(listToDebugString(value.markerElements()));
    case Value::Type::DeleteField:
        return QStringLiteral("deleteField()");
    }
    // Reached only for a Type value outside the enum.
    return {};
}

} // namespace quorvina::cloud
