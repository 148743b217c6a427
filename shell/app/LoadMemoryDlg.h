#pragma once
// The open dialog of state files: beside the file list, what the file under
// the cursor holds (its configuration, whether its version is current, the
// screen saved with it).
#include <QFileDialog>

class QLabel;
class QLineEdit;

class CLoadMemoryDlg : public QFileDialog {
    Q_OBJECT
public:
    CLoadMemoryDlg(QWidget* parent, const QString& folder);
    // Describes `path` in the preview (the dialog does so for the file
    // under the cursor).
    void Describe(const QString& path);
    QLabel* Picture() const { return m_picture; }
    QLineEdit* Configuration() const { return m_config; }
    QLineEdit* Status() const { return m_status; }

private:
    QLabel* m_picture;
    QLineEdit* m_config;
    QLineEdit* m_status;
};
