#pragma once

#include "platform/cloud/Value.h"

#include <QDateTime>
#include <QLatin1String>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace quorvina::model::coding {

// Reads the fields of one stored map by the model types' rules. The first missing required
// key, or any value of the wrong type, marks the whole read failed; every later read then
// returns a default, so a decoder reads all its fields and checks ok() once.
class FieldReader {
public:
    explicit FieldReader(const cloud::ValueMap &fields) : fields_(fields) { }

    bool ok() const { return ok_; }

    QString requiredString(QLatin1String key);
    bool requiredBool(QLatin1String key);
    QDateTime requiredDate(QLatin1String key);
    QStringList requiredStringList(QLatin1String key);

    std::optional<QString> optionalString(QLatin1String key);
    std::optional<bool> optionalBool(QLatin1String key);
    std::optional<QStringList> optionalStringList(QLatin1String key);
    std::optional<QMap<QString, QString>> optionalStringMap(QLatin1String key);
    std::optional<QMap<QString, QDateTime>> optionalDateMap(QLatin1String key);

    // A map whose values are nested maps, each turned into T by `decode` (empty on failure).
    template <typename T, typename Decode>
    std::optional<QMap<QString, T>> optionalNestedMap(QLatin1String key, Decode decode)
    {
        const cloud::Value *value = optional(key);
        if (!value)
            return std::nullopt;
        const auto map = value->toMap();
        if (!map)
            return fail<QMap<QString, T>>();
        QMap<QString, T> result;
        for (auto it = map->cbegin(); it != map->cend(); ++it) {
            const auto nested = it.value().toMap();
            std::optional<T> decoded = nested ? decode(*nested) : std::nullopt;
            if (!decoded)
                return fail<QMap<QString, T>>();
            result.insert(it.key(), *decoded);
        }
        return result;
    }

private:
    // The value of a required key, or null (and failed) when it is missing or null.
    const cloud::Value *required(QLatin1String key);
    // The value of an optional key, or null when it is missing or null.
    const cloud::Value *optional(QLatin1String key);

    template <typename T> std::optional<T> fail()
    {
        ok_ = false;
        return std::nullopt;
    }

    const cloud::ValueMap &fields_;
    bool ok_ = true;
};

// Encoding: the value forms of the stored documents.
cloud::Value stringList(const QStringList &list);
cloud::Value date(const QDateTime &dateTime);
cloud::Value stringMap(const QMap<QString, QString> &map);
cloud::Value dateMap(const QMap<QString, QDateTime> &map);

// Writes `value` under `key` only when it is set: unset optionals produce no key at all.
template <typename T, typename Encode>
void putOptional(
    cloud::ValueMap &fields, QLatin1String key, const std::optional<T> &value, Encode encode)
{
    if (value)
        fields.insert(QString(key), encode(*value));
}

template <typename T>
void putOptional(cloud::ValueMap &fields, QLatin1String key, const std::optional<T> &value)
{
    if (value)
        fields.insert(QString(key), cloud::Value(*value));
}

} // namespace quorvina::model::coding
