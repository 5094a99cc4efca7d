#pragma once

#include <QHash>
#include <QString>

namespace tunebox {

// Splits "key=value&key=value" (the fragment of the sign-in redirect) into its pairs. Keys and
// values are percent-decoded as UTF-8; anything after a second "=" in a piece is dropped, a
// piece without "=" is skipped, and a later key replaces an earlier one.
class URLParser
{
public:
    explicit URLParser(const QString &urlString);

    // The value, or a null string when the key is absent.
    QString valueForVariable(const QString &key) const;
    const QHash<QString, QString> &variables() const { return m_variables; }
    void setVariables(const QHash<QString, QString> &variables) { m_variables = variables; }

private:
    QHash<QString, QString> m_variables;
};

} // namespace tunebox
