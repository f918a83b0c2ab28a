#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>

#include <compare>
#include <cstddef>
#include <memory>
#include <optional>

namespace quorvina::cloud {

// A point in time as the database stores it: seconds since the Unix epoch plus nanoseconds.
struct Timestamp {
    qint64 seconds = 0;
    qint32 nanos = 0; // 0 .. 999'999'999

    static Timestamp fromDateTime(const QDateTime &dateTime); // millisecond precision
    static Timestamp fromMSecsSinceEpoch(qint64 msecs);
    static Timestamp now();
    QDateTime toDateTime() const; // UTC, truncated to milliseconds
    qint64 toMSecsSinceEpoch() const;

    friend auto operator<=>(const Timestamp &, const Timestamp &) = default;
};

class Value;
using ValueList = QList<Value>;
using ValueMap = QMap<QString, Value>;

// A document value: null, boolean, 64-bit integer, double, string, timestamp, bytes, array or
// map, or one of the write markers of FieldValue. Immutable and cheap to copy.
class Value {
public:
    enum class Type {
        Null,
        Boolean,
        Integer,
        Double,
        Timestamp,
        String,
        Bytes,
        Array,
        Map,
        // Write markers: valid in writes only, never returned by a read.
        ServerTimestamp,
        ArrayUnion,
        ArrayRemove,
        DeleteField,
    };

    Value(); // null
    Value(std::nullptr_t);
    Value(bool value);
    Value(int value);
    Value(qint64 value);
    Value(long value); // qsizetype on Linux; a distinct type from qint64
    Value(unsigned value);
    Value(double value);
    Value(const QString &value);
    Value(const char *utf8); // without it a literal would silently become a bool
    Value(const Timestamp &value);
    Value(const QByteArray &bytes);
    Value(const ValueList &array);
    Value(const ValueMap &map);

    Type type() const;
    bool isNull() const { return type() == Type::Null; }
    bool isBool() const { return type() == Type::Boolean; }
    bool isInteger() const { return type() == Type::Integer; }
    bool isDouble() const { return type() == Type::Double; }
    bool isNumber() const { return isInteger() || isDouble(); }
    bool isTimestamp() const { return type() == Type::Timestamp; }
    bool isString() const { return type() == Type::String; }
    bool isBytes() const { return type() == Type::Bytes; }
    bool isArray() const { return type() == Type::Array; }
    bool isMap() const { return type() == Type::Map; }
    bool isMarker() const { return type() >= Type::ServerTimestamp; }

    // Strict accessors: empty unless the value has exactly that type (toNumber takes both
    // integers and doubles).
    std::optional<bool> toBool() const;
    std::optional<qint64> toInteger() const;
    std::optional<double> toDouble() const;
    std::optional<double> toNumber() const;
    std::optional<Timestamp> toTimestamp() const;
    std::optional<QString> toString() const;
    std::optional<QByteArray> toBytes() const;
    std::optional<ValueList> toArray() const;
    std::optional<ValueMap> toMap() const;

    // The elements of an ArrayUnion or ArrayRemove marker.
    ValueList markerElements() const;

    // Same type and same content (so 1 and 1.0 differ); for tests and change detection.
    friend bool operator==(const Value &a, const Value &b);

    static QString typeName(Type type);

private:
    struct Data;
    explicit Value(std::shared_ptr<const Data> data);
    std::shared_ptr<const Data> d_;
    friend class FieldValue;
};

// The write markers, resolved by the server when the write commits.
class FieldValue {
public:
    static Value serverTimestamp(); // the commit's time
    static Value arrayUnion(const ValueList &elements); // appends the elements not yet present
    static Value arrayRemove(const ValueList &elements); // removes every element equal to one given
    static Value deleteField(); // in update and merge: removes the field
};

// For test output and logs.
QString toDebugString(const Value &value);

} // namespace quorvina::cloud
