/*
 * Holds one QSettings object between Open and Close and passes values through it as text. While
 * the store is closed, reads give an empty string or false and writes are refused.
 */
#include "explorer/app/RegStore.h"

#include <QSettings>

CRegStore::CRegStore() = default;
CRegStore::~CRegStore() { Close(); }

bool CRegStore::Open() {
    if (!m_pSettings)
        m_pSettings = std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                                  QStringLiteral("Quendrel prod."), QStringLiteral("Brelvik"));
    // On an error the object stays, so a repeated call reports on the same one instead of making
    // another.
    return m_pSettings->status() == QSettings::NoError;
}

void CRegStore::Close() {
    if (m_pSettings) m_pSettings->sync();
    m_pSettings.reset();
}

QString CRegStore::ReadString(const QString& name) const {
    if (!m_pSettings) return {};
    const QVariant v = m_pSettings->value(name);
    // A list (a value with a comma) or anything else that is not one text
    // is no value of ours.
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

bool CRegStore::WriteString(const QString& name, const QString& value) {
    if (!m_pSettings) return false;
    m_pSettings->setValue(name, value);
    // True says only that QSettings took the value; it reaches the file at a later sync.
    return true;
}

bool CRegStore::ReadBool(const QString& name) const {
    const QString v = ReadString(name);
    return v == QLatin1String("Yes") || v == QLatin1String("1");
}
