#pragma once

#include <QList>
#include <QString>
#include <QStringView>

namespace quorvina::test {

struct SymbolUse {
    QString name;
    int line = 0;
};

// The symbol names a QML document spells out, by the convention of SymbolCatalog.h: string
// literals bound to `name` of a `Symbol` object or to a property or object key ending in
// `symbol` / `Symbol`. Comments are skipped; empty literals are not names.
QList<SymbolUse> symbolNamesInQml(QStringView source);

} // namespace quorvina::test
