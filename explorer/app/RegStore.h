#pragma once
// Brelvik's settings store: the user's "Quendrel prod./Brelvik" settings
// file (QSettings, INI format), read and written as text values.
#include <QString>
#include <memory>

class QSettings;

class CRegStore {
public:
    CRegStore();
    ~CRegStore();
    // Opens the store (creating the file's folder on the first write).
    bool Open();
    void Close();
    // The text of a value; empty when it is missing or not text.
    QString ReadString(const QString& name) const;
    bool WriteString(const QString& name, const QString& value);
    // "Yes" and "1" are true; anything else, exactly compared, is false.
    bool ReadBool(const QString& name) const;
    bool WriteBool(const QString& name, bool value) { return WriteString(name, value ? QStringLiteral("Yes") : QStringLiteral("No")); }

private:
    std::unique_ptr<QSettings> m_pSettings;
};
