#pragma once
// The open dialogs of disk images and tape files: beside the file list, a
// panel that describes the file under the cursor before the user commits
// (the image's disk system and whether it boots; the tape file's kind, BK
// name, address, length and playing time).
#include <QFileDialog>
#include <memory>

class CTape;
class QLineEdit;

class CLoadImgDlg : public QFileDialog {
    Q_OBJECT
public:
    // `filter` in the string table's form ("Описание|*.a;*.b|...||").
    CLoadImgDlg(QWidget* parent, const QString& folder, const QString& filter);
    void Describe(const QString& path);
    QLineEdit* System() const { return m_system; }
    QLineEdit* Boot() const { return m_boot; }

private:
    QLineEdit* m_system;
    QLineEdit* m_boot;
};

class CLoadTapeDlg : public QFileDialog {
    Q_OBJECT
public:
    CLoadTapeDlg(QWidget* parent, const QString& folder);
    ~CLoadTapeDlg() override;
    void Describe(const QString& path);
    // 1044 kind, 1042 name, 1040 address, 1041 length, 1043 time.
    QLineEdit* Field(int id) const;

private:
    // The preview's own tape: the machine's tape, or another dialog's on
    // another thread (the machine's tape routines ask for files too), is
    // never touched.
    std::unique_ptr<CTape> m_tape;
    QLineEdit* m_fields[5];
};
