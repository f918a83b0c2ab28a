/*
 * Implements FieldReader's typed look-ups over a document's field map, and the helpers that turn
 * lists, dates and maps into cloud values. Every look-up goes through required or optional: a
 * missing or null field sets ok_ false for a required read and is simply absent for an optional
 * one. A present value of the wrong type sets ok_ false in the required readers and is handed to
 * fail<T>() in the optional ones. Once ok_ is false, later reads return defaults or nullopt
 * without looking, so a decoder calls ok() once after reading everything. A list or map is
 * rejected whole on its first element of the wrong type.
 */
#include "model/DocumentCoding.h"

namespace quorvina::model::coding {

namespace {

std::optional<QStringList> toStringList(const cloud::Value &value)
{
    // A value that is not an array gives nullopt.
    const auto array = value.toArray();
    if (!array)
        return std::nullopt;
    QStringList list;
    list.reserve(array->size());
    for (const cloud::Value &element : *array) {
        const auto text = element.toString();
        // One non-string element rejects the whole list: ["a", 3] gives nullopt, not ["a"].
        if (!text)
            return std::nullopt;
        list.append(*text);
    }
    return list;
}

std::optional<QDateTime> toDate(const cloud::Value &value)
{
    const auto timestamp = value.toTimestamp();
    if (!timestamp)
        return std::nullopt;
    return timestamp->toDateTime();
}

// A document's few fields are found by comparing names, without a QString made for each
// look-up; many fields by the map's search.
cloud::ValueMap::const_iterator findField(const cloud::ValueMap &fields, QLatin1String key)
{
    // Up to 16 fields are compared one by one against the Latin-1 key; a larger map converts the
    // key to a QString once for constFind, so a 10-field map is scanned and a 20-field one
    // searched.
    constexpr qsizetype kScanned = 16;
    if (fields.size() > kScanned)
        return fields.constFind(QString(key));
    for (auto it = fields.cbegin(); it != fields.cend(); ++it)
        if (it.key() == key)
            return it;
    return fields.cend();
}

} // namespace

const cloud::Value *FieldReader::required(QLatin1String key)
{
    if (!ok_)
        return nullptr;
    const auto it = findField(fields_, key);
    // A stored null counts as missing, so a required field set to null fails.
    if (it == fields_.cend() || it->isNull()) {
        ok_ = false;
        return nullptr;
    }
    return &*it;
}

const cloud::Value *FieldReader::optional(QLatin1String key)
{
    if (!ok_)
        return nullptr;
    const auto it = findField(fields_, key);
    // Absence and null give nullptr here without touching ok_; only the typed wrappers decide on a
    // failure.
    if (it == fields_.cend() || it->isNull())
        return nullptr;
    return &*it;
}

QString FieldReader::requiredString(QLatin1String key)
{
    const cloud::Value *value = required(key);
    const auto text = value ? value->toString() : std::nullopt;
    if (!text)
        ok_ = false;
    // Returns an empty string when ok_ has turned false; the value means something only once ok()
    // holds.
    return text.value_or(QString());
}

bool FieldReader::requiredBool(QLatin1String key)
{
    const cloud::Value *value = required(key);
    const auto flag = value ? value->toBool() : std::nullopt;
    if (!flag)
        ok_ = false;
    return flag.value_or(false);
}

QDateTime FieldReader::requiredDate(QLatin1String key)
{
    const cloud::Value *value = required(key);
    const auto dateTime = value ? toDate(*value) : std::nullopt;
    if (!dateTime)
        ok_ = false;
    return dateTime.value_or(QDateTime());
}

QStringList FieldReader::requiredStringList(QLatin1String key)
{
    const cloud::Value *value = required(key);
    const auto list = value ? toStringList(*value) : std::nullopt;
    if (!list)
        ok_ = false;
    return list.value_or(QStringList());
}

std::optional<QString> FieldReader::optionalString(QLatin1String key)
{
    const cloud::Value *value = optional(key);
    if (!value)
        return std::nullopt;
    const auto text = value->toString();
    // Present but not text: unlike a missing key, this goes through fail<QString>() rather than a
    // plain nullopt.
    return text ? text : fail<QString>();
}

std::optional<bool> FieldReader::optionalBool(QLatin1String key)
{
    const cloud::Value *value = optional(key);
    if (!value)
        return std::nullopt;
    const auto flag = value->toBool();
    return flag ? flag : fail<bool>();
}

std::optional<QStringList> FieldReader::optionalStringList(QLatin1String key)
{
    const cloud::Value *value = optional(key);
    if (!value)
        return std::nullopt;
    const auto list = toStringList(*value);
    return list ? list : fail<QStringList>();
}

std::optional<QMap<QString, QString>> FieldReader::optionalStringMap(QLatin1String key)
{
    const cloud::Value *value = optional(key);
    if (!value)
        return std::nullopt;
    const auto map = value->toMap();
    // The value must itself be a map; a nested map with any non-string value is rejected entirely,
    // with no partial result.
    if (!map)
        return fail<QMap<QString, QString>>();
    QMap<QString, QString> result;
    for (auto it = map->cbegin(); it != map->cend(); ++it) {
        const auto text = it.value().toString();
        if (!text)
            return fail<QMap<QString, QString>>();
        result.insert(it.key(), *text);
    }
    return result;
}

std::optional<QMap<QString, QDateTime>> FieldReader::optionalDateMap(QLatin1String key)
{
    const cloud::Value *value = optional(key);
    if (!value)
        return std::nullopt;
    const auto map = value->toMap();
    if (!map)
        return fail<QMap<QString, QDateTime>>();
    QMap<QString, QDateTime> result;
    for (auto it = map->cbegin(); it != map->cend(); ++it) {
        const auto dateTime = toDate(it.value());
        // One entry that is not a timestamp rejects the whole map, as in optionalStringMap.
        if (!dateTime)
            return fail<QMap<QString, QDateTime>>();
        result.insert(it.key(), *dateTime);
    }
    return result;
}

// The inverse of toStringList: each string becomes one array element, in order.
cloud::Value stringList(const QStringList &list)
{
    cloud::ValueList array;
    array.reserve(list.size());
    for (const QString &text : list)
        array.append(cloud::Value(text));
    return cloud::Value(array);
}

cloud::Value date(const QDateTime &dateTime)
{
    // Wraps the date as a cloud Timestamp, the form toDate reads back.
    return cloud::Value(cloud::Timestamp::fromDateTime(dateTime));
}

// Keeps the keys and wraps each string value.
cloud::Value stringMap(const QMap<QString, QString> &map)
{
    cloud::ValueMap result;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        result.insert(it.key(), cloud::Value(it.value()));
    return cloud::Value(result);
}

// Each date goes through date(), so dateMap is what optionalDateMap reads back.
cloud::Value dateMap(const QMap<QString, QDateTime> &map)
{
    cloud::ValueMap result;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        result.insert(it.key(), date(it.value()));
    return cloud::Value(result);
}

} // namespace quorvina::model::coding
